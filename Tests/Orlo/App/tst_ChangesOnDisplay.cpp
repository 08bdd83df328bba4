// The real application on an X display, driven as a user drives it: a Claude
// Code panel (against the model stand-in) writes notes.txt with its Write
// tool, the user approves it, opens the project's changes from the sidebar,
// finds the file with the panel's session beside it, checks it, writes a
// message and commits: git holds exactly that commit.

#include "Support/GitFixture.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

int click(int x, int y, int button = 1)
{
    return xdo::run({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                    QString::number(button)});
}

// How much of an area of the screen is drawn in a colour.
double shareInColour(const QRect& area, QRgb colour)
{
    const QImage drawn =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    int matching = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            matching += (drawn.pixel(x, y) | 0xff000000u) == colour;
    return double(matching) / (area.width() * area.height());
}

// What the screen shows, by the colours the application and Claude Code
// draw there.
const QRect sidebarBelowCards(20, 300, 240, 300);
constexpr QRgb sidebarGrey = qRgb(236, 236, 236);
// The rule under the space's title where nothing waits on the user: 5 px
// lower while the toolbar holds the dictation chip (a terminal has the
// focus). While a session waits, the "NEEDS YOU" list above the title puts
// it 21 px lower and the project's card 64 px lower.
const QRect spaceTitleRule(20, 90, 240, 1);
constexpr int chipShift = 5;
constexpr QRgb ruleGrey = qRgb(177, 177, 178);
const QRect claudePanel(288, 90, 736, 670);
constexpr QRgb claudeOrange = qRgb(215, 119, 87); // Claude Code's banner
constexpr QRgb permissionLavender = qRgb(177, 185, 249); // its question before a write
const QRect projectMenu(50, 240, 160, 48); // the lower items of the project's menu
const QRect sessionChip(455, 152, 78, 13); // notes.txt's session chip on the changes page
constexpr QRgb chipGrey = qRgb(223, 223, 224);
const QRect checkBox(306, 152, 13, 13); // notes.txt's check box
constexpr QRgb checkedBlue = qRgb(10, 132, 255);
const QRect commitButton(305, 238, 89, 20); // "Commit 1 file", shown once a file is checked
// The first request of the session's transcript, beside its text.
const QRect transcriptRequest(420, 108, 480, 16);
constexpr QRgb requestGrey = qRgb(238, 238, 242);
constexpr QRgb white = qRgb(255, 255, 255);

// Whether the sidebar lists no session as needing the user.
bool nothingWaits()
{
    return shareInColour(spaceTitleRule, ruleGrey) > 0.9
        || shareInColour(spaceTitleRule.translated(0, chipShift), ruleGrey) > 0.9;
}

} // namespace

class ChangesOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void anAgentsFileIsCommitted()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("anAgentsFileIsCommitted"), &output, 180000), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        const QString notes = setup.repo + QStringLiteral("/notes.txt");
        setup.model.reply({ModelApiStandIn::Reply::toolCall(QStringLiteral("Write"),
                                                            {{"file_path", notes}, {"content", "Remember the milk.\n"}}),
                           ModelApiStandIn::Reply::message(QStringLiteral("Wrote notes.txt."))});

        xdo::RunningApp running;
        QVERIFY(running.start(setup.environment()));
        const QString window = running.window;
        QVERIFY(xdo::waitToSee([&] { return shareInColour(sidebarBelowCards, sidebarGrey) > 0.9; }, 30000));
        QVERIFY(xdo::screenSettles(30000));

        // A new Claude Code panel in the project, asked to write the notes.
        QCOMPARE(click(44, 137), 0);
        QVERIFY(xdo::screenSettles(30000));
        QCOMPARE(xdo::run({"windowfocus", "--sync", window}), 0);
        // The tray on its agents page takes the keyboard: 1 is Claude Code.
        const QImage beforeTray = xdo::grabScreen();
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+o"}), 0);
        QVERIFY(xdo::waitToSee([&] { return xdo::changedShare(beforeTray, xdo::grabScreen()) > 0.005; }, 30000));
        QVERIFY(xdo::screenSettles(30000));
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "1"}), 0);
        // Claude Code takes keys once its banner and prompt are drawn.
        const bool drawn = xdo::waitToSee([&] { return shareInColour(claudePanel, claudeOrange) > 0.001; }, 60000);
        if (!drawn) {
            xdo::snapshot(QStringLiteral("changes-0-no-banner"));
            QStringList asked;
            for (const ModelApiStandIn::Request& request : setup.model.requests())
                asked.append(QString::fromLatin1(request.path()));
            qInfo("the model stand-in was asked: %s\n%s", qPrintable(asked.join(u' ')),
                  qPrintable(setup.home->processReport()));
        }
        QVERIFY(drawn);
        QVERIFY(xdo::screenSettles(30000));
        // Claude Code's offer to make auto mode its default is marked as seen
        // in its home; should it come all the same, the sidebar lists it as
        // needing the user once the application has read the panel's screen.
        QVERIFY(xdo::declineIfAsked([] { return !nothingWaits(); }, QStringLiteral("changes-0-offer"), 2000, 30000));
        QCOMPARE(xdo::run({"type", "--delay", "30", "Write the notes"}), 0);
        QCOMPARE(xdo::run({"key", "Return"}), 0);
        const bool asked = setup.model.waitForConversationRequests(1, 30000);
        if (!asked)
            xdo::snapshot(QStringLiteral("changes-0-not-asked"));
        QVERIFY(asked);
        // Claude Code asks before it writes; the user says yes.
        QVERIFY(xdo::waitToSee([&] { return shareInColour(claudePanel, permissionLavender) > 0.0002; }, 30000));
        QVERIFY(xdo::screenSettles(30000));
        xdo::snapshot(QStringLiteral("changes-1-permission"));
        QVERIFY(!QFile::exists(notes));
        // Claude Code may pass over a key that comes just as its question is
        // drawn: the user presses again while the question stays.
        QElapsedTimer answering;
        answering.start();
        while (!QFile::exists(notes) && answering.elapsed() < 30000) {
            if (shareInColour(claudePanel, permissionLavender) > 0.0002)
                QCOMPARE(xdo::run({"key", "Return"}), 0);
            (void)xdo::waitToSee([&] { return QFile::exists(notes); }, 3000);
        }
        QVERIFY(QFile::exists(notes));
        QVERIFY(setup.model.waitForConversationRequests(2, 30000));
        QVERIFY(xdo::waitToSee([&] { return shareInColour(claudePanel, permissionLavender) == 0; }, 30000));
        QVERIFY(xdo::screenSettles(30000));
        xdo::snapshot(QStringLiteral("changes-2-written"));

        // The project's changes, from its menu in the sidebar. The session
        // stays listed as needing the user until the application next reads
        // the panel's screen (once a second, later on a loaded machine), which
        // can come after the panel has stood still without the question: the
        // user waits for the list to go and the project's card to stand at its
        // place, or the right-click lands on the space's title.
        const bool answered = xdo::waitToSee(nothingWaits, 30000);
        if (!answered)
            xdo::snapshot(QStringLiteral("changes-3-still-waiting"));
        QVERIFY(answered);
        QVERIFY(xdo::screenSettles(30000));
        QCOMPARE(click(44, 137, 3), 0);
        const bool menuShown = xdo::waitToSee([&] { return shareInColour(projectMenu, white) > 0.7; }, 30000);
        if (!menuShown)
            xdo::snapshot(QStringLiteral("changes-3-no-menu"));
        QVERIFY(menuShown);
        xdo::snapshot(QStringLiteral("changes-3-menu"));
        QCOMPARE(click(113, 169), 0);
        QVERIFY(xdo::waitToSee([&] { return shareInColour(sessionChip, chipGrey) > 0.5; }, 30000));
        xdo::snapshot(QStringLiteral("changes-4-page"));

        // The session chip opens the panel's session: its transcript, among
        // the project's pages, where the changes were. The project's menu
        // brings the changes back.
        QCOMPARE(click(493, 158), 0);
        QVERIFY2(xdo::waitToSee([&] { return shareInColour(transcriptRequest, requestGrey) > 0.5; }, 30000),
                 "the session's transcript did not show its request");
        QVERIFY(xdo::screenSettles(30000));
        xdo::snapshot(QStringLiteral("changes-5-session"));
        QCOMPARE(click(44, 137, 3), 0);
        QVERIFY(xdo::waitToSee([&] { return shareInColour(projectMenu, white) > 0.7; }, 30000));
        QCOMPARE(click(113, 169), 0);
        QVERIFY(xdo::waitToSee([&] { return shareInColour(sessionChip, chipGrey) > 0.5; }, 30000));

        // Checked, described and committed.
        QCOMPARE(click(312, 158), 0);
        // The file is staged by git in the background. The test reads the
        // status without the index's lock, which would make the staging fail.
        const auto status = [&] { return GitFixture::gitOutput(setup.repo, {"--no-optional-locks", "status", "--porcelain"}); };
        (void)xdo::waitToSee([&] { return status() == QLatin1String("A  notes.txt"); }, 30000);
        QCOMPARE(status(), QStringLiteral("A  notes.txt"));
        QVERIFY(xdo::waitToSee([&] { return shareInColour(checkBox, checkedBlue) > 0.3; }, 30000));
        QVERIFY(xdo::waitToSee([&] { return shareInColour(commitButton, white) < 0.5; }, 30000));
        QVERIFY(xdo::screenSettles(30000));
        xdo::snapshot(QStringLiteral("changes-6-checked"));
        QCOMPARE(click(418, 203), 0);
        QCOMPARE(xdo::run({"type", "--delay", "30", "Add the notes"}), 0);
        QCOMPARE(click(348, 247), 0);
        const auto lastCommit = [&] { return GitFixture::gitOutput(setup.repo, {"log", "-1", "--format=%s", "--stat"}); };
        const QString committed = QStringLiteral("Add the notes\n\n notes.txt | 1 +\n 1 file changed, 1 insertion(+)");
        (void)xdo::waitToSee([&] { return lastCommit() == committed; }, 30000);
        QCOMPARE(lastCommit(), committed);
        QCOMPARE(GitFixture::gitOutput(setup.repo, {"rev-list", "--count", "HEAD"}), QStringLiteral("2"));
        QCOMPARE(status(), QString());
        QVERIFY(xdo::screenSettles(30000));
        xdo::snapshot(QStringLiteral("changes-7-committed"));
    }
};

QTEST_MAIN(ChangesOnDisplayTest)
#include "tst_ChangesOnDisplay.moc"
