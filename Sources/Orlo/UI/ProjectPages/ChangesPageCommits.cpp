// The changes page's work on a checkout: staging, unstaging, committing
// (with its clock and Stop) and the recent commits read after it.
#include "Orlo/UI/ProjectPages/ChangesPage.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Git/ChangesOutline.h"
#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/GitStaging.h"
#include "OrloShell/Git/WorkingTreeStatusReader.h"

#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace orlo {

void ChangesPage::stage(const QList<ChangeEntry>& changes, const QString& checkoutPath)
{
    // A conflicted file goes in only once its conflict is resolved: its
    // markers are looked for first.
    QStringList paths;
    QStringList conflicted;
    for (const ChangeEntry& change : changes)
        (change.kind == ChangeKind::conflicted ? conflicted : paths).append(change.path);
    runOnCheckout(
        checkoutPath,
        [paths, conflicted, checkoutPath]() -> GitStaging::CommitOutcome {
            if (!conflicted.isEmpty()) {
                if (const std::optional<QString> refused = GitStaging::stageResolved(conflicted, checkoutPath))
                    return {false, refused};
            }
            return {false, GitStaging::stage(paths, checkoutPath)};
        });
}

void ChangesPage::unstage(const QList<ChangeEntry>& changes, const QString& checkoutPath)
{
    // A rename leaves the index as both of its paths: its old path goes back
    // with its new one, so no deletion stays behind that nobody chose.
    QStringList paths;
    for (const ChangeEntry& change : changes) {
        paths.append(change.path);
        if (change.originalPath && !paths.contains(*change.originalPath))
            paths.append(*change.originalPath);
    }
    runOnCheckout(checkoutPath, [paths, checkoutPath] {
        return GitStaging::CommitOutcome{false, GitStaging::unstage(paths, checkoutPath)};
    });
}

void ChangesPage::commit(const QString& checkoutPath)
{
    if (m_busy.contains(checkoutPath))
        return;
    const QString message = m_commitMessages.value(checkoutPath);
    // The count on the button is a promise: what is staged now must be what
    // the page shows, down to the content the index holds of each file (a
    // file staged again elsewhere keeps its path and kind), or nothing is
    // committed and the page shows it anew.
    const WorkingTreeStatus shownStatus = m_facts.statuses.value(checkoutPath);
    const QList<ChangeEntry> shown = shownStatus.staged;
    const QHash<QString, QString> shownObjects = shownStatus.indexObjects;
    auto stop = std::make_shared<Git::RunStop>();
    CommitRun run;
    run.started.start();
    run.stop = stop;
    m_commitRuns.insert(checkoutPath, run);
    if (!m_commitClock) {
        m_commitClock = new QTimer(this);
        m_commitClock->setInterval(1000);
        connect(m_commitClock, &QTimer::timeout, this, &ChangesPage::showCommitClocks);
    }
    m_commitClock->start();
    runOnCheckout(
        checkoutPath,
        [message, checkoutPath, shown, shownObjects, stop]() -> GitStaging::CommitOutcome {
            const WorkingTreeStatus now = WorkingTreeStatusReader::read(checkoutPath);
            if (now.failure)
                return {false, QStringLiteral("Nothing was committed: ") + *now.failure};
            if (now.staged != shown || now.indexObjects != shownObjects)
                return {false, QStringLiteral("The files to commit changed since they were shown. Nothing was committed: "
                                              "check the list, then commit again.")};
            return GitStaging::commit(message, checkoutPath, stop);
        });
}

void ChangesPage::stopCommit(const QString& checkoutPath)
{
    const auto run = m_commitRuns.constFind(checkoutPath);
    if (run != m_commitRuns.constEnd() && run->stop)
        run->stop->stop();
}

std::optional<qint64> ChangesPage::commitSeconds(const QString& checkoutPath) const
{
    const auto run = m_commitRuns.constFind(checkoutPath);
    if (run == m_commitRuns.constEnd())
        return std::nullopt;
    return run->started.elapsed() / 1000;
}

QString ChangesPage::commitRunningText(qint64 seconds)
{
    return QStringLiteral("Committing: git and its hooks have run for %1 s").arg(seconds);
}

void ChangesPage::showCommitClocks()
{
    if (m_commitRuns.isEmpty()) {
        m_commitClock->stop();
        return;
    }
    for (QLabel* clock : m_outline->viewport()->findChildren<QLabel*>(QStringLiteral("commitRunning"))) {
        if (const std::optional<qint64> seconds = commitSeconds(clock->property("checkoutPath").toString()))
            clock->setText(commitRunningText(*seconds));
    }
}

void ChangesPage::runOnCheckout(const QString& checkoutPath, std::function<GitStaging::CommitOutcome()> work)
{
    // One action of a checkout at a time: its controls are busy meanwhile.
    if (m_busy.contains(checkoutPath))
        return;
    m_busy.insert(checkoutPath);
    rebuild();
    QPointer<ChangesPage> self(this);
    m_queue->run([self, checkoutPath, work = std::move(work)] {
        const GitStaging::CommitOutcome outcome = work();
        const WorkingTreeStatus status = WorkingTreeStatusReader::read(checkoutPath);
        QMetaObject::invokeMethod(
            qApp,
            [self, checkoutPath, outcome, status] {
                if (self)
                    self->settle(checkoutPath, outcome, status);
            },
            Qt::QueuedConnection);
    });
}

void ChangesPage::settle(const QString& checkoutPath, const GitStaging::CommitOutcome& outcome,
                         const WorkingTreeStatus& status)
{
    m_busy.remove(checkoutPath);
    m_commitRuns.remove(checkoutPath);
    if (outcome.message)
        m_errors.insert(checkoutPath, *outcome.message);
    else
        m_errors.remove(checkoutPath);
    // A commit made (also one whose hook was stopped) takes its message.
    if (outcome.committed) {
        m_commitMessages.insert(checkoutPath, QString());
        refreshHistory(checkoutPath);
    }
    m_facts.attributions.insert(checkoutPath,
                                ChangesOutline::rekeyed(m_facts.attributions.value(checkoutPath), status));
    m_facts.statuses.insert(checkoutPath, status);
    ++m_statusVersions[checkoutPath];
    rebuild();
    showContent();
    emit checkoutSettled(checkoutPath);
}

void ChangesPage::refreshHistory(const QString& checkoutPath)
{
    const std::optional<QString> mainPath =
        m_facts.checkouts.isEmpty() ? std::nullopt : std::optional(m_facts.checkouts.first().path);
    const std::optional<QString> mainBranch = m_facts.checkouts.isEmpty() ? std::nullopt : m_facts.checkouts.first().branch;
    const qint64 generation = m_loadGeneration;
    const QString repo = m_context.project.path;
    runInBackground(
        this, [repo, checkoutPath, mainPath, mainBranch] { return ChangesFacts::history(repo, checkoutPath, mainPath, mainBranch); },
        [this, checkoutPath, mainPath, generation](CheckoutHistory history) {
            // A full load started since covers the same facts.
            if (generation != m_loadGeneration)
                return;
            m_facts.commits.insert(checkoutPath, history.commits);
            if (!mainPath || *mainPath != checkoutPath) {
                if (history.ahead)
                    m_facts.aheadCounts.insert(checkoutPath, *history.ahead);
                else
                    m_facts.aheadCounts.remove(checkoutPath);
            }
            m_facts.mergedBranches = history.mergedBranches;
            if (history.merging)
                m_facts.merging.insert(checkoutPath);
            else
                m_facts.merging.remove(checkoutPath);
            rebuild();
        });
}

} // namespace orlo
