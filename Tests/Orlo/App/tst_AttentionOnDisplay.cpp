// The real application on an X display with the real Claude Code against its
// model stand-in, driven by the X server's own keys: asked to run a command,
// Claude Code waits on the user's approval, and for as long as its question
// shows the sidebar lists the project as needing the user, also once the
// line of the call, dated before the question showed, is read after the
// question was flagged (the model's answer goes on after the call, and Claude
// Code writes the call's line only as the answer ends). A full break laid
// over the question takes the arrows for its feed: after Down, Down and
// Escape the question is still on its first answer, which Return gives
// (allow once): the command runs, nothing is kept as allowed,
// and the project no longer needs the user.

#include "OrloShell/Launch/RuntimeState.h"
#include "Support/App/AgentsOnDisplay.h"
#include "Support/GitFixture.h"
#include "Support/SqliteFile.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 90000;

// The first line of the area holding ink (the marker of the chosen answer,
// drawn focused or not), or -1.
int markerLine(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 230)
                return y;
        }
    }
    return -1;
}

// Whether the transcript holds a line of a tool call.
bool holdsToolCall(const QByteArray& transcript)
{
    for (const QByteArray& line : transcript.split('\n')) {
        const QJsonArray content =
            QJsonDocument::fromJson(line).object().value(QLatin1String("message")).toObject().value(QLatin1String("content")).toArray();
        for (const QJsonValue& block : content) {
            if (block.toObject().value(QLatin1String("type")).toString() == u"tool_use")
                return true;
        }
    }
    return false;
}

int key(const QStringList& keys) { return xdo::pressKeys(keys, 150); }

int type(const QString& text) { return xdo::typeText(text, 40); }

// One project "api" with a Claude Code panel in its folder, listed to be
// woken at start; a private home where the pinned Claude Code, found as the
// user's own install, answers to its stand-in; the break's feed on a
// loopback site.
struct Setup {
    GitFixture git;
    QString api = git.createRepository(QStringLiteral("api"));
    QString support = git.path(QStringLiteral("support"));
    QString runtime = git.path(QStringLiteral("runtime"));
    ModelApiStandIn model;
    ShortVideoSite feed;
    std::unique_ptr<AgentHome> home;

    bool prepare()
    {
        if (!makePrivateFolder(runtime))
            return false;
        if (!model.listen() || !feed.start())
            return false;
        home = std::make_unique<AgentHome>(AgentID::claudeCode, model.baseUrl(), api);
        if (!home->isValid())
            return false;
        installAsUsersOwn(*home, AgentID::claudeCode, QStringLiteral("claude"));
        return writeWorkspaceToWake(git.root(), support, [&](WorkspaceController& controller) -> std::optional<QStringList> {
            const Space work = controller.addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
            const QString apiId = controller.addProject(api, work.id)->id;
            const PanelOpening opened = controller.openAgentPanel(apiId, AgentID::claudeCode);
            if (!opened || !*opened)
                return std::nullopt;
            controller.setActiveSpaceId(work.id);
            return QStringList{(*opened)->id};
        });
    }

    QProcessEnvironment environment() const { return agentsOnDisplayEnvironment(*home, support, runtime, feed); }

    bool asked(const QString& text) const { return standInWasAsked(model, text); }

    // The session's transcript: the one file that holds the user's text.
    QString transcript(const QString& userText) const
    {
        QDirIterator files(home->transcriptRoot(), {QStringLiteral("*.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!path.contains(QLatin1String("/subagents/")) && readFile(path).contains(userText.toUtf8()))
                return path;
        }
        return {};
    }

    // How far the application has read the transcript, by its index.
    qint64 readUpTo(const QString& transcript) const
    {
        const QString name = QFileInfo(transcript).fileName();
        return sqlValue(support + QStringLiteral("/index.sqlite3"),
                        QStringLiteral("SELECT max(offset) FROM file_offsets WHERE path LIKE '%/%1';").arg(name))
            .value_or(QString())
            .toLongLong();
    }
};

} // namespace

class AttentionOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void anApprovalNeedsYouUntilAnsweredAndABreakKeepsItsKeys()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            if (AgentHome::program(AgentID::claudeCode).isEmpty())
                QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("anApprovalNeedsYouUntilAnsweredAndABreakKeepsItsKeys"), &output, 240000,
                               QSize(1280, 800)),
                     output.right(6000).constData());
            return;
        }
        Setup setup;
        QVERIFY(setup.prepare());
        xdo::RunningApp app;
        QVERIFY(app.start(setup.environment()));
        const QString title = QStringLiteral("api \u2014 Orlo");
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(!(window = xdo::windowsNamed(title).value(0)).isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(RuntimeState::load(setup.support + QStringLiteral("/runtime.json")).panels.size(), 1, 30000);
        // Claude Code may first offer to decide about commands alone: the
        // user declines in its panel, so it goes on asking.
        const bool offered = QTest::qWaitFor(sidebarNeedsYou, 30000);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(xdo::clickAt(window, QPoint(780, 300)), 0);
        QTest::qWait(300);
        if (offered) {
            QCOMPARE(key({QStringLiteral("Escape")}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!sidebarNeedsYou(), 10000);
        }
        QTest::qWait(2000);

        // Asked to mark the repository, Claude Code asks before it runs touch.
        // The model's answer goes on after the call: Claude Code asks at
        // once, and writes the call's line only as the answer ends.
        const QByteArray later = "Checking it now.";
        setup.model.reply(Reply::toolCall(QStringLiteral("Bash"), {{"command", "touch checked.txt"}, {"description", "Mark it checked"}})
                              .heldAfterToolCalls(QString::fromUtf8(later)));
        setup.model.setFallback(Reply::message(QStringLiteral("Marked.")));
        QCOMPARE(type(QStringLiteral("Check the repository")), 0);
        QTest::qWait(500);
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(setup.asked(QStringLiteral("Check the repository")), patience);
        QVERIFY2(xdo::waitToSee(sidebarNeedsYou, patience), "the sidebar never listed the project as needing the user");
        xdo::snapshot(QStringLiteral("attention-1-asked"));

        // The question flagged, the answer ends: the call's line, dated
        // before the question showed, is written and read now.
        const QString transcript = setup.transcript(QStringLiteral("Check the repository"));
        QVERIFY2(!transcript.isEmpty(), qPrintable(setup.home->transcriptRoot()));
        QCOMPARE(setup.model.heldAnswers(), 1);
        QVERIFY2(!holdsToolCall(readFile(transcript)), "the call's line was written before the answer ended");
        setup.model.releaseHeldAnswers();
        qint64 end = -1;
        QVERIFY2(xdo::waitToSee(
                     [&] {
                         const QByteArray written = readFile(transcript);
                         const qsizetype at = written.indexOf(later);
                         const qsizetype lineEnd = at < 0 ? -1 : written.indexOf('\n', at);
                         end = lineEnd < 0 ? -1 : lineEnd + 1;
                         return end > 0 && holdsToolCall(written.left(end));
                     },
                     patience),
                 "Claude Code never wrote the call's line and the answer's end");
        QVERIFY2(xdo::waitToSee([&] { return setup.readUpTo(transcript) >= end; }, patience),
                 qPrintable(QStringLiteral("the application read %1 of the transcript's first %2 bytes")
                                .arg(setup.readUpTo(transcript))
                                .arg(end)));

        // For as long as the question shows, the project needs the user
        // (the list's row reads the session's flag alone).
        for (int look = 0; look < 12; ++look) {
            QTest::qWait(500);
            if (!sidebarNeedsYou()) {
                xdo::snapshot(QStringLiteral("attention-lost"));
                QFAIL(qPrintable(QStringLiteral("no longer needs you after %1 ms").arg((look + 1) * 500)));
            }
        }

        // A full break over the question: the arrows are the feed's, not
        // Claude Code's; Escape closes the break onto the question, its
        // answers as they were (the first one marked).
        // The column of the answers' marker (❯), below "Do you want to proceed?".
        const QRect answers(303, 562, 20, 140);
        const QImage asked = xdo::grabScreen();
        QCOMPARE(key({QStringLiteral("ctrl+shift+b")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!setup.feed.requestsFor("/shorts").isEmpty(), 20000);
        QTest::qWait(2000);
        xdo::snapshot(QStringLiteral("attention-2-break"));
        QCOMPARE(key({QStringLiteral("Down"), QStringLiteral("Down")}), 0);
        QTest::qWait(500);
        QCOMPARE(key({QStringLiteral("Escape")}), 0);
        QTest::qWait(2000);
        xdo::snapshot(QStringLiteral("attention-3-back"));
        const int before = markerLine(asked, answers);
        QVERIFY(before >= 0);
        QCOMPARE(markerLine(xdo::grabScreen(), answers), before);
        QVERIFY(sidebarNeedsYou());
        QVERIFY(!QFile::exists(setup.api + QStringLiteral("/checked.txt")));

        // Return gives the first answer: allowed once, the command runs and
        // nothing is kept as allowed for later.
        QCOMPARE(key({QStringLiteral("Return")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(setup.api + QStringLiteral("/checked.txt")), patience);
        const QByteArray kept = readFile(setup.api + QStringLiteral("/.claude/settings.local.json"));
        QVERIFY2(!kept.contains("touch"), kept.constData());
        QVERIFY(xdo::waitToSee([] { return !sidebarNeedsYou(); }, 15000));
        xdo::snapshot(QStringLiteral("attention-4-answered"));
    }
};

QTEST_MAIN(AttentionOnDisplayTest)
#include "tst_AttentionOnDisplay.moc"
