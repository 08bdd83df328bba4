/*
 * Checks how a sleeping panel is started again: which wake plan is chosen, which command-line
 * arguments the plan gives, in which space a past session is resumed, and which agent a transcript
 * path points to. Qt Test pairs each _data slot with the slot of the same name and runs that slot
 * once per row, so columns and QFETCH lines must agree in name and type. The three session ids are
 * shared by the planning and argument tests and tell apart a stored, a newly made and a discovered
 * session. All lookups that the planning needs are passed in as callbacks, which lets the test
 * count them.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Launch/PanelWakePlan.h"
#include "OrloShell/Launch/ResumeRouter.h"

#include <QTest>

using namespace orlo;

namespace {

const QString OLD = QStringLiteral("0e7b8f52-5d0f-4b7e-9d3a-2f1c6a1b9c01");
const QString NEW = QStringLiteral("7a1d2c3e-4f50-4617-8293-a4b5c6d7e8f9");
const QString FOUND = QStringLiteral("019c8a70-dda7-7f33-98ea-f30553347322");

Panel panel(PanelKind kind, std::optional<QString> sessionId)
{
    Panel p;
    p.id = "P";
    p.kind = kind;
    p.sessionId = std::move(sessionId);
    return p;
}

// A space without an identity id and one whose id is "home" both count as home in the routing
// rows, so the two forms are kept apart here.
Space space(const QString& id, std::optional<QString> identityId)
{
    Space s;
    s.id = id;
    s.identityId = std::move(identityId);
    return s;
}

} // namespace

class PanelWakePlanTest : public QObject {
    Q_OBJECT

private slots:
    void decides_data();
    void decides();
    void argumentsPerPlan();
    void overrideWords();
    void routes_data();
    void routes();
    void infersTheAgentFromTheTranscriptFolder_data();
    void infersTheAgentFromTheTranscriptFolder();
};

void PanelWakePlanTest::decides_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("codex");
    QTest::addColumn<QString>("stored"); // empty: none
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("discovered"); // empty: none
    QTest::addColumn<PanelWakePlan>("plan");
    // The exact number of discovery calls expected, so a row also fails when the right plan is
    // reached through a needless search.
    QTest::addColumn<int>("discoveries");

    // The stored session exists in this row and the next, so only the panel kind can lead to the
    // plain shell.
    QTest::newRow("shell panel") << int(PanelKind::shell) << false << OLD << QStringList{OLD} << QString() << PanelWakePlan::shellOnly() << 0;
    QTest::newRow("browser panel") << int(PanelKind::browser) << true << OLD << QStringList{OLD} << FOUND << PanelWakePlan::shellOnly() << 0;
    QTest::newRow("stored session exists") << int(PanelKind::agent) << false << OLD << QStringList{OLD} << QString()
                                           << PanelWakePlan::resume(OLD) << 0;
    // FOUND is on offer but must not be asked for: the new id comes from the last callback, which
    // returns NEW.
    QTest::newRow("Claude Code session gone: fresh id, no discovery")
        << int(PanelKind::agent) << false << OLD << QStringList{} << FOUND << PanelWakePlan::startFresh(NEW) << 0;
    // The stored OLD is not in the existing list, so discovery runs and its result is checked in
    // turn. That makes two existence checks, the most that decides() allows.
    QTest::newRow("Codex: discovered session exists") << int(PanelKind::agent) << true << OLD << QStringList{FOUND} << FOUND
                                                      << PanelWakePlan::resume(FOUND) << 1;
    // A discovered id is not taken on trust: it has to pass the existence check too, or the agent
    // starts without any id.
    QTest::newRow("Codex: discovered session does not exist")
        << int(PanelKind::agent) << true << QString() << QStringList{} << FOUND << PanelWakePlan::startFreshUnbound() << 1;
    QTest::newRow("Codex: nothing discovered") << int(PanelKind::agent) << true << OLD << QStringList{} << QString()
                                               << PanelWakePlan::startFreshUnbound() << 1;
}

void PanelWakePlanTest::decides()
{
    QFETCH(int, kind);
    QFETCH(bool, codex);
    QFETCH(QString, stored);
    QFETCH(QStringList, existing);
    QFETCH(QString, discovered);
    QFETCH(PanelWakePlan, plan);
    QFETCH(int, discoveries);

    int discoverCalls = 0;
    int existsCalls = 0;
    // Empty strings from the table become nullopt here, because "no stored session" and "nothing
    // discovered" are missing values and not empty ids.
    const auto decided = PanelWakePlan::make(
        panel(PanelKind(kind), stored.isEmpty() ? std::nullopt : std::optional(stored)),
        codex ? AgentRegistry::codex() : AgentRegistry::claudeCode(),
        [&](const QString& id) {
            ++existsCalls;
            return existing.contains(id);
        },
        [&]() -> std::optional<QString> {
            ++discoverCalls;
            return discovered.isEmpty() ? std::nullopt : std::optional(discovered);
        },
        [] { return NEW; });
    QCOMPARE(decided, plan);
    QCOMPARE(discoverCalls, discoveries);
    // One check for the stored id and one for the discovered id are enough; more would mean that
    // an id is looked up twice.
    QVERIFY(existsCalls <= 2);
}

void PanelWakePlanTest::argumentsPerPlan()
{
    const auto& claude = AgentRegistry::claudeCode();
    const auto& codex = AgentRegistry::codex();
    const AgentArgv::Grants none;

    // The "--" ends the options, so a prompt that begins with a dash is still read as text.
    QCOMPARE(PanelWakePlan::resume(OLD).args(claude, QString("go on"), none, std::nullopt, std::nullopt).value(),
             std::optional(QStringList{"--resume", OLD, "--", "go on"}));
    QCOMPARE(PanelWakePlan::startFresh(NEW).args(claude, std::nullopt, none, std::nullopt, std::nullopt).value(),
             std::optional(QStringList{"--session-id", NEW}));
    // A Codex fresh start drops the id.
    QCOMPARE(PanelWakePlan::startFresh(NEW).args(codex, std::nullopt, none, std::nullopt, std::nullopt).value(), std::optional(QStringList{}));
    // An empty list, not none.
    QCOMPARE(PanelWakePlan::startFreshUnbound().args(codex, QString("  "), none, std::nullopt, std::nullopt).value(),
             std::optional(QStringList{}));
    // Claude Code cannot start fresh without an id, so the unbound plan that is valid for Codex
    // gives an error here, carrying the empty id.
    QCOMPARE(PanelWakePlan::startFreshUnbound().args(claude, std::nullopt, none, std::nullopt, std::nullopt).error(),
             PanelLaunchError::invalidSessionId(""));
    // A plain shell yields success with no list at all, even when prompt, grants and the other
    // values are filled in. This differs from the empty list above, which still stands for an
    // agent started without arguments.
    QCOMPARE(PanelWakePlan::shellOnly().args(claude, QString("ignored"), AgentArgv::Grants{true, true, "s"}, QString("W"), QString("/o")).value(),
             std::nullopt);
    // A malformed id is refused before it can reach a command line.
    QCOMPARE(PanelWakePlan::resume("not-a-uuid").args(codex, std::nullopt, none, std::nullopt, std::nullopt).error(),
             PanelLaunchError::invalidSessionId("not-a-uuid"));
    // Both plans carry the same id, so the answer depends on the kind of plan alone.
    QVERIFY(PanelWakePlan::resume(OLD).isResume());
    QVERIFY(!PanelWakePlan::startFresh(OLD).isResume());
}

void PanelWakePlanTest::overrideWords()
{
    // Runs of blanks, tabs and line breaks count as one separator, and those at the ends leave no
    // empty words.
    QCOMPARE(PanelWakePlan::tokens(" a\tb\n\nc  "), (QStringList{"a", "b", "c"}));
    // An override wraps the agent when another program comes first and the agent's binary follows
    // as a word of its own. A lone path to the binary is a replacement and no wrapper.
    QVERIFY(PanelWakePlan::overrideWrapsAgentBinary("caffeinate -i claude", AgentRegistry::claudeCode()));
    QVERIFY(!PanelWakePlan::overrideWrapsAgentBinary("/usr/local/bin/claude", AgentRegistry::claudeCode()));
    QVERIFY(!PanelWakePlan::overrideWrapsAgentBinary("claude", AgentRegistry::codex()));
}

void PanelWakePlanTest::routes_data()
{
    // routes() builds its identities from the same root, so the directories in the rows match them
    // on whatever machine the test runs.
    const QString root = IdentityStore::defaultRoot();
    QTest::addColumn<QString>("sessionDir"); // empty: home
    QTest::addColumn<QString>("active"); // empty: none
    QTest::addColumn<bool>("codex");
    QTest::addColumn<ResumeRoute>("route");

    QTest::newRow("home session prefers the active home space") << QString() << "S3" << false << ResumeRoute::resumeInSpace("S3");
    // S2 belongs to WORK, so being active does not help it. The first home space in list order is
    // taken, which is S1 ahead of S3.
    QTest::newRow("home session without an active match") << QString() << "S2" << false << ResumeRoute::resumeInSpace("S1");
    // WORK is stored with root/work/claude-code, yet the session lies in root/work/codex: for
    // Codex the sibling folder inside the root identifies the identity.
    QTest::newRow("Codex session of an identity in the root") << root + "/work/codex" << QString() << true << ResumeRoute::resumeInSpace("S2");
    QTest::newRow("Claude Code session of an outside identity") << "/outside/claude" << "S1" << false << ResumeRoute::resumeInSpace("S5");
    // Only the agent differs in substance from the row above, which does find S5.
    QTest::newRow("Codex never matches an outside identity") << "/outside/claude" << QString() << true << ResumeRoute::transcriptOnly();
    // Directories are compared as text without tidying, so one extra slash is enough to lose the
    // match.
    QTest::newRow("trailing slash is another directory") << root + "/work/codex/" << QString() << true << ResumeRoute::transcriptOnly();
    QTest::newRow("unknown directory") << "/else" << QString() << false << ResumeRoute::transcriptOnly();
}

void PanelWakePlanTest::routes()
{
    QFETCH(QString, sessionDir);
    QFETCH(QString, active);
    QFETCH(bool, codex);
    QFETCH(ResumeRoute, route);

    const QString root = IdentityStore::defaultRoot();
    Workspace workspace;
    workspace.identities = {Identity{"WORK", "Work", root + "/work/claude-code"}, Identity{"OUT", "Out", QString("/outside/claude")}};
    // S4 names a removed identity: never chosen, even for home sessions.
    workspace.spaces = {space("S4", QString("REMOVED")), space("S1", std::nullopt), space("S2", QString("WORK")),
                        space("S3", QString("home")), space("S5", QString("OUT"))};
    const auto routed = ResumeRouter::route(sessionDir.isEmpty() ? std::nullopt : std::optional(sessionDir),
                                            active.isEmpty() ? std::nullopt : std::optional(active), workspace,
                                            codex ? AgentID::codex : AgentID::claudeCode);
    QCOMPARE(routed, route);
}

void PanelWakePlanTest::infersTheAgentFromTheTranscriptFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("codex");
    QTest::newRow("Codex rollout folder") << "/home/a/.codex/sessions/rollout.jsonl" << true;
    QTest::newRow("Claude Code project") << "/home/a/.claude/projects/-home-a-shop/x.jsonl" << false;
    // The folder name is matched with its case, and a path that gives no sign of Codex falls back
    // to Claude Code.
    QTest::newRow("capitalised") << "/home/a/Sessions/x" << false;
    QTest::newRow("no folder") << "x" << false;
}

void PanelWakePlanTest::infersTheAgentFromTheTranscriptFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, codex);
    QCOMPARE(AgentForSession::infer(path), codex ? AgentID::codex : AgentID::claudeCode);
}

// The guiless main creates a core application only, so the test needs no display. The .moc include
// below is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(PanelWakePlanTest)
#include "tst_PanelWakePlan.moc"
