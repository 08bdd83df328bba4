// The home page's views offscreen: each state drawn in the light and the dark
// theme (kept as PNGs when ORLO_RENDER_DIR names a folder), every gesture
// clicked into a table of callbacks, and updates that keep the widgets of
// unchanged ids (an open capture line stays open).

#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "Orlo/UI/Home/CaptureLine.h"
#include "Orlo/UI/Home/HomeBlockView.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeFieldSection.h"
#include "Orlo/UI/Home/HomeLiveRowView.h"
#include "Orlo/UI/Home/HomeNextListView.h"
#include "Orlo/UI/Home/HomeView.h"
#include "Orlo/UI/Home/ReviewRowView.h"
#include "Orlo/UI/Home/ThreadRowView.h"
#include "Orlo/UI/Home/ZoneHeader.h"
#include "Orlo/UI/Sidebar/AttentionInboxSection.h"
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "Orlo/UI/Sidebar/PullRequestRowAppearance.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "OrloShell/Companions/DeriveNextModel.h"
#include "Support/LiveThemeSwitch.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

using namespace orlo;

// Live rows and thread rows are columns of the tables below, so Qt's meta-type system has to know
// their types.
Q_DECLARE_METATYPE(orlo::LiveRow)
Q_DECLARE_METATYPE(orlo::ReviewRow)
Q_DECLARE_METATYPE(orlo::ThreadBoardRow)

namespace {

// Read once when the program starts. Rows are dated relative to it, so an age on screen differs
// from the intended one only by how long the test has been running.
const QDateTime now = QDateTime::currentDateTimeUtc();

QPalette themed(bool dark)
{
    // Taken from the application's own theme code, so the tests draw with the colours the program
    // uses.
    return ThemeApplier::palette(dark);
}

// Draws the widget on a window-coloured backdrop in both themes.
void render(QWidget& widget, const QString& name, int width = 560)
{
    for (const bool dark : {false, true}) {
        // The palette goes to the application and to the widget itself, so code that reads either
        // one sees the same theme.
        QApplication::setPalette(themed(dark));
        widget.setPalette(themed(dark));
        // The size is set twice. The first call fixes the width and lets the event loop lay the
        // contents out for it; the second takes the height asked for after that, but no less than
        // the minimum.
        widget.resize(width, widget.sizeHint().height());
        QApplication::processEvents();
        widget.resize(width, std::max(widget.sizeHint().height(), widget.minimumSizeHint().height()));
        QApplication::processEvents();
        // Leaves a margin of 20 pixels on each side: a widget of 560 by 100 gives an image of 600
        // by 140, drawn from (20, 20).
        QImage image(widget.size() + QSize(40, 40), QImage::Format_ARGB32);
        image.fill(themed(dark).color(QPalette::Window));
        QPainter painter(&image);
        widget.render(&painter, QPoint(20, 20));
        // Ended by hand because the image is read next, while the painter itself lives until the
        // end of the loop body.
        painter.end();
        // Without the variable the drawing above still runs, so the painting code is exercised in
        // both themes even when no image is kept.
        if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
            image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + (dark ? "-dark" : "-light") + ".png");
    }
    // Only the application goes back to light. The widget keeps the dark palette of the last turn,
    // which matters to a caller that goes on using it.
    QApplication::setPalette(themed(false));
}

LiveRow live(const QString& id, NotchChipState::Tint tint)
{
    // The expected texts below come from these numbers: 64 gives "64% left", and 95 seconds,
    // rounded down to minutes, gives "1m".
    LiveRow row;
    row.panelId = id;
    row.label = QStringLiteral("Claude Code \u2014 ") + id;
    row.activity = QStringLiteral("Editing src/parser.cpp");
    row.model = QStringLiteral("Opus 4");
    row.contextRemaining = 64;
    row.elapsed = 95;
    row.tint = tint;
    return row;
}

ThreadBoardRow threadRow(const QString& branch)
{
    // An agent's thread that can be run. Its project id shows up again in expected transcript
    // calls as the part after the comma, as in "transcript:s9,P".
    ThreadBoardRow row;
    row.repoPath = QStringLiteral("/work/app");
    row.branch = branch;
    row.next = QStringLiteral("Teach the parser about fenced blocks");
    row.author = QStringLiteral("agent");
    row.createdAt = now.addSecs(-3600);
    row.projectId = QStringLiteral("P");
    return row;
}

template <class Change>
ThreadBoardRow threadRow(const QString& branch, Change change)
{
    // The change works on a copy made for this call, so one case cannot affect another.
    ThreadBoardRow row = threadRow(branch);
    change(row);
    return row;
}

PRStatus pullRequest(qint64 number)
{
    PRStatus pr;
    pr.number = number;
    pr.title = QStringLiteral("Parse fenced blocks");
    pr.state = QStringLiteral("OPEN");
    pr.checksState = ChecksState::passing;
    pr.baseRefName = QStringLiteral("main");
    // The head branch becomes the review row's branch, which is why a review of this request is
    // logged as "review:fenced-blocks,P".
    pr.headRefName = QStringLiteral("fenced-blocks");
    pr.reviewRequested = true;
    return pr;
}

ReviewRow reviewOf(const ThreadBoardRow& t, std::optional<QString> tip = QStringLiteral("abc123"))
{
    // The tip is a parameter because "Not now" depends on it: by default it is abc123, and passing
    // std::nullopt makes a row that cannot be put down.
    return ReviewRow{t, t.branch, t.status, BranchDiffStat{120, 4, 3}, std::move(tip), t.createdAt};
}

ReviewRow reviewOf(const PRStatus& pr)
{
    // A pull request row has neither a status nor a diff size here, but it does have a tip, so
    // "Not now" is offered.
    return ReviewRow{pr, pr.headRefName, std::nullopt, std::nullopt, QStringLiteral("def456"), HomeField::prSortDate()};
}

ParkedRow parked(const QString& id, ParkedRow::Source source, std::optional<QString> running = std::nullopt)
{
    ParkedRow row;
    row.id = id;
    row.text = QStringLiteral("Write the changelog");
    row.source = source;
    row.createdAt = now.addSecs(-600);
    // A running panel turns the card's action from "Run it" into "Show the panel". The id is the
    // row's own, prefix letter included.
    row.runningPanelId = std::move(running);
    return row;
}

MemoryCardRecord cardRecord(const QString& id)
{
    MemoryCardRecord r;
    r.id = id;
    r.sessionId = QStringLiteral("session-") + id;
    r.repoPath = QStringLiteral("/work/app");
    r.branch = QStringLiteral("fix-parser");
    r.author = QStringLiteral("agent");
    r.createdAt = now.addSecs(-7200);
    r.objective = QStringLiteral("Teach the parser about fenced blocks");
    r.next = QStringLiteral("Keep the info string");
    return r;
}

// A busy block: two live rows, a settled thread, dormant panels, reviews
// with a hidden one and a check under way, four Next rows and one hidden,
// the memory rail and an earlier run.
ProjectBlock busyBlock()
{
    // Several tests depend on these counts and positions. The header's "2 live" comes from the two
    // rows in now, and "resume 2 panels" from the dormant count, so a change here has to be
    // carried into the expected texts.
    ProjectBlock b;
    b.projectId = QStringLiteral("P");
    b.name = QStringLiteral("app");
    b.path = QStringLiteral("/work/app");
    // p2 is the one row here that waits on the user; the page header counts it in "1 NEED YOU".
    b.now = {live(QStringLiteral("p1"), NotchChipState::Tint::working), live(QStringLiteral("p2"), NotchChipState::Tint::needsYou)};
    b.settled = {threadRow(QStringLiteral("done-branch"), [](ThreadBoardRow& r) { r.reviewState = ThreadReviewState::accepted; })};
    b.dormantCount = 2;
    // Tests address these by index: 0 is the pull request with tip def456, 1 is the thread with
    // tip abc123.
    b.toReview = {reviewOf(pullRequest(42)), reviewOf(threadRow(QStringLiteral("fix-parser")))};
    b.hiddenToReviewCount = 1;
    b.checkingReviewCount = 1;
    // Tests pick these by position as well: index 1 is the queued item q7, and index 3 is q8,
    // which already runs in panel p1.
    b.next = {BlockRow{threadRow(QStringLiteral("next-one"))}, BlockRow{parked(QStringLiteral("q7"), ParkedRow::Source::queue)},
              BlockRow{parked(QStringLiteral("t3"), ParkedRow::Source::tangent)},
              BlockRow{parked(QStringLiteral("q8"), ParkedRow::Source::queue, QStringLiteral("p1"))}};
    b.hiddenNext = {BlockRow{threadRow(QStringLiteral("later-one"))}};
    b.memory = {RailSpine{cardRecord(QStringLiteral("c1")), true, false}};
    b.lastTouched = now.addSecs(-300);
    ParkedRow earlier = parked(QStringLiteral("q42"), ParkedRow::Source::queue);
    b.earlierRuns = {earlier};
    return b;
}

// Every call the section made, as "name:args".
struct Calls {
    // Kept in the order of the calls, so comparing the whole list also catches a call too many or
    // one in the wrong place.
    QStringList log;
    void operator()(const QString& entry) { log.append(entry); }
};

HomeFieldActions recording(Calls& calls)
{
    // The lambdas refer to the caller's Calls object and keep no copy of it. It therefore has to
    // outlive the view that holds these actions, which is why the tests declare it first.
    HomeFieldActions a;
    a.onRunThread = [&](const ThreadBoardRow& r, AgentID) { calls("runThread:" + r.branch); };
    a.onRetireThread = [&](const ThreadBoardRow& r) { calls("retireThread:" + r.branch); };
    a.onDismissThread = [&](const ThreadBoardRow& r) { calls("dismissThread:" + r.branch); };
    a.onFocusProject = [&](const QString& id) { calls("focusProject:" + id); };
    a.onFocusPanel = [&](const QString& panel, const QString& project) { calls("focusPanel:" + panel + "," + project); };
    a.onResumeDormant = [&](const QString& id) { calls("resumeDormant:" + id); };
    a.onDismissParked = [&](const ParkedRow& r) { calls("dismissParked:" + r.id); };
    a.onRestoreParked = [&](const QString& id) { calls("restoreParked:" + id); };
    a.onRunParked = [&](const QString& id, AgentID) { calls("runParked:" + id); };
    a.onExpandBlock = [&](const QString& id) { calls("expand:" + id); };
    // The last argument is not logged. Returning true reports success, as an owner that stored the
    // item would.
    a.onCaptureQueue = [&](const QString& title, const QString& content, const QString& path, const std::optional<QString>&) {
        calls("captureQueue:" + title + "|" + content + "|" + path);
        return true;
    };
    a.onCaptureNext = [&](const QString& text, const ThreadBoardRow& r, const std::optional<QString>&) {
        calls("captureNext:" + text + "|" + r.branch);
    };
    // No card text is to be had in these tests, whichever session is asked for.
    a.cardMarkdown = [](const QString&) { return std::nullopt; };
    a.onResumeCard = [&](const MemoryCardRecord& c) { calls("resumeCard:" + c.id); };
    a.onReviewRow = [&](const ReviewRow& r, const ProjectBlock& b) { calls("review:" + r.branch + "," + b.projectId); };
    // The tip is logged with the branch, since putting a row down holds for one commit and not for
    // the branch as such.
    a.onDismissReview = [&](const ReviewRow& r, const ProjectBlock&, const QString& sha) { calls("notNow:" + r.branch + "@" + sha); };
    a.onDeleteCard = [&](const MemoryCardRecord& c) { calls("deleteCard:" + c.id); };
    a.onKeepCardAsNote = [&](const MemoryCardRecord& c, const QString& p) { calls("keepNote:" + c.id + "," + p); };
    // An absent project is written as "-", so that it cannot be mistaken for an empty id.
    a.onOpenCardTranscript = [&](const QString& s, const std::optional<QString>& p) {
        calls("transcript:" + s + "," + p.value_or("-"));
    };
    return a;
}

void click(QWidget* widget, QPoint at = {})
{
    // On a null widget this marks the running test as failed but returns from this helper alone;
    // the calling test goes on with its next statement.
    QVERIFY(widget);
    // QPoint() and (0, 0) are the same null point, so the exact top left corner cannot be asked
    // for: such a click lands in the centre.
    if (at.isNull())
        at = widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

} // namespace

// The slots share no widget and no call log; what carries over between them is the application's
// palette, which render() puts back to light. Top-level views are shown and waited for before they
// are clicked, because a child of a window that is not shown never reports itself visible.
class HomeViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots, so the first views do not depend on the
    // theme of the machine.
    void initTestCase() { QApplication::setPalette(themed(false)); }

    void liveRowsDrawTheirStateAndFocusTheirPanel_data()
    {
        QTest::addColumn<LiveRow>("row");
        // The small texts at the end of the row, in the order they are drawn.
        QTest::addColumn<QStringList>("meta");
        QTest::addColumn<bool>("breathes");
        LiveRow idle = live(QStringLiteral("idle"), NotchChipState::Tint::idle);
        // 720 seconds. For an idle row the time is worded as time spent idle: "idle · 12m" in
        // place of a plain "12m".
        idle.elapsed = 12 * 60;
        idle.forkCount = 1;
        LiveRow low = live(QStringLiteral("low"), NotchChipState::Tint::askingQuestion);
        low.contextRemaining = 29;
        low.forkCount = 3;
        LiveRow bare = live(QStringLiteral("bare"), NotchChipState::Tint::stalled);
        // With the model, the context figure and the time all unknown, the row shows no texts at
        // all, not even placeholders.
        bare.model.reset();
        bare.contextRemaining.reset();
        bare.elapsed.reset();
        QTest::newRow("working") << live(QStringLiteral("work"), NotchChipState::Tint::working)
                                 << QStringList{"Opus 4", "64% left", "1m"} << true;
        QTest::newRow("idle") << idle << QStringList{"Opus 4", "64% left", "idle \u00b7 12m", "\u21b31"} << false;
        QTest::newRow("asking, low context") << low << QStringList{"Opus 4", "29% left", "1m", "\u21b33"} << false;
        QTest::newRow("stalled, nothing known") << bare << QStringList{} << false;
    }

    void liveRowsDrawTheirStateAndFocusTheirPanel()
    {
        QFETCH(LiveRow, row);
        QFETCH(QStringList, meta);
        QFETCH(bool, breathes);
        int focused = 0;
        // The callback takes no panel id; the row only reports that it was activated, and the
        // count shows how often.
        HomeLiveRowView view(row, [&] { ++focused; });
        QCOMPARE(view.metaItems(), meta);
        view.resize(480, view.sizeHint().height());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The working state is the one row of the table that breathes; the waiting and stalled
        // rows keep a still dot.
        QCOMPARE(view.isBreathing(), breathes);
        // The fade runs on time, so one reading could fall at full opacity. The test polls for up
        // to two seconds until it has dropped below 0.9.
        if (breathes) {
            // The dot fades while the agent works; only the dot repaints.
            QTRY_VERIFY_WITH_TIMEOUT(view.dotOpacity() < 0.9, 2000);
            // Bounds what is repainted while the dot fades: at most 12 pixels of a row 480 wide.
            QVERIFY(view.dotRect().width() <= 12);
        }
        // Any click on the row, text or background, brings the panel forward.
        click(&view, QPoint(3, 3));
        // The first click was near the left corner and this one is near the right edge, so the
        // count of two shows that the row reacts over its whole width.
        click(&view, QPoint(view.width() - 4, view.height() / 2));
        QCOMPARE(focused, 2);
        render(view, QStringLiteral("live-") + QTest::currentDataTag());
        // Leaving the working state brings the dot back to full once.
        LiveRow done = row;
        // The same view is given a new state, as in a live update. The fade has to stop at full
        // opacity and not wherever it happened to be.
        done.tint = NotchChipState::Tint::done;
        view.setRow(done);
        QVERIFY(!view.isBreathing());
        QCOMPARE(view.dotOpacity(), 1.0);
    }

    void reviewRowsOfferNotNowOnlyAtAKnownTip()
    {
        // One review row and what its view should offer. An absent second line means that no line
        // is expected there, as for a pull request without a title or a thread without a status.
        struct Case {
            const char* name;
            ReviewRow row;
            bool notNow;
            std::optional<QString> second;
            QString help;
        };
        ThreadBoardRow withStatus = threadRow(QStringLiteral("fix-parser"), [](ThreadBoardRow& r) { r.status = QStringLiteral("Lexer done"); });
        // Without a title the help text keeps the title's place empty, hence the two spaces in "#7
        // — " below.
        PRStatus untitled = pullRequest(7);
        untitled.title.clear();
        untitled.checksState = ChecksState::none;
        untitled.reviewRequested = false;
        // The range part of the expected help comes from the shared pull request rule, so these
        // cases check where it is put and not how it is worded.
        const QList<Case> cases{
            {"pull request", reviewOf(pullRequest(42)), true, QStringLiteral("Parse fenced blocks"),
             QStringLiteral("#42 Parse fenced blocks \u2014 ") + PullRequestRowAppearance::make(pullRequest(42)).range},
            {"untitled pull request", reviewOf(untitled), true, std::nullopt,
             QStringLiteral("#7  \u2014 ") + PullRequestRowAppearance::make(untitled).range},
            {"thread with status", reviewOf(withStatus), true, QStringLiteral("Lexer done"), QStringLiteral("fix-parser")},
            {"thread without tip", reviewOf(threadRow(QStringLiteral("no-tip")), std::nullopt), false, std::nullopt,
             QStringLiteral("no-tip")},
        };
        for (const Case& c : cases) {
            QStringList calls;
            // The log is declared before the view in the loop body, so the callbacks still have it
            // when the view is destroyed at the end of the turn.
            ReviewRowView view(c.row, [&] { calls.append("review"); }, [&](const QString& sha) { calls.append("notNow@" + sha); });
            view.resize(520, view.sizeHint().height());
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            // The button needs a known tip because its callback hands up the commit at which the
            // row is put down.
            QCOMPARE(view.notNowButton()->isVisible(), c.notNow);
            QCOMPARE(view.secondLine(), c.second);
            QCOMPARE(view.helpText(), c.help);
            // A size text appears exactly when the row carries a diff size, so the pull request
            // rows have none.
            QCOMPARE(view.sizeText().has_value(), c.row.size.has_value());
            click(view.reviewButton());
            if (c.notNow) {
                // The expected text passes through the same plain-text helper as the tooltip, so
                // the comparison does not depend on how that helper protects a branch name.
                QCOMPARE(view.notNowButton()->toolTip(),
                         PlainText::tooltip(QStringLiteral("Puts this row down until something new lands on ") + c.row.branch));
                click(view.notNowButton());
            }
            QStringList expected{"review"};
            // The tip is dereferenced only for cases that offer the button, and each of those has
            // one, such as abc123 for the thread with a status.
            if (c.notNow)
                expected.append("notNow@" + *c.row.tipSha);
            QCOMPARE(calls, expected);
            // Spaces become dashes because the case name ends up in a file name.
            render(view, QStringLiteral("review-") + QString::fromLatin1(c.name).replace(' ', '-'));
        }
    }

    void threadRowsOfferWhatTheThreadAllows_data()
    {
        QTest::addColumn<ThreadBoardRow>("row");
        // An empty name here means that the row has no primary button at all; the enabled and
        // tooltip columns are not looked at then.
        QTest::addColumn<QString>("primary");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("tab");
        QTest::newRow("runnable") << threadRow(QStringLiteral("a")) << "Run" << true << QString()
                                  << QStringList{"Next\u2026", "Dismiss"} << QStringList{} << false;
        // The thread's panel is already open, so the button leads there and does not start a
        // second agent on the same branch.
        QTest::newRow("live panel") << threadRow(QStringLiteral("b"), [](ThreadBoardRow& r) { r.livePanelId = QStringLiteral("p1"); })
                                    << "Show" << true
                                    << QStringLiteral("A panel is already working this thread \u2014 opens its project")
                                    << QStringList{"Next\u2026", "Dismiss"} << QStringList{} << false;
        // Two rules meet in this row: dirt disables Retire and puts the reason into its tooltip,
        // and the user's own thread has no "Next…" entry.
        QTest::newRow("accepted, dirty") << threadRow(QStringLiteral("c"), [](ThreadBoardRow& r) {
            r.reviewState = ThreadReviewState::accepted;
            r.isDirty = true;
            r.author = QStringLiteral("user");
        }) << "Retire" << false << QStringLiteral("This worktree has uncommitted changes \u2014 commit or discard them first.")
                                         << QStringList{"Dismiss"} << QStringList{"ACCEPTED"} << false;
        // The card session adds "Open transcript" to the menu and makes the paper tab visible.
        QTest::newRow("accepted, clean, with card") << threadRow(QStringLiteral("d"), [](ThreadBoardRow& r) {
            r.reviewState = ThreadReviewState::accepted;
            r.cardSessionId = QStringLiteral("s-d");
        }) << "Retire" << true << QStringLiteral("Delete the branch \u2014 this thread is finished with")
                                                    << QStringList{"Next\u2026", "Dismiss", "", "Open transcript"}
                                                    << QStringList{"ACCEPTED"} << true;
        // Nothing can be run or retired once the branch is gone, so Dismiss is all that remains.
        QTest::newRow("branch gone, review follow-up") << threadRow(QStringLiteral("e"), [](ThreadBoardRow& r) {
            r.branchExists = false;
            r.author = QStringLiteral("orlo-review");
        }) << QString() << false << QString() << QStringList{"Dismiss"} << QStringList{"REVIEW FOLLOW-UP", "BRANCH GONE"} << false;
    }

    void threadRowsOfferWhatTheThreadAllows()
    {
        QFETCH(ThreadBoardRow, row);
        QFETCH(QString, primary);
        QFETCH(bool, enabled);
        QFETCH(QString, tooltip);
        QFETCH(QStringList, menu);
        QFETCH(QStringList, chips);
        QFETCH(bool, tab);
        QStringList calls;
        // The callbacks write into one shared list, which lets the end of the test check what was
        // called together with the order.
        ThreadRowView::Actions actions;
        actions.onRun = [&](AgentID) { calls.append("run"); };
        actions.onShow = [&] { calls.append("show"); };
        actions.onRetire = [&] { calls.append("retire"); };
        actions.onDismiss = [&] { calls.append("dismiss"); };
        actions.onCaptureNext = [&](const QString& text) { calls.append("capture:" + text); };
        actions.onOpenCardTranscript = [&](const QString& s, const std::optional<QString>& p) {
            calls.append("transcript:" + s + "," + p.value_or("-"));
        };
        // The second argument lists the agents that can be started; a single one is enough for the
        // plain "Run" button expected here.
        ThreadRowView view(row, {AgentID::claudeCode}, actions, nullptr);
        view.resize(560, view.sizeHint().height());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.menuEntries(), menu);
        QCOMPARE(view.chipTexts(), chips);
        QCOMPARE(view.paperTab()->isVisible(), tab);
        // A gone branch strikes the headline through, whatever else holds for the thread.
        QCOMPARE(view.headlineStruck(), !row.branchExists);
        // A row without a primary action gives a null pointer here and not a hidden button, so
        // callers have to test for it.
        if (primary.isEmpty()) {
            QVERIFY(!view.primaryButton());
        } else {
            QVERIFY(view.primaryButton());
            QCOMPARE(view.primaryButton()->text(), primary);
            QCOMPARE(view.primaryButton()->isEnabled(), enabled);
            QCOMPARE(view.primaryButton()->toolTip(), tooltip);
            // Clicked even when it is disabled. The expected list below then has no entry for it,
            // which shows that a disabled Retire stays silent.
            click(view.primaryButton());
        }
        render(view, QStringLiteral("thread-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        // The menu's entries call through; "Next…" opens an empty capture line.
        view.chooseMenuEntry(QStringLiteral("Dismiss"));
        if (menu.contains(QStringLiteral("Open transcript")))
            view.chooseMenuEntry(QStringLiteral("Open transcript"));
        if (menu.contains(QStringLiteral("Next\u2026"))) {
            // Text is planted first, so the check for an empty line proves that opening clears it.
            view.captureLine()->setText(QStringLiteral("left over"));
            view.chooseMenuEntry(QStringLiteral("Next\u2026"));
            QVERIFY(view.captureLine()->isCapturing());
            QCOMPARE(view.captureLine()->text(), QString());
            // Typed with spaces on both sides; "ship it" is what should arrive.
            QTest::keyClicks(view.captureLine()->field(), QStringLiteral("  ship it  "));
            QTest::keyClick(view.captureLine()->field(), Qt::Key_Return);
            // Return both sends the text and closes the line, so a second Return could not send it
            // twice.
            QVERIFY(!view.captureLine()->isCapturing());
        }
        QStringList expected;
        // Built in the order of the gestures above: primary button, Dismiss, transcript, capture.
        // A disabled button adds nothing.
        if (!primary.isEmpty() && enabled)
            expected.append(primary == "Run" ? "run" : primary.toLower());
        expected.append("dismiss");
        // The session id comes from the row, and P is the project that threadRow() sets.
        if (menu.contains(QStringLiteral("Open transcript")))
            expected.append("transcript:" + *row.cardSessionId + ",P");
        if (menu.contains(QStringLiteral("Next\u2026")))
            expected.append("capture:ship it");
        QCOMPARE(calls, expected);
    }

    void captureLinesSendOnlyTrimmedText()
    {
        // What is typed into a capture line, the key that ends it, and what should reach the
        // owner; an empty list means that no call is made.
        struct Case {
            const char* name;
            QString typed;
            int key;
            QStringList sent;
        };
        // Return on blank text closes the line without a call. In the padded case the ends are
        // trimmed while the double space between the words stays.
        const QList<Case> cases{
            {"blank", QStringLiteral("  \t "), Qt::Key_Return, {}},
            {"padded", QStringLiteral("  two  words "), Qt::Key_Return, {"two  words"}},
            {"escape", QStringLiteral("thrown away"), Qt::Key_Escape, {}},
        };
        for (const Case& c : cases) {
            QStringList sent;
            // The third argument is false for a line that can be seen at rest and clicked open;
            // the hidden line further down passes true.
            CaptureLine line(QStringLiteral("t"), QStringLiteral("Next step\u2026"), false,
                             [&](const QString& text) { sent.append(text); }, nullptr);
            line.resize(400, line.sizeHint().height());
            line.show();
            QVERIFY(QTest::qWaitForWindowExposed(&line));
            // Planted so that the empty text after the click proves that opening clears it and
            // does not merely find it empty.
            line.setText(QStringLiteral("left by the owner"));
            // A click on the resting line opens it empty.
            click(&line);
            QVERIFY(line.isCapturing());
            QCOMPARE(line.text(), QString());
            QTest::keyClicks(line.field(), c.typed);
            // The case stores the key as an int, hence the cast back to Qt::Key.
            QTest::keyClick(line.field(), Qt::Key(c.key));
            QCOMPARE(sent, c.sent);
            // The line is back at rest and empty after Return and after Escape alike, whether or
            // not something was sent.
            QVERIFY(!line.isCapturing());
            QCOMPARE(line.text(), QString());
        }
        // Hidden at rest: no space until the owner opens it, hidden again after.
        QWidget host;
        // The host is the parent and deletes the line. The callback is empty, which does no harm
        // here because the line is cancelled and nothing is sent.
        auto* hidden = new CaptureLine(QStringLiteral("h"), QStringLiteral("Next step\u2026"), true, {}, nullptr, &host);
        // The host has to be shown first: a child of a hidden window is never visible, and the
        // next check would pass without proving anything.
        host.show();
        QVERIFY(!hidden->isVisible());
        hidden->setCapturing(true);
        QVERIFY(hidden->isVisible());
        // Cancelling closes the line as Escape does, and this kind then gives up its space again.
        hidden->cancel();
        QVERIFY(!hidden->isVisible());
    }

    void nextListCardsCallThroughWithItemIds()
    {
        Calls calls;
        // The same idea as recording(), but for the list's own actions, which hand up rows where
        // the section hands up panels and projects.
        HomeNextListView::Actions a;
        a.onRun = [&](const ThreadBoardRow& r, AgentID) { calls("run:" + r.branch); };
        a.onDismiss = [&](const ThreadBoardRow& r) { calls("dismiss:" + r.branch); };
        a.onShow = [&](const ThreadBoardRow& r) { calls("show:" + r.branch); };
        a.onRetire = [&](const ThreadBoardRow& r) { calls("retire:" + r.branch); };
        a.onRunParked = [&](const QString& id, AgentID) { calls("runParked:" + id); };
        a.onDismissParked = [&](const ParkedRow& r) { calls("dismissParked:" + r.id); };
        a.onShowParked = [&](const ParkedRow& r) { calls("showParked:" + r.id); };
        a.onCaptureNext = [&](const QString& text, const ThreadBoardRow& r) { calls("captureNext:" + text + "|" + r.branch); };
        a.onOpenCardTranscript = [&](const QString& s, const std::optional<QString>& p) { calls("transcript:" + s + "," + p.value_or("-")); };
        a.onCaptureQueue = [&](const QString& title, const QString& content) {
            calls("captureQueue:" + title + "|" + content);
            // With true returned, the sheet below closes after the add and its model goes back to
            // idle.
            return true;
        };
        a.onAddingEnded = [&] { calls("addingEnded"); };
        HomeNextListView list(a, nullptr);
        // A card session on the row is what gives its card the "Transcript" button.
        const ThreadBoardRow withCard = threadRow(QStringLiteral("fix-parser"), [](ThreadBoardRow& r) { r.cardSessionId = QStringLiteral("s9"); });
        // An accepted, dirty thread of the user's: Retire is offered but blocked, and the author
        // rules out "Next…".
        const ThreadBoardRow blocked = threadRow(QStringLiteral("dirty"), [](ThreadBoardRow& r) {
            r.reviewState = ThreadReviewState::accepted;
            r.isDirty = true;
            r.author = QStringLiteral("user");
        });
        // The rows are addressed by index from here on. The last is a dormant entry, for which
        // there is no card appearance, so six rows make five cards.
        const QList<BlockRow> rows{BlockRow{withCard}, BlockRow{blocked},
                                   BlockRow{parked(QStringLiteral("q42"), ParkedRow::Source::queue)},
                                   BlockRow{parked(QStringLiteral("q8"), ParkedRow::Source::queue, QStringLiteral("p1"))},
                                   BlockRow{parked(QStringLiteral("t3"), ParkedRow::Source::tangent)},
                                   BlockRow{BlockRow::Dormant{2}}};
        // The agents passed here are what the "Run it" buttons can start.
        list.setRows(rows, {AgentID::claudeCode}, QColor(Qt::darkCyan));
        list.resize(600, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.cards().size(), 5); // the dormant row has no card
        // The buttons a row's card should carry, in the order drawn, found by the row's id.
        struct Expect {
            QString rowId;
            QStringList buttons;
        };
        // Dismiss is on all five cards. A running item offers its panel in place of "Run it", and
        // a tangent can only be dismissed.
        const QList<Expect> expected{
            {BlockRow{withCard}.id(), {"Next\u2026", "Dismiss", "Transcript", "Run it"}},
            {BlockRow{blocked}.id(), {"Dismiss", "Retire"}},
            {BlockRow{rows[2]}.id(), {"Dismiss", "Run it"}},
            {BlockRow{rows[3]}.id(), {"Dismiss", "Show the panel"}},
            {BlockRow{rows[4]}.id(), {"Dismiss"}},
        };
        for (const Expect& e : expected)
            QCOMPARE(list.card(e.rowId)->buttonTexts(), e.buttons);
        // A blocked Retire does nothing and says why.
        QAbstractButton* retire = list.card(BlockRow{blocked}.id())->button(QStringLiteral("Retire"));
        QVERIFY(!retire->isEnabled());
        QCOMPARE(retire->toolTip(), QStringLiteral("This worktree has uncommitted changes \u2014 commit or discard them first."));
        // The log checked below has no retire entry, which shows that this click went nowhere.
        click(retire);
        // Running hands up the item's own id, "42" for row q42. Showing and dismissing hand up the
        // whole row, so their log entries keep the prefixed ids q8 and t3.
        click(list.card(rows[2].id())->button(QStringLiteral("Run it")));
        click(list.card(rows[3].id())->button(QStringLiteral("Show the panel")));
        click(list.card(rows[4].id())->button(QStringLiteral("Dismiss")));
        click(list.card(rows[0].id())->button(QStringLiteral("Transcript")));
        click(list.card(rows[0].id())->button(QStringLiteral("Run it")));
        // "Next…" opens one capture line under the cards, labelled with the branch.
        click(list.card(rows[0].id())->button(QStringLiteral("Next\u2026")));
        // One line serves the cards of the list, so its label has to say which branch the text
        // will go to.
        QCOMPARE(list.captureLine()->label(), QStringLiteral("Next step for fix-parser\u2026"));
        QTest::keyClicks(list.captureLine()->field(), QStringLiteral(" check the lexer "));
        // Drawn before Return is pressed, so the image shows the capture line open with its text.
        render(list, QStringLiteral("next-list"), 600);
        QTest::keyClick(list.captureLine()->field(), Qt::Key_Return);
        QVERIFY(!list.capturing());
        // The calls in the order of the clicks. The captured text arrives trimmed and with the
        // branch of the card whose "Next…" opened the line.
        QCOMPARE(calls.log, (QStringList{"runParked:42", "showParked:q8", "dismissParked:t3", "transcript:s9,P",
                                         "run:fix-parser", "captureNext:check the lexer|fix-parser"}));

        // The add sheet: one empty item; adding hands up title and content and closes it.
        calls.log.clear();
        list.setAdding(true);
        // Checked before use, because the sheet's fields are reached through this pointer.
        QVERIFY(list.addSheet());
        QVERIFY(list.addSheet()->isVisible());
        QCOMPARE(list.addSheet()->titleField()->text(), QString());
        // The title is typed with padding and is expected trimmed in the log.
        list.addSheet()->titleField()->setText(QStringLiteral("  Write the changelog "));
        list.addSheet()->contentField()->setPlainText(QStringLiteral("for 2.0"));
        click(list.addSheet()->addButton());
        // A successful add ends the adding state by itself; the owner is told through addingEnded.
        QVERIFY(!list.isAdding());
        // The model has to be idle again, or the next opening would show the item that was just
        // added.
        QVERIFY(std::holds_alternative<DeriveNextModel::Idle>(list.addModel()->state()));
        // Opening again presents an empty item; Escape closes it with nothing added.
        list.setAdding(true);
        QCOMPARE(list.addSheet()->titleField()->text(), QString());
        QTest::keyClick(list.addSheet(), Qt::Key_Escape);
        // Polled, because closing the sheet may take effect in a later turn of the event loop.
        QTRY_VERIFY(!list.isAdding());
        // One captureQueue against two addingEnded: the owner hears that the sheet closed both
        // times, but Escape hands up no item.
        QCOMPARE(calls.log, (QStringList{"captureQueue:Write the changelog|for 2.0", "addingEnded", "addingEnded"}));
    }

    void sectionZonesAndGestures()
    {
        Calls calls;
        HomeFieldSection section(recording(calls), nullptr);
        // A project with no work of any kind, to sit beside the busy one.
        ProjectBlock quiet;
        quiet.projectId = QStringLiteral("Q");
        quiet.name = QStringLiteral("quiet-project");
        quiet.path = QStringLiteral("/work/quiet");
        // Both blocks go in with one call; the views are then found by project id and not by
        // position.
        section.setBlocks({busyBlock(), quiet}, {}, QColor(Qt::darkCyan), {AgentID::claudeCode, AgentID::codex});
        section.resize(640, section.sizeHint().height());
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        HomeBlockView* block = section.blockView(QStringLiteral("P"));
        // A zone appears only when it has rows, and the memory zone counts its cards in its title:
        // one record gives "1 CARD".
        QCOMPARE(block->zoneTitles(), (QStringList{"WHERE I'M AT", "TO REVIEW", "NEXT", "MEMORY \u00b7 1 CARD"}));
        // The notes come from the two counts of the block: one review that is hidden and one still
        // being checked.
        QCOMPARE(block->reviewNotes(), (QStringList{"+1 more", "Checking 1 with git\u2026"}));
        QCOMPARE(block->header()->stateText(), QStringLiteral("2 live"));
        // One earlier run, hence the singular; the label counts the block's earlierRuns.
        QCOMPARE(block->earlierRunsButton()->text(), QStringLiteral("1 EARLIER RUN"));
        QCOMPARE(block->moreButton()->text(), QStringLiteral("+1 more"));
        // Two dormant panels take the plural. The quiet test below covers the singular with one
        // panel.
        QCOMPARE(block->dormantButton()->text(), QStringLiteral("resume 2 panels \u00b7 as you left them"));
        HomeBlockView* quietView = section.blockView(QStringLiteral("Q"));
        QCOMPARE(quietView->zoneTitles(), QStringList{});
        QCOMPARE(quietView->header()->stateText(), QStringLiteral("not started"));
        // There is nothing to fold away in a project without zones, so the chevron is not shown.
        QVERIFY(!quietView->header()->chevron()->isVisible());
        // One block with something in it is enough to keep the line for an empty field hidden.
        QVERIFY(!section.emptyLine()->isVisible());
        // Zone headers are looked up by their plain name although they are drawn in capitals. The
        // heading role lets screen readers move from zone to zone.
        QVERIFY(QAccessible::queryAccessibleInterface(block->zoneHeader(QStringLiteral("Next")))->role() == QAccessible::Heading);
        render(section, QStringLiteral("section-busy"), 640);

        // Each gesture, one call with its identifiers.
        struct Gesture {
            // A gesture by name, the action that performs it and the one call it should cause.
            QString name;
            std::function<void()> act;
            QString call;
        };
        // The rows are looked up by id when a gesture runs, through the block that the view holds.
        // The header is clicked at its left end, clear of the buttons it carries.
        const QList<Gesture> gestures{
            {"header", [&] { click(block->header(), QPoint(4, block->header()->height() / 2)); }, "focusProject:P"},
            {"live row", [&] { click(block->liveRow("p2")); }, "focusPanel:p2,P"},
            {"dormant", [&] { click(block->dormantButton()); }, "resumeDormant:P"},
            {"review", [&] { click(block->reviewRow(block->block().toReview[0].id())->reviewButton()); }, "review:fenced-blocks,P"},
            {"not now", [&] { click(block->reviewRow(block->block().toReview[1].id())->notNowButton()); }, "notNow:fix-parser@abc123"},
            {"more", [&] { click(block->moreButton()); }, "expand:P"},
            {"settled dismiss", [&] {
                 block->settledRow(block->block().settled[0].id())->chooseMenuEntry(QStringLiteral("Dismiss"));
             }, "dismissThread:done-branch"},
            {"parked show", [&] {
                 click(block->nextList()->card(block->block().next[3].id())->button(QStringLiteral("Show the panel")));
             }, "focusPanel:p1,P"},
        };
        // Cleared before each gesture, so the comparison also fails when a click causes a second
        // call, for instance when a click on a button reaches the row as well.
        for (const Gesture& g : gestures) {
            calls.log.clear();
            g.act();
            // The message names the gesture and lists the calls made, since the line number is the
            // same for the whole table.
            QVERIFY2(calls.log == QStringList{g.call}, qPrintable(g.name + ": " + calls.log.join(';')));
        }

        // "+ ADD" opens the add sheet of one block at a time.
        click(block->addButton());
        // The section holds the project id of the block being added to, and a single optional can
        // name one block at most.
        QCOMPARE(section.addingTo(), std::optional<QString>(QStringLiteral("P")));
        QVERIFY(block->nextList()->isAdding());
        // The earlier-runs sheet: restore hands up the item's own id; Done the row.
        calls.log.clear();
        click(block->earlierRunsButton());
        QVERIFY(section.earlierRunsSheet());
        QCOMPARE(section.earlierRunsSheet()->titleText(), QStringLiteral("Earlier runs in app"));
        // The button is found by the row's prefixed id and its text; the call it causes carries
        // the bare id 42.
        click(section.earlierRunsSheet()->button(QStringLiteral("q42"), QStringLiteral("Restore")));
        click(section.earlierRunsSheet()->button(QStringLiteral("q42"), QStringLiteral("Done")));
        QCOMPARE(calls.log, (QStringList{"restoreParked:42", "dismissParked:q42"}));
        render(*section.earlierRunsSheet(), QStringLiteral("earlier-runs"), 520);
        // The owner's new rows: the sheet stays open with "All sorted.".
        ProjectBlock emptied = busyBlock();
        emptied.earlierRuns.clear();
        // Run q43 takes the place of q42, the one the sheet was opened with, so the open sheet has
        // to cope with rows that change under it.
        emptied.earlierRuns.append(parked(QStringLiteral("q43"), ParkedRow::Source::queue));
        section.setBlocks({emptied, quiet}, {}, QColor(Qt::darkCyan), {AgentID::claudeCode});
        QVERIFY(section.earlierRunsSheet());
        section.earlierRunsSheet()->close();
        // The section forgets which block was being sorted once the sheet has closed, which may
        // happen in a later turn of the event loop.
        QTRY_VERIFY(!section.triagingBlockId());

        // Folding keeps the block's header only.
        click(block->header()->chevron());
        // What is folded is kept by project id in the section, so it does not hang on the widget
        // that was clicked.
        QVERIFY(section.collapsedBlockIds().contains(QStringLiteral("P")));
        QCOMPARE(block->header()->chevron()->toolTip(), QStringLiteral("Show what app has"));
    }

    void allQuietBlocksShowTheEmptyLine()
    {
        Calls calls;
        HomeFieldSection section(recording(calls), nullptr);
        // Only panels that can be resumed: no live row, nothing to review and nothing next.
        ProjectBlock dormantOnly;
        dormantOnly.projectId = QStringLiteral("D");
        dormantOnly.name = QStringLiteral("sleepy");
        dormantOnly.dormantCount = 1;
        dormantOnly.lastTouched = now.addDays(-2);
        section.setBlocks({dormantOnly}, {}, QColor(Qt::darkCyan), {});
        section.resize(600, section.sizeHint().height());
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        // Dormant panels do not count as activity, so the line is shown although a block stands
        // below it.
        QVERIFY(section.emptyLine()->isVisible());
        HomeBlockView* block = section.blockView(QStringLiteral("D"));
        // The dormant button sits in this zone, which is therefore drawn even without a live row.
        QCOMPARE(block->zoneTitles(), QStringList{"WHERE I'M AT"});
        QCOMPARE(block->dormantButton()->text(), QStringLiteral("resume 1 panel \u00b7 as you left them"));
        render(section, QStringLiteral("section-quiet"), 600);
    }

    void updatesKeepTheWidgetsOfUnchangedIds()
    {
        Calls calls;
        HomeFieldSection section(recording(calls), nullptr);
        // Kept as a local value, so that the second setBlocks() below can pass an edited version
        // of the same block.
        ProjectBlock b = busyBlock();
        section.setBlocks({b}, {}, QColor(Qt::darkCyan), {AgentID::claudeCode});
        section.resize(640, 900);
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        HomeBlockView* block = section.blockView(QStringLiteral("P"));
        // The widget pointers are taken before the update. Finding the same addresses afterwards
        // proves that the widgets were kept and not built again.
        HomeLiveRowView* liveRow = block->liveRow(QStringLiteral("p1"));
        ReviewRowView* reviewRow = block->reviewRow(b.toReview[1].id());
        ThreadRowView* settled = block->settledRow(b.settled[0].id());
        HomeNextCard* card = block->nextList()->card(b.next[1].id());
        settled->chooseMenuEntry(QStringLiteral("Next\u2026"));
        // Left unsent on purpose: this text lives in the widget alone and would be lost if the row
        // were made anew.
        QTest::keyClicks(settled->captureLine()->field(), QStringLiteral("half written"));

        // New facts: a live row's activity, a review's tip, a new Next item first.
        b.now[0].activity = QStringLiteral("Running the tests");
        b.now[0].elapsed = 200;
        // The id of a review row must not depend on its tip, since the lookup by id below has to
        // find the same view for the new commit.
        b.toReview[1].tipSha = QStringLiteral("fff999");
        // Next was next-one, q7, t3, q8. With q99 in front and the last row taken away, it is q99,
        // next-one, q7, t3, and q8 leads the hidden rows.
        b.next.prepend(BlockRow{parked(QStringLiteral("q99"), ParkedRow::Source::queue)});
        b.hiddenNext.prepend(b.next.takeLast());
        section.setBlocks({b}, {}, QColor(Qt::darkCyan), {AgentID::claudeCode});
        QCOMPARE(section.blockView(QStringLiteral("P")), block);
        QCOMPARE(block->liveRow(QStringLiteral("p1")), liveRow);
        // A kept widget still has to take over the new facts, so its row is compared as well as
        // its address.
        QCOMPARE(liveRow->row().activity, b.now[0].activity);
        QCOMPARE(block->reviewRow(b.toReview[1].id()), reviewRow);
        QCOMPARE(reviewRow->row().tipSha, std::optional<QString>(QStringLiteral("fff999")));
        QCOMPARE(block->settledRow(b.settled[0].id()), settled);
        QVERIFY(settled->captureLine()->isCapturing());
        QCOMPARE(settled->captureLine()->text(), QStringLiteral("half written"));
        // Item q7 moved from index 1 to index 2 and has to keep its card, so cards are matched by
        // id and not by place.
        QCOMPARE(block->nextList()->card(b.next[2].id()), card);
        QVERIFY(block->nextList()->card(b.next[0].id()));
        // The row pushed into the hidden rows lost its card.
        QVERIFY(!block->nextList()->card(b.hiddenNext[0].id()));
    }

    // A space of many projects: only the blocks in view and near it are made,
    // each where the column's measures put it and as tall; scrolling, Tab and
    // Shift+Tab reach every block, and a block being written in stays made.
    void manyProjectsMakeOnlyTheBlocksNearTheView()
    {
        Calls calls;
        HomeView page(recording(calls), {}, nullptr);
        // The window's size decides how many blocks are near the view, and with it whether the
        // limit of 30 in check() is fair.
        page.resize(700, 600);
        page.show();
        // Tab moves the focus only in an active window, so the test asks for activation and not
        // just for exposure.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // Three kinds of block in turn: busy, one Next card, quiet (nothing to Tab to).
        QList<ProjectBlock> blocks;
        HomeView::Space space;
        // The remainder of i by 3 picks the kind: 0 is busy, 1 has one card, 2 is quiet. So P148
        // (148 = 3 * 49 + 1) is the last block with something to focus, and P149 is quiet.
        for (int i = 0; i < 150; ++i) {
            ProjectBlock b = busyBlock();
            b.projectId = QStringLiteral("P%1").arg(i);
            b.name = QStringLiteral("project-%1").arg(i);
            if (i % 3 != 0) {
                ProjectBlock plain;
                plain.projectId = b.projectId;
                plain.name = b.name;
                if (i % 3 == 1)
                    plain.next = {b.next[1]};
                // Done last, because the plain block takes its card from the busy block that b
                // holds until here.
                b = plain;
            }
            blocks.append(b);
            space.projects.append({b.projectId, {}});
        }
        page.setContent(blocks, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
        HomeFieldSection* section = page.section();
        // The page takes its full height some time after the content is set. It has to reach below
        // the last block before any scroll position means something.
        QTRY_VERIFY(page.widget()->height() > section->blockRect(QStringLiteral("P149")).bottom());
        const auto indexOf = [&](const QWidget* w) -> int {
            // Walks up from any widget to the block that holds it and reads the number from its
            // id, so "P75" gives 75. Focus outside the blocks gives -1.
            for (; w; w = w->parentWidget())
                if (auto* view = qobject_cast<const HomeBlockView*>(w))
                    return int(QStringView(view->block().projectId).mid(1).toInt());
            return -1;
        };
        // What is made stands where the column says, as tall as it is; what
        // is made is near the view.
        const auto check = [&]() -> QString {
            // Returns an empty text when all is well and otherwise what is wrong, so the callers
            // can compare it and have the reason printed.
            const QList<HomeBlockView*> made = section->blockViews();
            // Far fewer than the 150 projects, which is the point of making blocks on demand.
            if (made.size() > 30)
                return QStringLiteral("%1 blocks made").arg(made.size());
            for (HomeBlockView* view : made) {
                const QRect rect = section->blockRect(view->block().projectId);
                // Both are in the section's coordinates. Comparing the size hint as well catches a
                // block whose contents have grown while its place has not.
                if (QRect(view->mapTo(section, QPoint()), view->size()) != rect || view->sizeHint().height() != rect.height())
                    return view->block().projectId + QStringLiteral(" stands apart from its place");
            }
            return QString();
        };
        const auto scrollTo = [&](int i) {
            const QRect rect = section->blockRect(blocks[i].projectId);
            // Brings the top of the block to the top of the view. The scroll bar stops at its
            // maximum, so a block near the end lands lower, which is why the last line asks only
            // that it can be seen.
            page.verticalScrollBar()->setValue(section->mapTo(page.widget(), rect.topLeft()).y());
            // Gives the page its turn to make the blocks that have come into view.
            QApplication::processEvents();
            HomeBlockView* view = section->blockView(blocks[i].projectId);
            return view && view->isVisible() && page.viewport()->rect().intersects(QRect(view->mapTo(page.viewport(), QPoint()), view->size()));
        };
        QCOMPARE(check(), QString());
        // The last block is far below the first view, so it must not have been made yet.
        QVERIFY(!section->blockView(QStringLiteral("P149")));

        // A jump makes the blocks it brings into view at once, and those
        // around them in the turns after.
        {
            const QRect rect = section->blockRect(blocks[110].projectId);
            // No events are processed between this line and the loop below, so what the loop finds
            // was made by the scroll itself.
            page.verticalScrollBar()->setValue(section->mapTo(page.widget(), rect.topLeft()).y());
            // The viewport as a rectangle in the section's coordinates, to compare with the places
            // of the blocks.
            const QRect shown(section->mapFrom(page.viewport(), QPoint()), page.viewport()->size());
            int lastShown = -1;
            for (HomeBlockView* view : section->blockViews()) {
                const QRect at = section->blockRect(view->block().projectId);
                QVERIFY2(at.intersects(shown), qPrintable(view->block().projectId + QStringLiteral(" made with the jump, out of view")));
                lastShown = std::max(lastShown, indexOf(view));
            }
            // The block jumped to has to be among those made at once.
            QVERIFY2(lastShown >= 110, qPrintable(QString::number(lastShown)));
            // The first block below the view. It comes from the later turns, which the polling on
            // the next line lets run.
            const QString below = blocks[lastShown + 1].projectId;
            QTRY_VERIFY2(section->blockView(below), qPrintable(QStringLiteral("%1 blocks made after the jump").arg(section->blockViews().size())));
            QCOMPARE(check(), QString());
        }

        // Middle, end and start: long jumps in both directions, the last across the whole page.
        for (const int i : {75, 149, 0}) {
            QVERIFY2(scrollTo(i), qPrintable(blocks[i].projectId));
            QCOMPARE(check(), QString());
        }
        // The scroll range has to fit the content exactly. With a viewport of 600, a content
        // height of 10000 would give a maximum of 9400.
        QCOMPARE(page.verticalScrollBar()->maximum() + page.viewport()->height(), page.widget()->height());

        // Tab walks every block with something to stop at, in order, to the
        // last; Shift+Tab walks back to the first.
        section->blockView(QStringLiteral("P0"))->header()->chevron()->setFocus(Qt::TabFocusReason);
        // The way back starts where the way forward ended, at 148, with the focus still there.
        for (const bool forward : {true, false}) {
            QSet<int> reached;
            int last = forward ? 0 : 148;
            // The number of key presses is capped, so a focus that goes round in a circle fails
            // the checks below and does not hang the test.
            for (int press = 0; press < 3000 && last != (forward ? 148 : 0); ++press) {
                // Sent to whichever widget has the focus now; the next line then reads where the
                // key has moved it.
                QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
                const int at = indexOf(QApplication::focusWidget());
                // Several stops in one block are fine, since equal numbers pass, but the focus
                // must never go back against the direction of travel.
                QVERIFY2(forward ? at >= last : at <= last, qPrintable(QStringLiteral("%1 after %2").arg(at).arg(last)));
                // The page scrolled to it.
                const QWidget* focused = QApplication::focusWidget();
                // Blocks exist only near the view, so the page has to follow the focus, or the
                // next stop might not have been made.
                QVERIFY(page.viewport()->rect().intersects(QRect(focused->mapTo(page.viewport(), QPoint()), focused->size())));
                reached.insert(at);
                last = at;
            }
            // Quiet blocks, those with remainder 2, must be passed over and the others reached.
            // The block the walk starts in is exempt because the focus is already there. P149 is
            // left out, being quiet and beyond the last stop.
            for (int i = 0; i < 149; ++i)
                QVERIFY2(reached.contains(i) == (i % 3 != 2) || i == (forward ? 0 : 148), qPrintable(QString::number(i)));
            QCOMPARE(check(), QString());
        }

        // A capture line open in the first block: it grows, the blocks under
        // it move down, and it is kept, with its text, while far out of view.
        QVERIFY(scrollTo(0));
        HomeBlockView* first = section->blockView(QStringLiteral("P0"));
        ThreadRowView* settled = first->settledRow(blocks[0].settled[0].id());
        settled->chooseMenuEntry(QStringLiteral("Next\u2026"));
        QTest::keyClicks(settled->captureLine()->field(), QStringLiteral("half written"));
        // Lets the taller row reach the column, so check() can see that the block still matches
        // its place.
        QApplication::processEvents();
        QCOMPARE(check(), QString());
        QVERIFY(scrollTo(149));
        // The same address at the far end of the page: the block was kept and not made again,
        // which is what saves the unsent text.
        QCOMPARE(section->blockView(QStringLiteral("P0")), first);
        QVERIFY(scrollTo(0));
        QCOMPARE(settled->captureLine()->text(), QStringLiteral("half written"));
        QVERIFY(settled->captureLine()->isCapturing());
        QCOMPARE(check(), QString());
    }

    void badInputRowsStillShow()
    {
        Calls calls;
        HomeFieldSection section(recording(calls), nullptr);
        ProjectBlock b;
        b.projectId = QStringLiteral("B");
        // A quotation mark and U+202E, which reverses the direction of the text after it.
        b.name = QStringLiteral("we\"ird \u202e name");
        b.path = QStringLiteral("/work/we ird");
        // Spaces, both kinds of quotes, a leading dash, a name of 1000 characters and an empty
        // one.
        const QStringList branches{QStringLiteral("has spaces in it"), QStringLiteral("quote\"and'apostrophe"),
                                   QStringLiteral("-leading-dash"), QString(1000, QLatin1Char('x')), QString()};
        for (const QString& branch : branches) {
            ThreadBoardRow t = threadRow(branch, [](ThreadBoardRow& r) {
                // Terminal colour codes and line breaks, in a text meant for a single line.
                r.status = QStringLiteral("\x1b[31mred\x1b[0m\n\nline two");
                // White space alone, so the next step has nothing to show as the title of a card.
                r.next = QStringLiteral("\n\n   \n");
            });
            // The same thread goes into both lists, so each kind of view meets each of the names.
            b.toReview.append(reviewOf(t));
            b.next.append(BlockRow{t});
        }
        // A number that no pull request has, a title of 40 replacement characters and a branch
        // that reads like a shell command.
        PRStatus garbage = pullRequest(-1);
        garbage.title = QString(QChar(0xFFFD)).repeated(40);
        garbage.headRefName = QStringLiteral("$(rm -rf ~)");
        b.toReview.append(reviewOf(garbage));
        section.setBlocks({b}, {}, QColor(Qt::darkCyan), {});
        section.resize(640, section.sizeHint().height());
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        HomeBlockView* block = section.blockView(QStringLiteral("B"));
        // Each row is found by its own id and has to be visible, so neither an odd name nor an
        // empty one may hide it.
        for (const ReviewRow& row : b.toReview)
            QVERIFY2(block->reviewRow(row.id()) && block->reviewRow(row.id())->isVisible(), qPrintable(row.branch));
        // One card for each of the five branches, although none of them has a next step that can
        // be read.
        QCOMPARE(block->nextList()->cards().size(), branches.size());
        render(section, QStringLiteral("section-bad-input"), 640);
    }

    void homePageHeaderEmptyFieldAndErrorLine()
    {
        Calls calls;
        QStringList woken;
        std::optional<QString> selected;
        // Answers for the repair, taken one at a time: the first attempt fails and the second
        // succeeds. A third call would find the list empty.
        QList<Status> repairs{Status::failure(QStringLiteral("the folder is read-only")), Status::success()};
        HomeView::Window window;
        window.setSelectedProjectId = [&](const std::optional<QString>& id) { selected = id; };
        // Of the three panels set up below, the one called "running" counts as awake.
        window.isRunning = [](const QString& id) { return id == QLatin1String("running"); };
        window.wake = [&](const QString& id) -> std::optional<HomeLaunchFailure> {
            // Recorded before the outcome is decided, so a wake that fails shows in the list too.
            woken.append(id);
            if (id == QLatin1String("broken"))
                return HomeLaunchFailure{QStringLiteral("The account's folder is missing."),
                                         PanelLaunchError::missingConfigDirectory(QStringLiteral("/x"))};
            // No value means that the panel was woken; a failure is the value returned.
            return std::nullopt;
        };
        window.repairIdentity = [&](const QString&) { return repairs.takeFirst(); };
        std::optional<QString> stale;
        // Reads the variable at each call, so the test can change the reason later without
        // building a new page.
        window.staleReason = [&] { return stale; };
        HomeView page(recording(calls), window, nullptr);
        page.resize(760, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // No projects: only the invitation.
        page.setContent({}, {}, QColor(Qt::darkCyan), {});
        QVERIFY(page.emptyField()->isVisible());
        QVERIFY(!page.spaceHeader()->isVisible());
        render(page, QStringLiteral("page-empty"), 760);

        HomeView::Space space;
        space.name = QStringLiteral("Work");
        space.identityId = QStringLiteral("acct");
        // A failing panel, one already awake and one asleep, in the order in which they will be
        // tried.
        space.projects = {{QStringLiteral("P"), {QStringLiteral("broken"), QStringLiteral("running"), QStringLiteral("asleep")}}};
        page.setContent({busyBlock()}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
        // The name is drawn in capitals, and the counts come from the block: two live rows, one of
        // which, p2, waits on the user.
        QCOMPARE(page.headerTexts(), (QStringList{"WORK", "1 project \u00b7 2 live \u00b7 3 to review", "1 NEED YOU"}));
        QVERIFY(!page.errorLine()->isVisible());
        render(page, QStringLiteral("page-busy"), 760);

        // Resuming: the failed first wake does not stop the others; the page
        // stays to show why, with the account repair.
        page.resumeDormant(QStringLiteral("P"));
        // The running panel is not woken again, and asleep is still tried after broken has failed.
        QCOMPARE(woken, (QStringList{"broken", "asleep"}));
        // Selecting the project would lead away from the page and its message, so after a failure
        // nothing is selected.
        QCOMPARE(selected, std::nullopt);
        QVERIFY(page.errorLine()->isVisible());
        QCOMPARE(page.errorMessage(), std::optional<QString>(QStringLiteral("The account's folder is missing.")));
        // The repair is offered for this kind of failure, a missing account folder.
        QVERIFY(page.repairButton()->isVisible());
        render(page, QStringLiteral("page-error"), 760);
        // The first repair fails, so its own reason replaces the message and the button stays for
        // another attempt.
        click(page.repairButton());
        QCOMPARE(page.errorMessage(), std::optional<QString>(QStringLiteral("Couldn't re-provision that account: the folder is read-only")));
        click(page.repairButton());
        // The second repair succeeds and takes the line away without any new content being set.
        QVERIFY(!page.errorLine()->isVisible());
        // A project that is not among the space's wakes nothing and is selected.
        woken.clear();
        page.resumeDormant(QStringLiteral("elsewhere"));
        QCOMPARE(woken, QStringList{});
        QCOMPARE(selected, std::optional<QString>(QStringLiteral("elsewhere")));
        // A failure that is not the account's has no repair.
        page.recordLaunchFailure({QStringLiteral("Claude Code was not found."), PanelLaunchError::agentNotFound("claude")});
        QVERIFY(!page.repairButton()->isVisible());
        // Lists read before a failed read: the line says why, below any failure of the page's own.
        stale = QStringLiteral("database disk image is malformed");
        page.setContent({busyBlock()}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
        // Two messages compete here, and the page's own launch failure goes before the stale
        // reason.
        QCOMPARE(page.errorMessage(), std::optional<QString>(QStringLiteral("Claude Code was not found.")));
        // Hiding and showing the page drops its own failure, which leaves room for the reason why
        // the lists are old.
        page.hide();
        page.show();
        QVERIFY(page.errorLine()->isVisible());
        // Read from the label, because it is the text on screen that matters here and not the
        // failure the page keeps for itself.
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("homeErrorText"))->text(),
                 QStringLiteral("Home may be out of date: database disk image is malformed"));
        stale.reset();
        // The reason is asked for again when content is set, so a read that went well clears the
        // line.
        page.setContent({busyBlock()}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
        QVERIFY(!page.errorLine()->isVisible());
        // The expanded blocks are the page's own.
        click(page.section()->blockView(QStringLiteral("P"))->moreButton());
        QVERIFY(page.expandedBlockIds().contains(QStringLiteral("P")));
        // Once the block is expanded the button is gone altogether: the pointer is null, not a
        // hidden widget.
        QVERIFY(!page.section()->blockView(QStringLiteral("P"))->moreButton());
    }

    void attentionInboxListsRowsByKind()
    {
        // A kind of inbox row with the symbol and the wording it should get.
        struct Case {
            InboxRow::Kind kind;
            QString symbol;
            QString label;
        };
        // The order matters: the checks below address the views by index, 0 for blocked up to 3
        // for awaiting review.
        const QList<Case> cases{{InboxRow::Kind::blocked, "pause.circle", "blocked"},
                                {InboxRow::Kind::errored, "exclamationmark.triangle", "errored"},
                                {InboxRow::Kind::checksFailed, "xmark.octagon", "checks failing"},
                                {InboxRow::Kind::awaitingReview, "eye", "awaiting review"}};
        QList<InboxRow> rows;
        for (const Case& c : cases) {
            InboxRow row;
            row.kind = c.kind;
            row.projectName = QStringLiteral("app");
            row.repoPath = QStringLiteral("/work/app");
            // Ends in the label, so the ids differ, and the selection below can be read as
            // "s-checks failing".
            row.sessionId = QStringLiteral("s-") + c.label;
            row.since = QDateTime::currentDateTime().addSecs(-300);
            // The blocked row has no branch, which covers the title made of the project name
            // alone.
            if (c.kind != InboxRow::Kind::blocked)
                row.branch = QStringLiteral("fix-parser");
            // One row alone has a detail, so its text can be compared with a row that has none.
            if (c.kind == InboxRow::Kind::errored)
                row.detail = QStringLiteral("exit 1");
            rows.append(row);
            QCOMPARE(AttentionInboxRow::symbolName(c.kind), c.symbol);
            QCOMPARE(AttentionInboxRow::label(c.kind), c.label);
        }
        AttentionInboxSection section;
        QStringList selected;
        section.setRows({}, {});
        QVERIFY(!section.isVisibleTo(nullptr) || !section.isVisible());
        // Hands up the whole row; the test notes its session id to see which one was chosen.
        section.setRows(rows, [&](const InboxRow& row) { selected.append(row.sessionId.value_or(QString())); });
        section.resize(300, section.sizeHint().height());
        section.show();
        QVERIFY(QTest::qWaitForWindowExposed(&section));
        QCOMPARE(section.headerText(), QStringLiteral("NEEDS YOU 4"));
        const QList<AttentionInboxRow*> views = section.rowViews();
        QCOMPARE(views[0]->titleText(), QStringLiteral("app"));
        QCOMPARE(views[1]->titleText(), QStringLiteral("app \u00b7 fix-parser"));
        // The detail comes last in the line, after a middle dot.
        QVERIFY(views[1]->metaText().endsWith(QStringLiteral(" \u00b7 exit 1")));
        // Without a detail there must be no dot either, or the line would end in a loose
        // separator.
        QVERIFY(!views[2]->metaText().contains(QStringLiteral("\u00b7")));
        // The empty right-hand part of a row selects it too.
        click(views[2], QPoint(views[2]->width() - 3, views[2]->height() / 2));
        // Exactly one entry, so the click chose that row once and no neighbour.
        QCOMPARE(selected, QStringList{"s-checks failing"});
        render(section, QStringLiteral("needs-you"), 300);
        // Rows are kept by id; none left hides the list.
        section.setRows(rows.mid(1), {});
        // With the blocked row gone, the errored one moves to the front and has to keep the widget
        // it had at index 1.
        QCOMPARE(section.rowViews().first(), views[1]);
        section.setRows({}, {});
        QVERIFY(!section.isVisible());
    }

    void earlierRunsSheetDatesAndEmptyNote()
    {
        // A fixed day, so that the two written forms below can be spelled out.
        const QDateTime day(QDate(2026, 3, 5), QTime(15, 0), Qt::UTC);
        // The locale is passed in, so the result does not depend on the settings of the machine;
        // it decides the order, the month name and the punctuation.
        QCOMPARE(HomeEarlierRunsSheet::dateText(day, QLocale(QLocale::English, QLocale::UnitedStates)), QStringLiteral("Mar 5, 2026"));
        QCOMPARE(HomeEarlierRunsSheet::dateText(day, QLocale(QLocale::German, QLocale::Germany)), QStringLiteral("5. M\u00e4rz 2026"));
        // No earlier runs and empty callbacks: the sheet has to open without rows and say so.
        HomeEarlierRunsSheet sheet(QStringLiteral("app"), {}, {}, {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.emptyNote()->isVisible());
        QVERIFY(sheet.closeButton()->isVisible());
        render(sheet, QStringLiteral("earlier-runs-empty"), 520);
        // Escape is checked directly, without polling, so the sheet has to hide while the key
        // event is handled.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!sheet.isVisible());
    }
    // The home page and the needs-you list, open while the theme switches to
    // Dark (and back), look as ones made afresh in that theme: the busy
    // block's rows, a plain settled thread, a capture line open, the error
    // line with its repair.
    void aLiveThemeSwitchLooksAsAFreshPage_data()
    {
        // Chooses which of the two widgets the shared factory below makes.
        QTest::addColumn<bool>("inbox");
        QTest::newRow("home page") << false;
        QTest::newRow("needs-you list") << true;
    }

    void aLiveThemeSwitchLooksAsAFreshPage()
    {
        QFETCH(bool, inbox);
        Calls calls;
        HomeView::Window window;
        // No panel counts as running, so resuming tries to wake the one panel there is.
        window.isRunning = [](const QString&) { return false; };
        // Fails each time with the account's error, which brings up both the error line and its
        // repair button.
        window.wake = [](const QString&) -> std::optional<HomeLaunchFailure> {
            return HomeLaunchFailure{QStringLiteral("The account's folder is missing."),
                                     PanelLaunchError::missingConfigDirectory(QStringLiteral("/x"))};
        };
        window.repairIdentity = [](const QString&) { return Status::success(); };
        HomeView::Space space;
        space.name = QStringLiteral("Work");
        space.identityId = QStringLiteral("acct");
        space.projects = {{QStringLiteral("P"), {QStringLiteral("broken")}}};
        QList<InboxRow> rows;
        for (const InboxRow::Kind kind : {InboxRow::Kind::blocked, InboxRow::Kind::errored, InboxRow::Kind::checksFailed,
                                          InboxRow::Kind::awaitingReview}) {
            InboxRow row;
            row.kind = kind;
            row.projectName = QStringLiteral("app");
            row.repoPath = QStringLiteral("/work/app");
            // Built from the number of the kind, so the four rows have ids of their own.
            row.sessionId = QStringLiteral("s-%1").arg(int(kind));
            row.branch = QStringLiteral("fix-parser");
            row.since = now.addSecs(-300);
            rows.append(row);
        }
        test::LiveThemeSwitch themes;
        // Makes and fills the widget from scratch. It is used once for the widget that lives
        // through the switch and is then passed on to make the fresh ones for comparison, so both
        // have to come from the same steps.
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            if (inbox) {
                auto section = std::make_unique<AttentionInboxSection>();
                section->setRows(rows, [](const InboxRow&) {});
                section->resize(300, section->sizeHint().height());
                section->show();
                // A window that never appeared is reported as null, since an assertion macro
                // cannot be used in a lambda that returns a value.
                if (!QTest::qWaitForWindowExposed(section.get()))
                    return nullptr;
                return section;
            }
            auto page = std::make_unique<HomeView>(recording(calls), window, nullptr);
            // A fixed size, so that the live page and a fresh one are laid out alike.
            page->resize(760, 900);
            page->show();
            if (!QTest::qWaitForWindowExposed(page.get()))
                return nullptr;
            // No working row: its dot breathes, a picture of a moment.
            ProjectBlock block = busyBlock();
            // The dot of a working row fades with time, and two pictures of it would differ for
            // reasons that have nothing to do with the theme.
            block.now[0].tint = NotchChipState::Tint::idle;
            // Stands next to the accepted thread, so a row without a chip is compared as well.
            block.settled.append(threadRow(QStringLiteral("plain-branch")));
            page->setContent({block}, space, QColor(Qt::darkCyan), {AgentID::claudeCode});
            // Has to follow setContent(), which tells the page about the project's panels. The
            // wake fails and leaves the error line open.
            page->resumeDormant(QStringLiteral("P"));
            HomeBlockView* view = page->section()->blockView(QStringLiteral("P"));
            if (!view)
                return nullptr;
            ThreadRowView* settled = view->settledRow(block.settled[0].id());
            settled->chooseMenuEntry(QStringLiteral("Next\u2026"));
            // Typed into the open line, so the field and its text are part of the comparison too.
            QTest::keyClicks(settled->captureLine()->field(), QStringLiteral("half written"));
            return page;
        };
        // Hides the helper live() for the rest of this function. Declared after the log, the rows
        // and the window, the widget is destroyed before they are.
        auto live = open();
        QVERIFY2(live, "the page showed");
        // The result is a text that names what differs, and an empty one means that live and fresh
        // look the same.
        const QString differences = themes.differences(*live, open);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }
};

// These tests need a QApplication, unlike the rules test, because they create and show widgets.
QTEST_MAIN(HomeViewsTest)
#include "tst_HomeViews.moc"
