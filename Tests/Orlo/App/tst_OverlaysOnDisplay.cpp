// The real application on an X display with the real agents, driven as a
// user drives it: two spaces, a Claude Code panel in "api" (worktree fix-login)
// and a Codex panel in "docs", each against its model stand-in. Ctrl+Tab lays
// the sky view over the window and each Tab moves its highlight; Return on
// the Codex row shows that panel in its space with the keyboard, so what is
// typed next reaches Codex. Ctrl+Shift+B opens a break over a local feed;
// Claude Code asks before it runs a command, and a card with an orange edge
// appears beside the feed; Return closes the break and shows the Claude Code
// panel with its question, which the next Return answers: the command runs.

#include "OrloShell/Launch/RuntimeState.h"
#include "Support/App/AgentsOnDisplay.h"
#include "Support/GitFixture.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 90000;

// Pixels of the system orange (a blocked card's edge and title) in an area.
int orangePixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 190 && c.green() > 100 && c.green() < 190 && c.blue() < 90;
        }
    }
    return count;
}

// Pixels that differ between two pictures of the screen.
int changedPixels(const QImage& before, const QImage& after)
{
    int count = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); y += 2) {
        for (int x = 0; x < std::min(before.width(), after.width()); x += 2)
            count += before.pixel(x, y) != after.pixel(x, y);
    }
    return count;
}

int key(const QStringList& keys) { return xdo::pressKeys(keys, 120); }

int type(const QString& text) { return xdo::typeText(text, 40); }

// The folders of one run: "api" with a Claude Code panel in its worktree
// fix-login, in the space Work, "docs" with a Codex panel in the space Side, both listed to be
// woken at start; one private home where the pinned agents, found as the
// user's own installs, answer to their stand-ins.
struct Setup {
    GitFixture git;
    QString api = git.createRepository(QStringLiteral("api"));
    QString fixLogin = git.path(QStringLiteral("api-fix-login"));
    QString docs = git.createRepository(QStringLiteral("docs"));
    QString support = git.path(QStringLiteral("support"));
    QString runtime = git.path(QStringLiteral("runtime"));
    ModelApiStandIn claudeModel;
    ModelApiStandIn codexModel;
    ShortVideoSite feed;
    std::unique_ptr<AgentHome> home;
    std::unique_ptr<AgentHome> codexHome;

    bool prepare()
    {
        if (!GitFixture::addWorktree(api, fixLogin, QStringLiteral("fix-login")))
            return false;
        if (!makePrivateFolder(runtime))
            return false;
        if (!claudeModel.listen() || !codexModel.listen() || !feed.start())
            return false;
        home = std::make_unique<AgentHome>(AgentID::claudeCode, claudeModel.baseUrl(), fixLogin);
        codexHome = std::make_unique<AgentHome>(AgentID::codex, codexModel.baseUrl(), docs);
        if (!home->isValid() || !codexHome->isValid())
            return false;
        // One home for both: Claude Code's files with Codex's ~/.codex, and
        // both programs where a user's own installs would be.
        writeFile(home->home() + QStringLiteral("/.codex/config.toml"),
                  readFile(codexHome->configDir() + QStringLiteral("/config.toml")));
        installAsUsersOwn(*home, AgentID::claudeCode, QStringLiteral("claude"));
        installAsUsersOwn(*home, AgentID::codex, QStringLiteral("codex"));
        return writeWorkspaceToWake(git.root(), support, [&](WorkspaceController& controller) -> std::optional<QStringList> {
            const Space work = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
            const QString apiId = controller.addProject(api, work.id)->id;
            const Space side = controller.addSpace(QStringLiteral("Side"), QStringLiteral("folder"), std::nullopt, std::nullopt);
            const QString docsId = controller.addProject(docs, side.id)->id;
            QStringList panels;
            for (const PanelOpening& opened :
                 {controller.openAgentPanelInWorktree(apiId, fixLogin, QStringLiteral("fix-login"), AgentID::claudeCode),
                  controller.openAgentPanel(docsId, AgentID::codex)}) {
                if (!opened || !*opened)
                    return std::nullopt;
                panels << (*opened)->id;
            }
            controller.setActiveSpaceId(work.id);
            return panels;
        });
    }

    QProcessEnvironment environment() const { return agentsOnDisplayEnvironment(*home, support, runtime, feed); }

    // The last text of each request the stand-in had, to say what an agent
    // was asked when something it should do did not come.
    QByteArray askedSoFar(const ModelApiStandIn& model) const
    {
        QStringList texts;
        for (const ModelApiStandIn::Request& request : model.conversationRequests())
            texts << request.lastUserText().left(120);
        return ("asked so far: " + texts.join(QStringLiteral(" | "))).toUtf8();
    }
};

} // namespace

class OverlaysOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void skyViewAndBreakWithRealAgents()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            for (AgentID agent : {AgentID::claudeCode, AgentID::codex}) {
                if (AgentHome::program(agent).isEmpty())
                    QSKIP(qPrintable(AgentHome::missingProgramMessage(agent)));
            }
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("skyViewAndBreakWithRealAgents"), &output, 280000, QSize(1280, 800)),
                     output.right(6000).constData());
            return;
        }
        Setup setup;
        QVERIFY(setup.prepare());
        xdo::RunningApp app;
        QVERIFY(app.start(setup.environment()));
        const QString apiTitle = QStringLiteral("api \u2014 Orlo");
        const QString docsTitle = QStringLiteral("docs \u2014 Orlo");
        QString window;
        QVERIFY2(xdo::waitToSee([&] { return !(window = xdo::windowsNamed(apiTitle).value(0)).isEmpty(); }, 30000),
                 "no window named api");
        // Both agents woken and settled at their prompts.
        QVERIFY2(xdo::waitToSee([&] { return RuntimeState::load(setup.support + QStringLiteral("/runtime.json")).panels.size() == 2; }, 30000),
                 "both agents not woken");
        // Claude Code first offers to decide about commands alone: the
        // project needs the user (its mark in the sidebar's "Needs you"), who
        // declines in its panel, so it goes on asking. Keys typed before the
        // offer shows would go to it.
        const bool offered = xdo::waitToSee(sidebarNeedsYou, 30000);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        xdo::snapshot(QStringLiteral("overlays-1-window"));
        QCOMPARE(xdo::clickAt(window, QPoint(780, 300)), 0);
        QTest::qWait(300);
        if (offered) {
            QCOMPARE(key({QStringLiteral("Escape")}), 0);
            QVERIFY2(xdo::waitToSee([] { return !sidebarNeedsYou(); }, 10000), "Claude Code's offer still needs the user");
        }
        // Codex settled at its prompt too.
        QTest::qWait(3000);

        // Ctrl+Tab: the sky view, a column per space; each Tab moves the
        // highlight (from the Codex row, after the Claude Code panel shown,
        // to the Claude Code row and back).
        const QImage plain = xdo::grabScreen();
        QCOMPARE(key({QStringLiteral("ctrl+Tab")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return changedPixels(plain, xdo::grabScreen()) > 20000; }, 10000), "no sky view");
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("overlays-2-sky"));
        QImage before = xdo::grabScreen();
        for (int step = 0; step < 2; ++step) {
            QCOMPARE(key({QStringLiteral("Tab")}), 0);
            QVERIFY2(xdo::waitToSee([&] { return changedPixels(before, xdo::grabScreen()) > 50; }, 5000), "the highlight did not move");
            QTest::qWait(300);
            before = xdo::grabScreen();
        }
        xdo::snapshot(QStringLiteral("overlays-3-sky-codex"));

        // Return shows the Codex panel in its space, with the keyboard.
        setup.codexModel.setFallback(Reply::message(QStringLiteral("The docs are in order.")));
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return !xdo::windowsNamed(docsTitle).isEmpty(); }, 10000), "the docs space not shown");
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("overlays-4-codex"));
        QCOMPARE(type(QStringLiteral("Summarise the docs")), 0);
        QTest::qWait(500);
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return standInWasAsked(setup.codexModel, QStringLiteral("Summarise the docs")); }, patience),
                 setup.askedSoFar(setup.codexModel).constData());

        // Back to Claude Code the same way; it is asked to run a command,
        // which it answers once the break is open, with a question to the
        // user.
        QCOMPARE(key({QStringLiteral("ctrl+Tab")}), 0);
        QTest::qWait(800);
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return !xdo::windowsNamed(apiTitle).isEmpty(); }, 10000), "the api space not shown");
        QTest::qWait(1000);
        setup.claudeModel.reply(
            Reply::toolCall(QStringLiteral("Bash"), {{"command", "touch checked.txt"}, {"description", "Mark it checked"}}).heldUntilReleased());
        setup.claudeModel.setFallback(Reply::message(QStringLiteral("Marked.")));
        QCOMPARE(type(QStringLiteral("Check the repository")), 0);
        QTest::qWait(500);
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return standInWasAsked(setup.claudeModel, QStringLiteral("Check the repository")); }, patience),
                 setup.askedSoFar(setup.claudeModel).constData());

        // Ctrl+Shift+B: the break over the local feed, before the question.
        QCOMPARE(key({QStringLiteral("ctrl+shift+b")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return !setup.feed.requestsFor("/shorts").isEmpty(); }, 20000), "the break asked nothing of its feed");
        QTest::qWait(1500);
        // The card column, along the leading edge.
        const QRect column(0, 48, 360, 300);
        const int orangeBefore = orangePixels(xdo::grabScreen(), column);
        xdo::snapshot(QStringLiteral("overlays-5-break"));
        QCOMPARE(setup.claudeModel.heldAnswers(), qsizetype(1));
        setup.claudeModel.releaseHeldAnswers();

        // Claude Code asks; a card "api · fix-login" with an orange edge appears.
        QVERIFY2(xdo::waitToSee([&] { return orangePixels(xdo::grabScreen(), column) > orangeBefore + 150; }, patience),
                 setup.askedSoFar(setup.claudeModel).constData());
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("overlays-6-break-card"));

        // Return: the break closes and the Claude Code panel shows its
        // question with the keyboard; Return again allows the command.
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("overlays-7-claude-question"));
        QCOMPARE(xdo::windowsNamed(apiTitle).size(), 1);
        QVERIFY(!QFile::exists(setup.fixLogin + QStringLiteral("/checked.txt")));
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QVERIFY2(xdo::waitToSee([&] { return QFile::exists(setup.fixLogin + QStringLiteral("/checked.txt")); }, patience),
                 setup.askedSoFar(setup.claudeModel).constData());
    }
};

QTEST_MAIN(OverlaysOnDisplayTest)
#include "tst_OverlaysOnDisplay.moc"
