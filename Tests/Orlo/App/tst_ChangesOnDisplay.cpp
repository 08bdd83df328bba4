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

// How far the sidebar's cards stand lower than usual: a session that waits
// on the user puts a notice line above the space's title, which then shows
// at y 99 instead of 69.
int sidebarShift()
{
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    for (int y = 94; y <= 104; ++y)
        for (int x = 12; x <= 60; ++x)
            if (QColor(screen.pixel(x, y)).lightness() < 110)
                return 30;
    return 0;
}

int click(int x, int y, int button = 1)
{
    return xdo::run({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                    QString::number(button)});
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
        QTest::qWait(1500);

        // A new Claude Code panel in the project, asked to write the notes.
        QCOMPARE(click(44, 137), 0);
        QTest::qWait(700);
        QCOMPARE(xdo::run({"windowfocus", "--sync", window}), 0);
        // The tray on its agents page takes the keyboard: 1 is Claude Code.
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+o"}), 0);
        QTest::qWait(1000);
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "1"}), 0);
        QTest::qWait(4500);
        QCOMPARE(xdo::run({"type", "--delay", "30", "Write the notes"}), 0);
        QCOMPARE(xdo::run({"key", "Return"}), 0);
        QVERIFY(setup.model.waitForConversationRequests(1, 15000));
        // Claude Code asks before it writes; the user says yes.
        QTest::qWait(2500);
        xdo::snapshot(QStringLiteral("changes-1-permission"));
        QVERIFY(!QFile::exists(notes));
        QCOMPARE(xdo::run({"key", "Return"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(notes), 15000);
        QVERIFY(setup.model.waitForConversationRequests(2, 15000));
        QTest::qWait(2500);
        xdo::snapshot(QStringLiteral("changes-2-written"));

        // The project's changes, from its menu in the sidebar.
        const int shift = sidebarShift();
        QCOMPARE(click(44, 137 + shift, 3), 0);
        QTest::qWait(800);
        xdo::snapshot(QStringLiteral("changes-3-menu"));
        QCOMPARE(click(113, 169 + shift), 0);
        QTest::qWait(2500);
        xdo::snapshot(QStringLiteral("changes-4-page"));

        // The session chip opens the panel's session.
        QCOMPARE(click(493, 158), 0);
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("changes-5-session"));
        QCOMPARE(click(709, 20), 0);
        QTest::qWait(1000);

        // Checked, described and committed.
        QCOMPARE(click(312, 158), 0);
        // The file is staged by git in the background: on a loaded machine
        // that has taken longer than the pause before the picture.
        QTRY_COMPARE_WITH_TIMEOUT(GitFixture::gitOutput(setup.repo, {"status", "--porcelain"}), QStringLiteral("A  notes.txt"), 15000);
        QTest::qWait(500);
        xdo::snapshot(QStringLiteral("changes-6-checked"));
        QCOMPARE(click(418, 203), 0);
        QCOMPARE(xdo::run({"type", "--delay", "30", "Add the notes"}), 0);
        QTest::qWait(300);
        QCOMPARE(click(348, 247), 0);
        QTRY_COMPARE_WITH_TIMEOUT(GitFixture::gitOutput(setup.repo, {"log", "-1", "--format=%s", "--stat"}),
                                  QStringLiteral("Add the notes\n\n notes.txt | 1 +\n 1 file changed, 1 insertion(+)"), 10000);
        QCOMPARE(GitFixture::gitOutput(setup.repo, {"rev-list", "--count", "HEAD"}), QStringLiteral("2"));
        QCOMPARE(GitFixture::gitOutput(setup.repo, {"status", "--porcelain"}), QString());
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("changes-7-committed"));
    }
};

QTEST_MAIN(ChangesOnDisplayTest)
#include "tst_ChangesOnDisplay.moc"
