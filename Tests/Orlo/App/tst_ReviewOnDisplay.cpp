// The real application on an X display, driven as a user drives it: a
// worktree agent panel's Review opens its branch; the user reads each file,
// one by a click in the rail and one by scrolling to its end, and accepts,
// the worktree kept while its agent's panel works there; a
// second opinion by the real Claude Code (against the model stand-in) writes
// two findings, the user keeps one with a note and dismisses the other with a
// reason, writes the instruction, adds it as Next and runs it, which opens
// Claude Code in the worktree; after one more commit the next review shows
// only what that commit changed.

#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

const QString instruction = QStringLiteral("In notes.txt, say that the milk is whole milk.");

namespace {

int click(int x, int y, int button = 1)
{
    return xdo::run({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                     QString::number(button)});
}

QString record(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString finding(const QString& id, const QString& priority, const QString& path, int line, const QString& claim)
{
    return record({{"kind", "finding"}, {"id", id}, {"path", path}, {"line", line}, {"priority", priority},
                   {"confidence", 4}, {"whatIFound", claim}, {"whyItMatters", "A reader trips over it."},
                   {"triggerAndEffect", "Whenever the file is read."}});
}

QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + " of the long file\n";
    return text;
}

// The folders of one run: a repository whose worktree branch "feature" adds
// two files, a workspace with a Claude Code panel in that worktree, the
// application's support and runtime folders, and a private home where the
// pinned Claude Code answers to the model stand-in.
struct Setup {
    GitFixture git;
    QString repo = git.createRepository(QStringLiteral("site"));
    QString worktree = git.path(QStringLiteral("site-feature"));
    QString support = git.path(QStringLiteral("support"));
    QString runtime = git.path(QStringLiteral("runtime"));
    ModelApiStandIn model;
    std::unique_ptr<AgentHome> home;

    bool prepare()
    {
        if (!GitFixture::addWorktree(repo, worktree, QStringLiteral("feature"))
            || !GitFixture::writeFile(worktree, QStringLiteral("notes.txt"), "Remember the milk.\n")
            || !GitFixture::writeFile(worktree, QStringLiteral("long.txt"), numberedLines(160))
            || !GitFixture::commitAll(worktree, QStringLiteral("Notes and a long file"))
            // The agent's scratch file, not committed: git keeps a worktree
            // with untracked files when the accept retires it.
            || !GitFixture::writeFile(worktree, QStringLiteral("todo.txt"), "Ask about the milk.\n")
            // A file git ignores, which a removal would take with it.
            || !GitFixture::writeFile(repo, QStringLiteral(".git/info/exclude"), ".env\n")
            || !GitFixture::writeFile(worktree, QStringLiteral(".env"), "TOKEN=secret\n"))
            return false;
        if (!QDir().mkpath(runtime) || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        if (!model.listen())
            return false;
        home = std::make_unique<AgentHome>(AgentID::claudeCode, model.baseUrl(), worktree);
        if (!home->isValid() || AgentHome::program(AgentID::claudeCode).isEmpty())
            return false;
        QDir().mkpath(home->home() + QStringLiteral("/.local/bin"));
        QFile::link(AgentHome::program(AgentID::claudeCode), home->home() + QStringLiteral("/.local/bin/claude"));
        QDir().mkpath(support);
        WorkspaceController controller({support + QStringLiteral("/workspace.json"), support + QStringLiteral("/runtime.json"), {}, {}},
                                       controllerServices(git.root(), fixedAgent(QStringLiteral("/bin/true")),
                                                          [] { return QMap<QString, QString>(); }, 1));
        const Space space = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
        const QString projectId = controller.addProject(repo, space.id)->id;
        const PanelOpening opened =
            controller.openAgentPanelInWorktree(projectId, worktree, QStringLiteral("feature"), AgentID::claudeCode);
        if (!opened || !*opened)
            return false;
        controller.terminateAll();
        return QTest::qWaitFor([&] { return controller.exitingProcessCount() == 0; }, 20000);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = home->applicationEnvironment(support, runtime);
        // Xvfb offers no OpenGL the web engine's compositor can draw with:
        // web views are drawn in software.
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        return env;
    }

    // Where the application asks the reviewer to write: its private
    // temporary folder lies in the runtime folder given above.
    QString handoff() const
    {
        return ReviewFindingsPaths::handoff(runtime + QStringLiteral("/orlo"), repo, QStringLiteral("feature"));
    }

    // The kept copy of the findings, written when the pass ends.
    QString durable() const { return ReviewFindingsPaths::file(support, repo, QStringLiteral("feature")); }

    // A reviewer that reads the diff, then writes its records one at a time.
    QList<Reply> reviewer(const QStringList& records) const
    {
        QList<Reply> replies{Reply::toolCall("Bash", {{"command", "git diff main...HEAD"}, {"description", "Read the diff"}})};
        QString content;
        for (const QString& line : records) {
            if (!content.isEmpty())
                replies << Reply::toolCall("Read", {{"file_path", handoff()}});
            content += line + u'\n';
            replies << Reply::toolCall("Write", {{"file_path", handoff()}, {"content", content}});
        }
        replies << Reply::message(QStringLiteral("Wrote my findings."));
        return replies;
    }
};

// Whether the screen shows text in the rectangle: pixels darker than any
// page, panel or diff background (a link's blue among them). The test waits
// to see it with waitToSee (inksWithin): QtTest's QTRY macros look again after
// the wait and fail when a page drawn anew blanks the rectangle for that moment.
bool inks(const QRect& area)
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(screen.pixel(x, y)).lightness() < 150)
                return true;
    return false;
}

// Whether text shows in the rectangle within `timeout` ms.
bool inksWithin(const QRect& area, int timeout)
{
    return xdo::waitToSee([&] { return inks(area); }, timeout);
}

// The paths of the branch the user has marked read, from the application's
// intent store.
QStringList readPaths(const Setup& setup)
{
    IntentStoreError error;
    const auto store = IntentStore::open(setup.support + QStringLiteral("/index.sqlite3"), error, IntentStore::Access::readOnly);
    QStringList paths;
    if (!store)
        return paths;
    if (const auto records = store->fileReviews(setup.repo, QStringLiteral("feature")))
        for (const FileReviewRecord& record : *records)
            paths << record.path;
    paths.sort();
    return paths;
}

// "<author> <next step>" of each open next step of the branch.
QStringList nextSteps(const Setup& setup)
{
    IntentStoreError error;
    const auto store = IntentStore::open(setup.support + QStringLiteral("/index.sqlite3"), error, IntentStore::Access::readOnly);
    QStringList steps;
    if (!store)
        return steps;
    if (const auto nexts = store->currentNexts()) {
        for (const ThreadNextRecord& next : *nexts) {
            if (next.branch == u"feature")
                steps << next.author + u' ' + next.next.trimmed();
        }
    }
    return steps;
}

// "<agent> <folder>" of each panel the workspace file lists, in its order.
QStringList panelPlaces(const Setup& setup)
{
    QFile file(setup.support + QStringLiteral("/workspace.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList places;
    const QJsonArray spaces = QJsonDocument::fromJson(file.readAll()).object().value("spaces").toArray();
    for (const QJsonValue& space : spaces)
        for (const QJsonValue& project : space.toObject().value("projects").toArray())
            for (const QJsonValue& panel : project.toObject().value("panels").toArray())
                places << panel.toObject().value("agentId").toString() + u' '
                        + QFileInfo(panel.toObject().value("cwd").toString()).canonicalFilePath();
    return places;
}

int acceptedReviews(const Setup& setup)
{
    IntentStoreError error;
    const auto store = IntentStore::open(setup.support + QStringLiteral("/index.sqlite3"), error, IntentStore::Access::readOnly);
    if (!store)
        return -1;
    const auto reviews = store->currentReviews();
    return reviews ? int(reviews->size()) : -1;
}

} // namespace

class ReviewOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void aBranchIsReviewedAndItsFindingsWalked()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("aBranchIsReviewedAndItsFindingsWalked"), &output, 240000, QSize(1280, 800)),
                     output.right(4000).constData());
            return;
        }
        Setup setup;
        QVERIFY2(setup.prepare(), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));

        xdo::RunningApp running;
        QVERIFY(running.start(setup.environment()));
        const QString window = running.window;
        // The panel's header, with its Review link.
        QVERIFY(inksWithin(QRect(978, 64, 40, 16), 30000));
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("review-1-window"));

        // The worktree panel's Review opens its branch.
        QCOMPARE(click(996, 72), 0);
        // The rail's two files and the diff's first lines.
        // (Its web page is drawn in software: on a loaded machine that has
        // taken more than 30 s.)
        QElapsedTimer waited;
        waited.start();
        const bool pageShown =
            QTest::qWaitFor([] { return inks(QRect(305, 138, 60, 14)) && inks(QRect(920, 190, 150, 40)); }, 90000);
        if (!pageShown)
            xdo::snapshot(QStringLiteral("review-2-page-missing"));
        QVERIFY2(pageShown, qPrintable(QStringLiteral("no review page after %1 ms").arg(waited.elapsed())));
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("review-2-page"));

        // notes.txt read by a click on its mark in the rail, long.txt and
        // the untracked todo.txt by scrolling the diff to its end.
        QCOMPARE(click(295, 145), 0);
        QTRY_COMPARE_WITH_TIMEOUT(readPaths(setup), QStringList({"notes.txt"}), 10000);
        const QStringList all{"long.txt", "notes.txt", "todo.txt"};
        for (int attempt = 0; attempt < 3 && readPaths(setup) != all; ++attempt) {
            QCOMPARE(xdo::run({"mousemove", "900", "450", "click", "--repeat", "50", "--delay", "40", "5"}), 0);
            (void)QTest::qWaitFor([&] { return readPaths(setup) == all; }, 5000);
        }
        QCOMPARE(readPaths(setup), all);
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("review-3-read"));

        // Accepted: the agent's panel still works in the worktree, which
        // also holds the scratch file: it is kept, a notice says why, and
        // the page stays.
        QCOMPARE(click(332, 734), 0);
        QTRY_COMPARE_WITH_TIMEOUT(acceptedReviews(setup), 1, 10000);
        const auto keptNotice = [] { return !xdo::visibleWindowTitled(QStringLiteral("Kept the worktree")).isEmpty(); };
        QVERIFY2(xdo::waitToSee(keptNotice, 20000), "no notice that the worktree was kept");
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("review-4-accepted"));
        QVERIFY(QFileInfo::exists(setup.worktree + QStringLiteral("/.env")));
        QVERIFY(QFileInfo::exists(setup.worktree + QStringLiteral("/todo.txt")));
        QCOMPARE(GitFixture::gitOutput(setup.repo, {"branch", "--list", "feature"}).trimmed(), QStringLiteral("+ feature"));
        // Its OK, from the keyboard it has.
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Return")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return !keptNotice(); }, 10000), "the notice stayed after its OK");

        // A second opinion: Claude Code reads the diff and writes two findings.
        setup.model.reply(setup.reviewer(
            {record({{"kind", "start"}, {"version", 2}, {"sha", "abc1234"}, {"author", "claude"}, {"runId", "run-1"}}),
             finding("f1", "mustFix", "notes.txt", 1, "The note never says which milk."),
             finding("f2", "couldFix", "long.txt", 160, "The long file repeats itself."),
             record({{"kind", "done"}, {"covered", QJsonArray{"notes.txt", "long.txt"}}})}));
        QCOMPARE(click(1137, 67), 0);
        QVERIFY(setup.model.waitForConversationRequests(1, 60000));
        xdo::snapshot(QStringLiteral("review-5-reviewing"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(setup.durable()), 90000);
        // The walk, its first finding's claim in the middle.
        QVERIFY(inksWithin(QRect(297, 128, 240, 16), 20000));
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("review-6-findings"));

        // The first finding kept with a note, Ctrl+Return moving on.
        QCOMPARE(click(578, 358), 0);
        QCOMPARE(xdo::run({"type", "--delay", "30", "Say it is whole milk."}), 0);
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+Return"}), 0);
        // The second finding's excerpt, seven lines high.
        QVERIFY(inksWithin(QRect(620, 350, 160, 16), 10000));
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("review-7-kept"));

        // The second dismissed, with the reason.
        QCOMPARE(click(578, 550), 0);
        QCOMPARE(xdo::run({"type", "--delay", "30", "It is a test fixture."}), 0);
        QCOMPARE(click(454, 609), 0);
        // "Write the instruction", every finding settled.
        QVERIFY(inksWithin(QRect(302, 592, 120, 16), 10000));
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("review-8-dismissed"));

        // The last pass turns the decisions into one instruction.
        const int asked = setup.model.conversationRequests().size();
        setup.model.reply(Reply::message(instruction));
        QCOMPARE(click(362, 600), 0);
        QVERIFY(setup.model.waitForConversationRequests(asked + 1, 60000));
        const QString prompt = setup.model.conversationRequests().last().lastUserText();
        QVERIFY2(prompt.contains(QStringLiteral("Say it is whole milk.")) && prompt.contains(QStringLiteral("It is a test fixture.")),
                 qPrintable(prompt));
        // Its text in the card, under Copy, Add as Next and Run it.
        QVERIFY(inksWithin(QRect(310, 632, 250, 14), 60000));
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("review-9-instruction"));

        // Added as the branch's next step, by the review.
        QCOMPARE(click(720, 612), 0);
        QTRY_COMPARE_WITH_TIMEOUT(nextSteps(setup), QStringList({QString::fromUtf16(ThreadAuthor::review) + u' ' + instruction}),
                                  10000);
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("review-10-next"));

        // Run it: the reviewer's agent opens in the reviewed worktree.
        QCOMPARE(click(808, 612), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panelPlaces(setup).size(), 2, 20000);
        QCOMPARE(panelPlaces(setup).last(), QStringLiteral("claude-code ") + setup.worktree);
        QTest::qWait(1000);
        // The new panel shows in front, its header with the Review link.
        QVERIFY(inksWithin(QRect(945, 64, 40, 16), 10000));
        xdo::snapshot(QStringLiteral("review-10-run"));

        // One more commit: the next review holds only what it changed.
        QVERIFY(GitFixture::writeFile(setup.worktree, QStringLiteral("notes.txt"), "Remember the whole milk.\n"));
        QVERIFY(GitFixture::commitAll(setup.worktree, QStringLiteral("Whole milk, and the list")));
        QCOMPARE(click(964, 72), 0);
        // Its diff: notes.txt changed, then todo.txt; long.txt is gone.
        QVERIFY(xdo::waitToSee([] { return inks(QRect(930, 172, 150, 14)) && inks(QRect(930, 246, 150, 14)); }, 30000));
        QVERIFY(xdo::screenSettles(30000));
        xdo::snapshot(QStringLiteral("review-12-next-review"));
        QVERIFY(inks(QRect(305, 97, 60, 14)) && inks(QRect(305, 117, 60, 14)));
        QVERIFY(!inks(QRect(300, 137, 190, 14)));
    }
};

QTEST_MAIN(ReviewOnDisplayTest)
#include "tst_ReviewOnDisplay.moc"
