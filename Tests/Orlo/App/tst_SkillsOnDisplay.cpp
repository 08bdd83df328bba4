// The real application on an X display, driven as a user drives it: from the
// sidebar's "Skills in site…" the user switches pdf-tools on for the project
// and Claude Code; a new Claude Code panel there (against the model
// stand-in) lists pdf-tools in its first request, and git shows no link;
// switched off again, a new panel's first request does not list it.

#include "Support/GitFixture.h"
#include "Support/Shell/AgentsListedForRestore.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

const QString pdfDescription = QStringLiteral("Splits PDF files into pages qz7");

} // namespace

class SkillsOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void switchedOnForAProject()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("switchedOnForAProject"), &output), output.constData());
            return;
        }
        AgentsListedForRestore setup(QStringLiteral("site"));
        QVERIFY2(setup.prepare(0), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        setup.model.setFallback(ModelApiStandIn::Reply::message(QStringLiteral("Hello.")));
        const QString home = setup.home->home();
        writeFile(home + "/.orlo/skills/pdf-tools/SKILL.md",
                  QStringLiteral("---\nname: pdf-tools\ndescription: %1\n---\n\nSplit it.\n").arg(pdfDescription).toUtf8());

        xdo::RunningApp running;
        // The window comes up on the space's home; the sidebar holds the project.
        QVERIFY(running.start(setup.environment()));
        const QString window = running.window;
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("skills-1-window"));
        // The project's menu in the sidebar: "Skills in site…".
        QCOMPARE(xdo::run({"mousemove", "44", "137", "click", "3"}), 0);
        QTest::qWait(800);
        xdo::snapshot(QStringLiteral("skills-2-menu"));
        QCOMPARE(xdo::run({"mousemove", "113", "191", "click", "1"}), 0);
        QString sheet;
        // The settings sheet: its header and tab bar above the pane, the close
        // button at the header's trailing end (the sheet fits the 1024 × 768 screen).
        const int paneTop = 110;
        const QPoint closeButton(998, 20);
        QTRY_VERIFY_WITH_TIMEOUT(!(sheet = xdo::windowsNamed(QStringLiteral("Settings")).value(0)).isEmpty(), 15000);
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("skills-3-sheet"));
        // It opens on the graph of the project; the list is a click away.
        QCOMPARE(xdo::clickAt(sheet, {62, 22 + paneTop}), 0);
        QTest::qWait(500);
        QCOMPARE(xdo::clickAt(sheet, {100, 138 + paneTop}), 0);
        QTest::qWait(800);
        xdo::snapshot(QStringLiteral("skills-4-detail"));
        // The project's row, Claude Code's column: the link is made in the click.
        QCOMPARE(xdo::clickAt(sheet, {555, 199 + paneTop}), 0);
        const QString link = setup.repo + "/.claude/skills/pdf-tools";
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(link).symLinkTarget(), home + "/.orlo/skills/pdf-tools", 5000);
        QCOMPARE(GitFixture::gitOutput(setup.repo, {"status", "--porcelain", "--untracked-files=all"}), QString());
        QTest::qWait(800);
        xdo::snapshot(QStringLiteral("skills-5-on"));
        QCOMPARE(xdo::clickAt(sheet, closeButton), 0);
        QTRY_VERIFY_WITH_TIMEOUT(xdo::windowsNamed(QStringLiteral("Settings")).isEmpty(), 5000);
        QCOMPARE(xdo::run({"mousemove", "44", "137", "click", "1"}), 0);
        QTest::qWait(700);
        QCOMPARE(xdo::run({"windowfocus", "--sync", window}), 0);
        // The tray on its agents page takes the keyboard: 1 is Claude Code.
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+o"}), 0);
        QTest::qWait(1000);
        xdo::snapshot(QStringLiteral("skills-6-tray"));
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "1"}), 0);
        // Claude Code asks nothing until it is given a prompt.
        QTest::qWait(4500);
        xdo::snapshot(QStringLiteral("skills-7-panel"));
        QCOMPARE(xdo::run({"type", "--delay", "30", "Say hello"}), 0);
        QCOMPARE(xdo::run({"key", "Return"}), 0);
        QVERIFY(setup.model.waitForConversationRequests(1, 15000));
        xdo::snapshot(QStringLiteral("skills-8-answered"));
        const QString first = QString::fromUtf8(setup.model.conversationRequests().first().body);
        QVERIFY2(first.contains("pdf-tools") && first.contains(pdfDescription), qPrintable(first.left(1500)));

        // Off again, from the same menu, once the sidebar shows the finished
        // turn: nothing asks for the user (Claude Code's own offer to change
        // its mode, should it make one, is declined), and the window's title
        // bar moves the sidebar up.
        QTest::qWait(1500);
        QCOMPARE(xdo::run({"key", "Escape"}), 0);
        QTest::qWait(1500);
        xdo::snapshot(QStringLiteral("skills-9-sidebar"));
        QCOMPARE(xdo::run({"mousemove", "44", "129", "click", "3"}), 0);
        QTest::qWait(600);
        QCOMPARE(xdo::run({"mousemove", "113", "183", "click", "1"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!(sheet = xdo::windowsNamed(QStringLiteral("Settings")).value(0)).isEmpty(), 10000);
        QTest::qWait(1000);
        QCOMPARE(xdo::clickAt(sheet, {62, 22 + paneTop}), 0);
        QTest::qWait(400);
        QCOMPARE(xdo::clickAt(sheet, {100, 138 + paneTop}), 0);
        QTest::qWait(600);
        QCOMPARE(xdo::clickAt(sheet, {555, 199 + paneTop}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(link).isSymLink(), 5000);
        QTest::qWait(600);
        xdo::snapshot(QStringLiteral("skills-10-off"));
        QCOMPARE(xdo::clickAt(sheet, closeButton), 0);
        QTRY_VERIFY_WITH_TIMEOUT(xdo::windowsNamed(QStringLiteral("Settings")).isEmpty(), 5000);
        const qsizetype before = setup.model.conversationRequests().size();
        QCOMPARE(xdo::run({"windowfocus", "--sync", window}), 0);
        QCOMPARE(xdo::run({"key", "--clearmodifiers", "ctrl+shift+p"}), 0);
        QTest::qWait(800);
        xdo::snapshot(QStringLiteral("skills-10b-panels"));
        QCOMPARE(xdo::run({"mousemove", "120", "192", "click", "1"}), 0);
        QTest::qWait(800);
        xdo::snapshot(QStringLiteral("skills-11-tray"));
        QCOMPARE(xdo::run({"mousemove", "76", "230", "click", "1"}), 0);
        // The first agent still works in the checkout: the new one shares it.
        QTest::qWait(1200);
        xdo::snapshot(QStringLiteral("skills-11b-share"));
        QCOMPARE(xdo::run({"mousemove", "591", "409", "click", "1"}), 0);
        QTest::qWait(4500);
        xdo::snapshot(QStringLiteral("skills-11c-second-panel"));
        QCOMPARE(xdo::run({"type", "--delay", "30", "Say hello"}), 0);
        QCOMPARE(xdo::run({"key", "Return"}), 0);
        QVERIFY(setup.model.waitForConversationRequests(before + 1, 15000));
        xdo::snapshot(QStringLiteral("skills-12-second-panel"));
        const QString second = QString::fromUtf8(setup.model.conversationRequests().at(before).body);
        QVERIFY2(second.contains("Say hello"), qPrintable(second.left(1500)));
        QVERIFY2(!second.contains(pdfDescription), qPrintable(second.left(1500)));
    }
};

QTEST_MAIN(SkillsOnDisplayTest)
#include "tst_SkillsOnDisplay.moc"
