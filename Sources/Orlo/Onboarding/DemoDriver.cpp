/*
 * Feeds made-up rows and activity to the real inbox and notch, and withdraws them. bound wraps
 * both targets in three functions that turn into no-ops once the target is gone. AttentionDemo
 * derives a chip state from the two preferences, and apply sends the matching example through
 * those functions. The example stays in place until tearDown clears it, so a run has to end with
 * that call.
 */
#include "DemoDriver.h"

#include "Orlo/Notch/NotchHostWindow.h"
#include "OrloShell/Attention/InboxModel.h"

#include <QPointer>

namespace orlo {

DemoDriver DemoDriver::bound(InboxModel* inbox, NotchHostWindow* notch)
{
    QPointer<InboxModel> model = inbox;
    QPointer<NotchHostWindow> host = notch;
    DemoDriver driver;
    driver.setDemoRows = [model](std::optional<QList<InboxRow>> rows) {
        if (model)
            model->setDemoRows(std::move(rows));
    };
    driver.updateChip = [host](int working, int hosted, const QList<NotchActivityItem>& activity) {
        if (!host)
            return;
        // All three must be empty to drop the preview. A call with 0 working, 4 hosted and some
        // activity still counts as a preview, which is how the example goes on when attention is
        // off.
        if (working != 0 || hosted != 0 || !activity.isEmpty())
            host->showPreview(working, hosted, activity);
        else
            host->clearPreview();
    };
    driver.setNotchHeldOpen = [host](bool open, bool attentionSetup) {
        if (!host)
            return;
        host->setHeldOpen(open, attentionSetup);
        // Over the full-screen welcome, which stays on top too.
        if (open && host->isVisible())
            host->raise();
    };
    return driver;
}

void DemoDriver::tearDown() const
{
    // Each function is tested because a default-made driver has none set, and calling an empty
    // std::function throws.
    if (setNotchHeldOpen)
        setNotchHeldOpen(false, false);
    if (setDemoRows)
        setDemoRows(std::nullopt);
    if (updateChip)
        updateChip(0, 0, {});
}

namespace AttentionDemo {

ChipState chipState(bool attentionEnabled, bool muted)
{
    // Mute means nothing while attention is off, so it is folded away: (false, true) and (false,
    // false) both give {false, false}. Callers rely on this to see that nothing changed.
    return {attentionEnabled, attentionEnabled && muted};
}

QList<InboxRow> exampleRows(const QDateTime& now)
{
    const auto row = [&](InboxRow::Kind kind, const QString& project, const QString& branch,
                         std::optional<QString> session, int secondsAgo, const QString& detail) {
        InboxRow r;
        r.kind = kind;
        // The prefix gives the example projects ids of their own, such as "onboarding-harbor-web",
        // while the shown name stays plain. Rows with the same project name share one id.
        r.projectId = QStringLiteral("onboarding-") + project;
        r.projectName = project;
        r.repoPath = QLatin1Char('/') + project;
        r.branch = branch;
        r.sessionId = std::move(session);
        // Times count back from the given clock, so 95 puts the row one minute and 35 seconds
        // before now, and a fixed clock gives the same rows each time.
        r.since = now.addSecs(-secondsAgo);
        r.detail = detail;
        return r;
    };
    return {
        row(InboxRow::Kind::blocked, QStringLiteral("harbor-web"), QStringLiteral("feature/checkout"),
            QStringLiteral("demo-1"), 95, QStringLiteral("Waiting on you to answer a prompt")),
        row(InboxRow::Kind::errored, QStringLiteral("harbor-api"), QStringLiteral("fix/rate-limit"),
            QStringLiteral("demo-2"), 420, QStringLiteral("Build failed after 3 attempts")),
        row(InboxRow::Kind::awaitingReview, QStringLiteral("harbor-web"), QStringLiteral("feature/checkout"),
            std::nullopt, 1800, QStringLiteral("Handoff: checkout flow ready for review")),
    };
}

QList<NotchActivityItem> exampleActivity(const QDateTime& now)
{
    NotchActivityItem question;
    question.id = QStringLiteral("onboarding-question");
    question.sessionId = QStringLiteral("demo-3");
    question.projectName = QStringLiteral("harbor-api");
    question.branch = QStringLiteral("fix/rate-limit");
    question.at = now.addSecs(-40);
    question.isAskingQuestion = true;
    question.questionText = QStringLiteral("Rate-limit by IP, or by API key?");
    question.answers = {{QStringLiteral("1"), QStringLiteral("By IP"), true, false, false},
                        {QStringLiteral("2"), QStringLiteral("By API key"), false, false, false}};
    question.resolvedState = AgentActivityState::blocked(AgentActivityState::Cause::question);

    NotchActivityItem working;
    working.id = QStringLiteral("onboarding-working");
    working.sessionId = QStringLiteral("demo-4");
    working.projectName = QStringLiteral("harbor-web");
    working.branch = QStringLiteral("feature/checkout");
    working.phrase = QStringLiteral("Running the checkout tests");
    working.at = now.addSecs(-12);
    working.transcriptFresh = true;
    working.childBusy = true;
    working.resolvedState = AgentActivityState::working(0);
    return {question, working};
}

QString consequence(bool attentionEnabled, bool muted)
{
    // Tested first, since mute has no effect on the text when attention is off.
    if (!attentionEnabled)
        return QStringLiteral("Nothing will reach you. Another tool is watching.");
    return muted ? QStringLiteral("They appear up there. No sound, no banner.")
                 : QStringLiteral("They appear up there, and Orlo pings you once.");
}

void apply(const DemoDriver& driver, const ChipState& state, const QDateTime& now)
{
    if (driver.setDemoRows)
        driver.setDemoRows(exampleRows(now));
    // Just the working count follows the choice. The hosted count stays at 4 and the activity is
    // sent either way, so updateChip never takes this call for a request to clear the preview.
    if (driver.updateChip)
        driver.updateChip(state.visible ? 2 : 0, 4, exampleActivity(now));
}

} // namespace AttentionDemo

} // namespace orlo
