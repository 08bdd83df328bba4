// The real agents in Orlo's panels on the model stand-in, with the same agent
// run by the user outside Orlo in a panel's folder (in a terminal of its own,
// out of Orlo's process tree): a panel quiet long enough for its session to
// have ended keeps that session, its binding, its saved resume and its note,
// never the newer one from outside; a new conversation begun in the panel
// still moves it. A note the outside run writes while a panel without a
// session closes in that folder is not taken as the panel's.

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/SessionListRefresh.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Probes/SessionWriters.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Support/RealAgentEnvironment.h"
#include "Support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;
using Coordinator = HandoffCloseCoordinator;

Q_DECLARE_METATYPE(orlo::AgentID)

namespace {

// The agent filing its note through Orlo's tool, as each agent calls it.
QList<Reply> noteReplies(AgentID agent, const QJsonObject& input)
{
    if (agent == AgentID::codex)
        return {Reply::mcpToolCall(AgentID::codex, QStringLiteral("orlo-panels"), QStringLiteral("memory_capture"), input),
                Reply::message("Filed.")};
    return capture(input, "Filed.");
}

// A turn that asks before it runs a tool, then ends.
QList<Reply> askingReplies(AgentID agent)
{
    if (agent == AgentID::codex)
        return {Reply::mcpToolCall(AgentID::codex, QStringLiteral("orlo-panels"), QStringLiteral("panel_list"), {}),
                Reply::message("A fresh start.")};
    return {Reply::toolCall("Bash", {{"command", "echo again > again.txt"}, {"description", "Start again"}}),
            Reply::message("A fresh start.")};
}

// A terminal of the user's outside Orlo: a tmux server of the test's own,
// which leaves the test's process tree as a terminal emulator's shell would
// be outside Orlo's.
struct OutsideTerminal {
    QString socket = QStringLiteral("orlo-outside-%1").arg(QCoreApplication::applicationPid());
    QMap<QString, QString> environment;
    bool started = false;

    bool run(const QStringList& arguments, QByteArray* output = nullptr) const
    {
        QProcess process;
        QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            inherited.insert(it.key(), it.value());
        process.setProcessEnvironment(inherited);
        process.start(QStringLiteral("tmux"),
                      QStringList{QStringLiteral("-L"), socket, QStringLiteral("-f"), QStringLiteral("/dev/null")} + arguments);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
            return false;
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitCode() == 0;
    }

    bool start(const QString& folder, const QStringList& command)
    {
        started = run(QStringList{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-x"),
                                  QStringLiteral("120"), QStringLiteral("-y"), QStringLiteral("40"), QStringLiteral("-c"),
                                  folder}
                      + command);
        return started;
    }

    QString screen() const
    {
        QByteArray text;
        run({QStringLiteral("capture-pane"), QStringLiteral("-p")}, &text);
        return QString::fromUtf8(text);
    }

    // Ends the terminal and waits for every process it ran to be gone.
    bool stop()
    {
        if (!started)
            return true;
        QByteArray listed;
        run({QStringLiteral("list-panes"), QStringLiteral("-a"), QStringLiteral("-F"), QStringLiteral("#{pane_pid}")}, &listed);
        QSet<qint32> processes;
        for (const QByteArray& pid : listed.trimmed().split('\n'))
            if (pid.toInt() > 0)
                processes += SessionWriters::tree(pid.toInt());
        run({QStringLiteral("kill-server")});
        started = false;
        return QTest::qWaitFor(
            [&] {
                for (qint32 pid : std::as_const(processes))
                    if (QFile::exists(QStringLiteral("/proc/%1").arg(pid)))
                        return false;
                return true;
            },
            30000);
    }

    ~OutsideTerminal() { stop(); }
};

} // namespace

class OutsideRunInThePanelFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (AgentID agent : {AgentID::claudeCode, AgentID::codex})
            QVERIFY2(!AgentHome::program(agent).isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("tmux")).isEmpty(), "tmux is not installed");
    }

    void thePanelKeepsItsOwnSession_data()
    {
        QTest::addColumn<AgentID>("agent");
        // What begins a new conversation in the agent.
        QTest::addColumn<QString>("anew");
        QTest::newRow("Claude Code") << AgentID::claudeCode << QStringLiteral("/clear");
        QTest::newRow("Codex") << AgentID::codex << QStringLiteral("/new");
    }
    void thePanelKeepsItsOwnSession()
    {
        QFETCH(AgentID, agent);
        QFETCH(QString, anew);
        RealAgentEnvironment setup;
        QVERIFY(setup.start(agent));
        setup.model.reply(Reply::message("Hello."));
        const Panel opened = setup.open("Say hello");
        QVERIFY2(setup.model.waitForConversationRequests(1, patience), setup.describe(opened.id).constData());
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        const auto boundOf = [&] { return setup.workspace()->panel(opened.id)->sessionId.value_or(QString()); };
        const auto recordOf = [&](const QString& id) -> std::optional<SessionRecord> {
            for (const SessionRecord& record : setup.environment->sessionList()->sessions())
                if (record.id == id)
                    return record;
            return std::nullopt;
        };
        QString own;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.environment->refreshSessions(false);
                         setup.tick();
                         own = boundOf();
                         return !own.isEmpty() && recordOf(own);
                     },
                     patience),
                 setup.describe(opened.id).constData());

        // The user's own run of the agent, outside Orlo, in the folder, at
        // work.
        OutsideTerminal outside;
        outside.environment = setup.agentHome->environment();
        // Its turn goes on (the model has yet to answer): its session is live.
        setup.model.reply(Reply::message("Hello from outside.").after(10 * 60 * 1000));
        QVERIFY(outside.start(setup.agentHome->projectDir(),
                              {AgentHome::program(agent), QStringLiteral("Say hello from outside")}));
        QString theirs;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.environment->refreshSessions(false);
                         setup.tick();
                         for (const SessionRecord& record : setup.environment->sessionList()->sessions())
                             if (record.id != own && record.lastActivityAt > recordOf(own)->lastActivityAt)
                                 theirs = record.id;
                         return !theirs.isEmpty() && setup.model.conversationRequests().size() >= 2;
                     },
                     patience),
                 qPrintable(setup.describe(opened.id) + "\noutside:\n" + outside.screen()));

        // Two minutes on by the environment's clock: the panel's session has
        // ended, the one from outside is live and newer, and the panel keeps
        // its own.
        const auto quietFor = [&](const QString& id) {
            *setup.clockAhead = QDateTime::currentDateTimeUtc().msecsTo(recordOf(id)->lastActivityAt.addSecs(121));
            setup.environment->refreshSessions(false);
        };
        quietFor(own);
        QVERIFY2(!recordOf(own)->isLive && recordOf(theirs) && recordOf(theirs)->isLive,
                 qPrintable(QStringLiteral("now %1; own (live %2) last at %3, the outside run's (live %4) at %5")
                                .arg(QDateTime::currentDateTimeUtc().addMSecs(*setup.clockAhead).toString(Qt::ISODateWithMs))
                                .arg(recordOf(own) && recordOf(own)->isLive)
                                .arg(recordOf(own) ? recordOf(own)->lastActivityAt.toString(Qt::ISODateWithMs) : "-")
                                .arg(recordOf(theirs) && recordOf(theirs)->isLive)
                                .arg(recordOf(theirs) ? recordOf(theirs)->lastActivityAt.toString(Qt::ISODateWithMs) : "-")));
        // Refreshed and ticked for a few seconds, long past the outside
        // session's first reading.
        QElapsedTimer watched;
        watched.start();
        QString bound = own;
        QVERIFY(QTest::qWaitFor(
            [&] {
                quietFor(own);
                setup.tick();
                bound = boundOf();
                return bound != own || watched.elapsed() > 3000;
            },
            patience));
        QVERIFY2(bound == own, qPrintable(QStringLiteral("bound to %1; own %2, outside %3").arg(bound, own, theirs)));
        // What the next start resumes.
        setup.workspace()->saveNow();
        const auto saved = WorkspaceStore::decode(readFile(setup.git.path("support") + "/workspace.json"));
        const Workspace* document = std::get_if<Workspace>(&saved);
        QVERIFY(document);
        std::optional<QString> savedSession;
        forEachPanel(*document, [&](const Project&, const Panel& listed) {
            if (listed.id == opened.id)
                savedSession = listed.sessionId;
        });
        QCOMPARE(savedSession, std::optional(own));

        // A new conversation begun in the panel moves it, the outside run
        // still at work in the folder. (Codex first asks where the new
        // conversation runs: where it is, the option chosen already.)
        TerminalPanelController* terminal = setup.workspace()->controller(opened.id);
        terminal->sendMessage(anew);
        terminal->sendSubmit();
        const QString where = QStringLiteral("Where should the new conversation run?");
        bool answered = false;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         const QString shown = setup.screen(opened.id);
                         if (shown.contains(where) && !answered) {
                             terminal->sendSubmit();
                             answered = true;
                         }
                         return !shown.contains(QStringLiteral("Say hello")) && !shown.contains(where);
                     },
                     patience),
                 setup.describe(opened.id).constData());
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        // Its first turn waits on an approval: the new session is live.
        setup.model.reply(askingReplies(agent));
        terminal->sendMessage(QStringLiteral("Start again"));
        terminal->sendSubmit();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         quietFor(own);
                         setup.tick();
                         return boundOf() != own && setup.workspace()->showingPrompt(opened.id).has_value();
                     },
                     patience),
                 qPrintable(QStringLiteral("bound to %1; own %2, outside %3\n").arg(boundOf(), own, theirs)
                            + setup.describe(opened.id)));
        QVERIFY(setup.approve(opened.id));
        const QString fresh = boundOf();
        QVERIFY2(fresh != theirs, qPrintable(QStringLiteral("took the outside run's %1").arg(theirs)));

        // Its note at closing goes to its own session.
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        setup.model.reply(noteReplies(agent, {{"title", "Started again"}, {"next", "carry on"}}));
        setup.close().closeAskingForHandoff(*setup.workspace()->panel(opened.id), *setup.workspace(), nullptr);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.tick();
                         return setup.close().sealing(opened.id).has_value();
                     },
                     patience),
                 setup.describe(opened.id).constData());
        QCOMPARE(setup.close().sealing(opened.id)->kept, Coordinator::Kept(Coordinator::Saved{"Started again", "carry on"}));
        const auto card = setup.environment->memoryCards()->latestCard(fresh);
        QVERIFY2(card && *card, qPrintable(QStringLiteral("no note for the panel's session %1").arg(fresh)));
        const auto outsideCard = setup.environment->memoryCards()->latestCard(theirs);
        QVERIFY2(outsideCard && !*outsideCard, "a note was filed for the outside run's session");
        QVERIFY2(outside.stop(), "the outside run did not end");
    }

    // A panel closing asks its agent for a note; a note from the user's own
    // run outside Orlo in the panel's folder, in a session that run began,
    // is not the panel's. The panel's agent is launched through the space's
    // override, so its session is found rather than chosen by Orlo, and a
    // note is matched to it by folder.
    void anOutsideNoteIsNotThePanels()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start(AgentID::claudeCode));
        const Panel opened = setup.open(std::nullopt, AgentHome::program(AgentID::claudeCode));
        QVERIFY2(setup.atRest(opened.id), setup.describe(opened.id).constData());
        QVERIFY2(!setup.workspace()->panel(opened.id)->sessionId,
                 qPrintable("the panel has a session before its first turn: " + *setup.workspace()->panel(opened.id)->sessionId));

        // The close waits for the panel's note: with no tick the request is
        // not typed yet, and the panel's agent begins no session of its own.
        setup.close().closeAskingForHandoff(*setup.workspace()->panel(opened.id), *setup.workspace(), nullptr);
        QVERIFY(setup.close().isWaiting(opened.id));

        // The user's own run in the folder answers with a note.
        OutsideTerminal outside;
        outside.environment = setup.agentHome->environment();
        setup.model.reply(Reply::message(QStringLiteral("```orlo-handoff\nobjective: outside work\nstatus: outside half done\n"
                                                        "next: finish outside.txt\n```")));
        QVERIFY(outside.start(setup.agentHome->projectDir(),
                              {AgentHome::program(AgentID::claudeCode), QStringLiteral("Say hello from outside")}));
        // Its note is filed for its own session, and the close has heard of it.
        QString theirs;
        QString seen;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         setup.environment->refreshSessions(false);
                         seen.clear();
                         for (const SessionRecord& record : setup.environment->sessionList()->sessions())
                             seen += " session " + record.id;
                         const auto cards = setup.environment->memoryCards()->latestCards();
                         if (cards)
                             for (const MemoryCardRecord& card : *cards) {
                                 seen += " card " + card.sessionId + ":" + card.status.value_or("-");
                                 if (card.status == QStringLiteral("outside half done"))
                                     theirs = card.sessionId;
                             }
                         return !theirs.isEmpty();
                     },
                     patience),
                 qPrintable(seen + "\n" + setup.describe(opened.id) + "\noutside:\n" + outside.screen()));
        QCoreApplication::processEvents();

        QVERIFY2(!setup.close().sealing(opened.id),
                 qPrintable(QStringLiteral("the panel's close took the outside run's note (session %1)").arg(theirs)));
        const std::optional<Coordinator::Pending> pending = setup.close().pending(opened.id);
        QVERIFY2(pending && !pending->sessionId,
                 qPrintable(QStringLiteral("the close waits for %1").arg(pending ? pending->sessionId.value_or("-") : "nothing")));
        QCOMPARE(setup.workspace()->panel(opened.id)->sessionId, std::nullopt);
        QVERIFY2(outside.stop(), "the outside run did not end");
    }
};

QTEST_MAIN(OutsideRunInThePanelFolderTest)
#include "tst_OutsideRunInThePanelFolder.moc"
