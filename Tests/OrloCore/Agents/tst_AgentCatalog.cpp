/*
 * Checks the fixed facts held about the agents, model backends and wrappers: their raw names,
 * capability bits, descriptors, screen patterns and install hints. Most checks are table-driven:
 * Qt Test calls a slot ending in _data to fill a table, then runs the slot of the same name once
 * per row. The class has no fields, so no test depends on another having run. Expected values are
 * mostly written out as literals, so a change in the registry shows up here as a failed
 * comparison. What comes from outside is the user's home directory and the recorded screens read
 * from the fixtures.
 */
#include "OrloCore/Agents/AgentCapabilities.h"
#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/AgentInstallHint.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/AuthFailureScreen.h"
#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloCore/Agents/BackendDescriptor.h"
#include "OrloCore/Agents/BackendID.h"
#include "OrloCore/Agents/WrapperID.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace orlo;

using Signal = AgentSignalMap::EventSignal;
// Table cells travel through Qt's meta-type system, so addColumn and QFETCH need these types to be
// known to it. The macro has to stand at namespace scope, ahead of the class that uses the types.
Q_DECLARE_METATYPE(std::optional<AgentID>)
Q_DECLARE_METATYPE(std::optional<WrapperID>)
Q_DECLARE_METATYPE(std::optional<Signal>)
Q_DECLARE_METATYPE(AgentID)
Q_DECLARE_METATYPE(BackendID)
Q_DECLARE_METATYPE(std::optional<QString>)

class AgentCatalogTest : public QObject {
    Q_OBJECT

private slots:
    void agentIdFromRawValue_data()
    {
        // The type given here has to be the exact type of the cell streamed in below and of the
        // QFETCH in the test. Qt Test checks both while running, not while compiling. A string
        // literal is accepted for a QString column.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<AgentID>>("expected");
        QTest::newRow("claude-code") << "claude-code" << std::optional(AgentID::claudeCode);
        QTest::newRow("codex") << "codex" << std::optional(AgentID::codex);
        // Matching is exact: another case, the binary name, the enumerator's spelling, a leading
        // space and an empty string each give an empty optional, with no trimming or case folding
        // on the way.
        QTest::newRow("capitalised") << "Claude-Code" << std::optional<AgentID>();
        QTest::newRow("upper case") << "CLAUDE-CODE" << std::optional<AgentID>();
        // The ID and the binary have different names: the binary is claude, as the install path
        // checked in fallbackPathsAreAbsolute shows, while the raw ID is claude-code.
        QTest::newRow("binary name") << "claude" << std::optional<AgentID>();
        QTest::newRow("case name") << "claudeCode" << std::optional<AgentID>();
        QTest::newRow("padded") << " codex" << std::optional<AgentID>();
        QTest::newRow("empty") << "" << std::optional<AgentID>();
    }
    void agentIdFromRawValue()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<AgentID>, expected);
        QCOMPARE(agentIDFromRawValue(raw), expected);
        // Only the accepted rows can go the other way. Writing the ID back must give the very text
        // that was read, so the two functions have to change together.
        if (expected)
            QCOMPARE(rawValue(*expected), raw);
    }

    void agentIdsListClaudeCodeFirst()
    {
        // A list comparison covers the order too, and registryListsBothAgents expects the registry
        // to keep the same one. A new agent has to be added in both places.
        QCOMPARE(allAgentIDs(), (QList<AgentID>{AgentID::claudeCode, AgentID::codex}));
        // Three entries with codex given twice leave two, which holds only if the hash and the
        // equality of AgentID agree.
        QCOMPARE((QSet<AgentID>{AgentID::codex, AgentID::claudeCode, AgentID::codex}).size(), 2);
    }

    void capabilityMembership_data()
    {
        // The cells must be qint64 exactly, the type of rawValue. A bare 3775 would be an int and
        // Qt Test would stop on the type mismatch, hence the casts in the rows.
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<qint64>("member");
        QTest::addColumn<bool>("contains");
        QTest::newRow("codex has headless runs") << qint64(3775) << AgentCapabilities::headlessRun.rawValue << true;
        QTest::newRow("codex has the skill library") << qint64(3775) << AgentCapabilities::skillLibrary.rawValue << true;
        // 3775 is 4095 - 320, and 320 is 256 + 64: the two bits missing from the Codex set are the
        // ones for migration and provenance.
        QTest::newRow("codex lacks migration") << qint64(3775) << AgentCapabilities::transcriptMigration.rawValue << false;
        QTest::newRow("codex lacks provenance") << qint64(3775) << AgentCapabilities::subagentProvenance.rawValue << false;
        QTest::newRow("claude has codex's set") << qint64(4095) << AgentCapabilities::codexToday.rawValue << true;
        // 4095 - 1 is 4094, which clears only bit 0. The Codex set 3775 is odd and so needs that
        // bit. Sharing the other nine bits is not enough: contains means every bit of the member,
        // not some of them.
        QTest::newRow("a multi-bit member needs every bit") << qint64(4095 - 1) << AgentCapabilities::codexToday.rawValue << false;
        QTest::newRow("empty member is always there") << qint64(0) << qint64(0) << true;
        // Shifting binds tighter than the bitwise or, so the set holds bits 62 and 0. Bits that no
        // option names count like the named ones and must not be masked off.
        QTest::newRow("unnamed high bit") << (qint64(1) << 62 | 1) << (qint64(1) << 62) << true;
        // The lowest qint64 has just the sign bit set. A membership test written as "the common
        // bits are greater than zero" would get a negative number here and wrongly answer false.
        QTest::newRow("sign bit") << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::min() << true;
    }
    void capabilityMembership()
    {
        QFETCH(qint64, raw);
        QFETCH(qint64, member);
        QFETCH(bool, contains);
        QCOMPARE(AgentCapabilities(raw).contains(AgentCapabilities(member)), contains);
    }

    void capabilitySetOperations()
    {
        // Twelve options joined into one set. Their union is 4095, or 2^12 - 1, so together they
        // fill the low twelve bits without a gap. An option added to claudeCodeToday has to be
        // added here too, and the 4095 below adjusted.
        const AgentCapabilities all{AgentCapabilities::searchableHistory, AgentCapabilities::transcriptViewer,
                                    AgentCapabilities::typedActivityBadges, AgentCapabilities::attentionStates,
                                    AgentCapabilities::perIdentityAccounts, AgentCapabilities::usageMeters,
                                    AgentCapabilities::subagentProvenance, AgentCapabilities::reviewSurface,
                                    AgentCapabilities::transcriptMigration, AgentCapabilities::skillLibrary,
                                    AgentCapabilities::headlessRun, AgentCapabilities::pluginSkills};
        QCOMPARE(all, AgentCapabilities::claudeCodeToday);
        QCOMPARE(all.rawValue, qint64(4095));
        // The minus is set difference, not arithmetic on the raw values: it keeps the bits of the
        // left side that the right side lacks.
        QCOMPARE(AgentCapabilities::claudeCodeToday - AgentCapabilities::codexToday,
                 (AgentCapabilities{AgentCapabilities::subagentProvenance, AgentCapabilities::transcriptMigration}));
        QVERIFY(AgentCapabilities::codexToday.isSubset(AgentCapabilities::claudeCodeToday));
        QVERIFY(AgentCapabilities::claudeCodeToday.isSuperset(AgentCapabilities::codexToday));
        // The one-way check matters: isSuperset would also pass the two lines above if it answered
        // true for every pair.
        QVERIFY(!AgentCapabilities::codexToday.isSuperset(AgentCapabilities::claudeCodeToday));
        QVERIFY(AgentCapabilities::headlessRun.isDisjoint(AgentCapabilities::skillLibrary));
        // Since the Codex set lies wholly inside the other, the symmetric difference equals the
        // plain difference: 4095 ^ 3775 = 320.
        QCOMPARE((AgentCapabilities::codexToday ^ AgentCapabilities::claudeCodeToday).rawValue, qint64(64 + 256));
        QVERIFY((AgentCapabilities::headlessRun & AgentCapabilities::skillLibrary).isEmpty());

        // Bits without a name survive every operation that does not remove them.
        const qint64 unnamed = qint64(1) << 40;
        // Starts with one unnamed bit and one named bit, then goes through insert, remove and
        // update in turn. The calls build on each other, so their order is part of the test.
        AgentCapabilities set(unnamed | AgentCapabilities::usageMeters.rawValue);
        // insert returns whether the member was new, together with the member. The second call
        // finds it there and returns false, leaving the set as it was.
        QCOMPARE(set.insert(AgentCapabilities::headlessRun), std::make_pair(true, AgentCapabilities::headlessRun));
        QCOMPARE(set.insert(AgentCapabilities::headlessRun), std::make_pair(false, AgentCapabilities::headlessRun));
        // remove returns what it took out, or an empty optional when nothing of the member was
        // there, as on the second call.
        QCOMPARE(set.remove(AgentCapabilities::usageMeters), std::optional(AgentCapabilities::usageMeters));
        QCOMPARE(set.remove(AgentCapabilities::usageMeters), std::optional<AgentCapabilities>());
        // update reports the reverse of what one might expect: empty when the member was newly
        // added, and the member itself when it was there already.
        QCOMPARE(set.update(AgentCapabilities::pluginSkills), std::optional<AgentCapabilities>());
        QCOMPARE(set.update(AgentCapabilities::pluginSkills), std::optional(AgentCapabilities::pluginSkills));
        // After the six calls, usageMeters is gone, headlessRun and pluginSkills are in once each
        // despite being added twice, and bit 40 has stayed throughout.
        QCOMPARE(set.rawValue, unnamed | AgentCapabilities::headlessRun.rawValue | AgentCapabilities::pluginSkills.rawValue);
        // Removing a member of several bits reports only the bits that were there.
        QCOMPARE(set.remove(AgentCapabilities(unnamed | AgentCapabilities::usageMeters.rawValue)), std::optional(AgentCapabilities(unnamed)));
    }

    void descriptorEqualityIsFieldByField()
    {
        AgentDescriptor reordered = AgentRegistry::claudeCode();
        QCOMPARE(reordered, AgentRegistry::claudeCode());
        // The check needs at least two fallback paths, and the first two must differ. The swap
        // works on a local copy and leaves the registry's descriptor alone. Order counts because
        // the paths are a list of places to try in turn.
        std::swap(reordered.fallbackInstallPaths[0], reordered.fallbackInstallPaths[1]);
        QVERIFY(reordered != AgentRegistry::claudeCode());

        // The counterpart to the path list: these fields are sets, so two maps filled in a
        // different order must compare equal.
        AgentSignalMap first;
        first.completedTypes = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        first.noInputNeededModes = {QStringLiteral("x"), QStringLiteral("y")};
        AgentSignalMap second;
        second.completedTypes.insert(QStringLiteral("c"));
        second.completedTypes.insert(QStringLiteral("a"));
        second.completedTypes.insert(QStringLiteral("b"));
        second.noInputNeededModes = {QStringLiteral("y"), QStringLiteral("x")};
        QCOMPARE(first, second);

        // A choice compares its case first, then its values.
        QVERIFY(ResumeArgument::flag(QStringLiteral("resume")) != ResumeArgument::subcommand(QStringLiteral("resume")));
        // Both sides carry the same argument list and differ only in how the prompt reaches the
        // agent. Comparing the values alone would call them equal.
        QVERIFY(HeadlessInvocation::stdinPrompt({QStringLiteral("-p")}) != HeadlessInvocation::positional({QStringLiteral("-p")}));
        QVERIFY(SessionBinding::orloChosen(QStringLiteral("--session-id")) != SessionBinding::orloChosen(QStringLiteral("--session")));
    }

    // The outer list means "any group" and the inner list means "all texts of the group". A screen
    // matches once one group has every one of its texts somewhere on it.
    void screenPatterns_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QList<QStringList>>("patterns");
        QTest::addColumn<bool>("shows");
        const QString screen = QStringLiteral("Do you want to proceed?\n❯ 1. Yes\n  2. No");
        QTest::newRow("no groups") << screen << QList<QStringList>{} << false;
        // An empty group asks for nothing, so a plain "all texts found" would be true for it and
        // every screen would match. It has to be treated as no match, while still letting a later
        // group decide, as in the fourth row.
        QTest::newRow("one empty group") << screen << QList<QStringList>{{}} << false;
        QTest::newRow("empty groups only") << screen << QList<QStringList>{{}, {}} << false;
        QTest::newRow("empty group, then a match") << screen << QList<QStringList>{{}, {"1. Yes"}} << true;
        // The texts are searched for in the whole screen, not line by line, and in any order: "2.
        // No" stands on the last line and "Do you want to" on the first.
        QTest::newRow("texts on different lines") << screen << QList<QStringList>{{"2. No", "Do you want to"}} << true;
        QTest::newRow("one text missing") << screen << QList<QStringList>{{"Do you want to", "3. Maybe"}} << false;
        QTest::newRow("case-sensitive") << screen << QList<QStringList>{{"do you want to"}} << false;
        QTest::newRow("second group matches") << screen << QList<QStringList>{{"absent"}, {"Yes"}} << true;
        QTest::newRow("empty screen") << QString() << QList<QStringList>{{"Yes"}} << false;
    }
    void screenPatterns()
    {
        QFETCH(QString, screen);
        QFETCH(QList<QStringList>, patterns);
        QFETCH(bool, shows);
        QCOMPARE(AgentSignalMap::screenShows(screen, patterns), shows);
    }

    void eventSignals_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<QString>("type");
        QTest::addColumn<std::optional<QString>>("tool");
        QTest::addColumn<bool>("sideChain");
        QTest::addColumn<std::optional<Signal>>("expected");
        // The empty cells need their full type. A bare std::nullopt has a type of its own and
        // would not fit the column.
        const auto none = std::optional<QString>();
        const auto nothing = std::optional<Signal>();
        QTest::newRow("question tool") << AgentID::claudeCode << "assistant:tool_use" << std::optional<QString>("AskUserQuestion") << false << std::optional(Signal::needsInput);
        // For a tool call the tool's name decides: the question tool waits for the user, while
        // another tool such as Bash shows that the agent is working again.
        QTest::newRow("other tool resumes") << AgentID::claudeCode << "assistant:tool_use" << std::optional<QString>("Bash") << false << std::optional(Signal::resumed);
        QTest::newRow("side-chain tool") << AgentID::claudeCode << "assistant:tool_use" << std::optional<QString>("AskUserQuestion") << true << nothing;
        // The side-chain flag silences tool calls but not the end of a turn, so the type has to be
        // looked at before an event is dropped for being on a side chain.
        QTest::newRow("side-chain end of turn") << AgentID::claudeCode << "assistant:end_turn" << std::optional<QString>("Bash") << true << std::optional(Signal::completed);
        QTest::newRow("asking mode") << AgentID::claudeCode << "permission-mode:default" << none << false << std::optional(Signal::needsInput);
        QTest::newRow("plan mode") << AgentID::claudeCode << "permission-mode:plan" << none << false << std::optional(Signal::needsInput);
        // Modes that let the agent go on without asking give no signal at all, not a "resumed".
        // The default and plan modes above do ask, and so need input.
        QTest::newRow("auto mode") << AgentID::claudeCode << "permission-mode:auto" << none << false << nothing;
        QTest::newRow("bypass mode") << AgentID::claudeCode << "permission-mode:bypassPermissions" << none << false << nothing;
        QTest::newRow("end of turn") << AgentID::claudeCode << "assistant:end_turn" << none << false << std::optional(Signal::completed);
        QTest::newRow("error") << AgentID::claudeCode << "assistant:error" << none << false << std::optional(Signal::errored);
        QTest::newRow("other type") << AgentID::claudeCode << "user" << none << false << nothing;
        QTest::newRow("codex escalation") << AgentID::codex << "escalation_exec" << none << false << std::optional(Signal::needsInput);
        // Escalations are matched by prefix, so the prefix with nothing after it counts as well as
        // escalation_exec.
        QTest::newRow("codex bare prefix") << AgentID::codex << "escalation_" << none << false << std::optional(Signal::needsInput);
        QTest::newRow("codex complete") << AgentID::codex << "task_complete" << none << false << std::optional(Signal::completed);
        QTest::newRow("codex aborted") << AgentID::codex << "turn_aborted" << none << false << std::optional(Signal::errored);
        // Each agent's map knows only its own event types. The text that completes a turn for one
        // agent means nothing to the other.
        QTest::newRow("claude type to codex") << AgentID::codex << "assistant:end_turn" << none << false << nothing;
    }
    void eventSignals()
    {
        QFETCH(AgentID, agent);
        QFETCH(QString, type);
        QFETCH(std::optional<QString>, tool);
        QFETCH(bool, sideChain);
        QFETCH(std::optional<Signal>, expected);
        QCOMPARE(AgentRegistry::descriptor(agent).signalMap.signal(type, tool, sideChain), expected);
    }

    void registryListsBothAgents()
    {
        const QList<AgentDescriptor>& all = AgentRegistry::all();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].id, AgentID::claudeCode);
        QCOMPARE(all[1].id, AgentID::codex);
        // Looking up by ID has to give the entry for that ID, whatever its place in the list. The
        // loop takes in agents added to allAgentIDs later.
        for (AgentID id : allAgentIDs())
            QCOMPARE(AgentRegistry::descriptor(id).id, id);
        QCOMPARE(AgentRegistry::descriptor(AgentID::codex), AgentRegistry::codex());
    }

    void registryBindingsAndHeadlessRuns()
    {
        const AgentDescriptor claude = AgentRegistry::claudeCode();
        const AgentDescriptor codex = AgentRegistry::codex();
        QVERIFY(codex.sessionBinding.isDiscovered());
        // QVERIFY leaves the test when it fails, so the dereference on the next line is reached
        // only when the choice really holds a value. The same holds for the two write grants
        // below.
        QVERIFY(claude.sessionBinding.asOrloChosen());
        QCOMPARE(claude.sessionBinding.asOrloChosen()->flag, QStringLiteral("--session-id"));
        QCOMPARE(claude.resumeArgument, ResumeArgument::flag(QStringLiteral("--resume")));
        QCOMPARE(codex.resumeArgument, ResumeArgument::subcommand(QStringLiteral("resume")));
        QCOMPARE(claude.headlessInvocation, HeadlessInvocation::stdinPrompt({QStringLiteral("-p")}));
        QCOMPARE(codex.headlessInvocation, HeadlessInvocation::positional({QStringLiteral("exec")}));
        QVERIFY(claude.headlessReceipt.isStdout());
        QCOMPARE(codex.headlessReceipt, HeadlessReceipt::lastMessageFile(QStringLiteral("-o")));
        // An empty argument, not a missing one.
        QCOMPARE(claude.headlessToolFreeArguments, (QStringList{QStringLiteral("--tools"), QString()}));
        // A Codex review writes its findings and nothing else: a permission
        // profile that reads everything and writes the hand-off folder (a TOML
        // string, quotes escaped).
        QVERIFY(codex.headlessWriteGrant);
        // Three pairs of -c and a setting: the first selects the profile by name, the second bases
        // it on read-only access, the third adds the one writable folder. All three must use the
        // same profile name. The path holds a quote on purpose: unescaped, it would end the TOML
        // string after /work/o.
        QCOMPARE(codex.headlessWriteGrant->arguments(QStringLiteral("/work/o\"ut")),
                 (QStringList{"-c", "default_permissions=\"orlo_reviewer\"", "-c",
                              "permissions.orlo_reviewer.extends=\":read-only\"", "-c",
                              "permissions.orlo_reviewer.filesystem={\"/work/o\\\"ut\"=\"write\"}"}));
        QVERIFY(claude.headlessWriteGrant);
        QCOMPARE(claude.headlessWriteGrant->arguments(QStringLiteral("/work/out")),
                 (QStringList{"--add-dir", "/work/out", "--allowedTools", "Edit(//work/out/**)"}));
        // Written as numbers, not as claudeCodeToday and codexToday, so that a change in the value
        // of those constants is noticed here too.
        QCOMPARE(claude.capabilities.rawValue, qint64(4095));
        QCOMPARE(codex.capabilities.rawValue, qint64(3775));
        QCOMPARE(claude.configDirEnvVar, std::optional<QString>("CLAUDE_CONFIG_DIR"));
        QCOMPARE(codex.configDirEnvVar, std::optional<QString>("CODEX_HOME"));
        QVERIFY(codex.sessionMarkersToStrip.isEmpty());
        QVERIFY(claude.signalMap.modeRepeatsAtEveryPrompt);
        // The permission-mode handling belongs to Claude Code alone: for Codex the flag is off and
        // the set of modes is empty.
        QVERIFY(!codex.signalMap.modeRepeatsAtEveryPrompt);
        QVERIFY(codex.signalMap.noInputNeededModes.isEmpty());
    }

    void fallbackPathsAreAbsolute()
    {
        // The home directory may end in a slash, or be just "/". Without the trimming, "/" +
        // "/.local/bin/claude" would begin with two slashes; trimmed to an empty string, it gives
        // /.local/bin/claude.
        QString home = QDir::homePath();
        while (home.endsWith(QLatin1Char('/')))
            home.chop(1);
        QCOMPARE(AgentRegistry::claudeCode().fallbackInstallPaths.first(), home + "/.local/bin/claude");
        for (const AgentDescriptor& descriptor : AgentRegistry::all()) {
            // Without this check an empty list would pass, since the loop below would have nothing
            // to look at.
            QVERIFY(!descriptor.fallbackInstallPaths.isEmpty());
            for (const QString& path : descriptor.fallbackInstallPaths) {
                // Rules out relative paths, a leading ~ that was never expanded, and the double
                // slash that a home of "/" would leave.
                QVERIFY2(path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//")), qPrintable(path));
                // The slash before the name makes sure the whole last part of the path is the
                // binary's name. A path ending in /myclaude would not do for claude.
                QVERIFY2(path.endsWith(QLatin1Char('/') + descriptor.binaryName), qPrintable(path));
            }
        }
        // Codex tries the system-wide places before the user's own.
        QVERIFY(!AgentRegistry::codex().fallbackInstallPaths.first().startsWith(home + '/'));
        // The home comparison includes the slash, so that a folder whose name merely begins like
        // the home, such as /home/ann2 next to /home/ann, is not taken for part of it.
        QVERIFY(AgentRegistry::codex().fallbackInstallPaths.last().startsWith(home + '/'));
    }

    void builtInAuthFailurePatterns_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("shows");
        QTest::newRow("login hint alone") << AgentID::claudeCode << "Invalid API key · Please run /login" << true;
        // A bare 401 is not enough for this agent; the next row adds the error kind and matches.
        // The texts of a group have to appear together.
        QTest::newRow("401 without error kind") << AgentID::claudeCode << "API Error: 401 Unauthorized" << false;
        QTest::newRow("401 with error kind") << AgentID::claudeCode
                                             << "API Error: 401 {\"type\":\"error\",\"error\":{\"type\":\"authentication_error\"}}" << true;
        QTest::newRow("expired token") << AgentID::claudeCode << "OAuth token has expired." << true;
        QTest::newRow("codex refresh") << AgentID::codex << "Your refresh token was revoked. Please sign in again." << true;
        QTest::newRow("codex account read") << AgentID::codex << "account/read failed: 401 unauthorized" << true;
        // Cut off before "unauthorized", so only part of the group is on the screen, and part of a
        // group never counts.
        QTest::newRow("codex partial") << AgentID::codex << "account/read failed: 401" << false;
        QTest::newRow("claude text to codex") << AgentID::codex << "Please run /login" << false;
        QTest::newRow("rejected key, retrying") << AgentID::claudeCode << "✻ 401 invalid x-api-key · retrying in 2s · attempt 3/10" << true;
        QTest::newRow("rejected key, given up") << AgentID::claudeCode << "  ⎿  Invalid API key · Fix external API key" << true;
        // The same words as in the retrying row, but without the 401. An answer or a source file
        // that mentions the key header must not look like a failed sign-in.
        QTest::newRow("key text without a status") << AgentID::claudeCode << "invalid x-api-key" << false;
        // Here the text begins with a capital U and in the next row with a small one. Matching is
        // case-sensitive, so the patterns have to cover both spellings.
        QTest::newRow("codex 401, reconnecting") << AgentID::codex << "  └ Unexpected status 401 Unauthorized: Incorrect API key provided." << true;
        QTest::newRow("codex 401, given up") << AgentID::codex << "■ unexpected status 401 Unauthorized: Incorrect API key provided." << true;
        QTest::newRow("codex other status") << AgentID::codex << "■ unexpected status 403 Forbidden" << false;
    }
    void builtInAuthFailurePatterns()
    {
        QFETCH(AgentID, agent);
        QFETCH(QString, screen);
        QFETCH(bool, shows);
        QCOMPARE(AgentSignalMap::screenShows(screen, AgentRegistry::descriptor(agent).signalMap.authFailureScreenPatterns), shows);
    }

    // The status screens the pinned agents drew (Tests/Data/Recorded/screens):
    // which show a failed sign-in somewhere, which rate limit the newest
    // status line shows, and whether that line ended the turn on another
    // failure (a refused key, a server error, a dropped connection).
    void recordedStatusScreens_data()
    {
        // The three expectations are checked on their own and can disagree: a screen may still
        // show an old sign-in failure while its newest status line reports a rate limit, which is
        // then not counted as a failed turn.
        QTest::addColumn<QString>("file");
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<bool>("signInFailed");
        QTest::addColumn<std::optional<QString>>("rateLimit");
        QTest::addColumn<bool>("failedTurn");
        const std::optional<QString> none;
        // A refused key counts as a failed turn even while the agent is still retrying, unlike the
        // server error further down, where retrying keeps the turn open.
        QTest::newRow("claude 401, retrying") << "claude-code/sign-in-retrying.txt" << AgentID::claudeCode << true << none << true;
        QTest::newRow("claude 401, given up") << "claude-code/sign-in-failed.txt" << AgentID::claudeCode << true << none << true;
        QTest::newRow("claude 429, retrying")
            << "claude-code/rate-limit-retrying.txt" << AgentID::claudeCode << false
            << std::optional<QString>("429 Number of requests has exceeded your rate limit \u00B7 retrying in 2s \u00B7 attempt 3/10")
            << false;
        // Retrying is part of the turn, not its end.
        QTest::newRow("claude 500, retrying") << "claude-code/server-error-retrying.txt" << AgentID::claudeCode << false << none << false;
        // Each below the ones before: the newest decides.
        QTest::newRow("claude 500, given up") << "claude-code/server-error.txt" << AgentID::claudeCode << false << none << true;
        QTest::newRow("claude 400") << "claude-code/bad-request.txt" << AgentID::claudeCode << false << none << true;
        QTest::newRow("claude connection dropped") << "claude-code/connection-dropped.txt" << AgentID::claudeCode << false << none << true;
        // The model's answer quotes those words: an answer.
        QTest::newRow("claude answer about an error")
            << "claude-code/answer-about-an-error.txt" << AgentID::claudeCode << false << none << false;
        QTest::newRow("claude approval") << "claude-code/bash-approval.txt" << AgentID::claudeCode << false << none << false;
        QTest::newRow("codex 401, reconnecting") << "codex/sign-in-retrying.txt" << AgentID::codex << true << none << true;
        QTest::newRow("codex 401, given up") << "codex/sign-in-failed.txt" << AgentID::codex << true << none << true;
        QTest::newRow("codex approval") << "codex/command-approval.txt" << AgentID::codex << false << none << false;
        // The 429 drawn below the earlier 401, which is still on screen: the
        // newer line decides.
        QTest::newRow("codex 429, given up") << "codex/rate-limit.txt" << AgentID::codex << true
                                             << std::optional<QString>("exceeded retry limit, last status: 429 Too Many Requests")
                                             << false;
        QTest::newRow("codex 500, given up") << "codex/server-error.txt" << AgentID::codex << false << none << true;
        QTest::newRow("codex 503, given up") << "codex/service-unavailable.txt" << AgentID::codex << false << none << true;
        QTest::newRow("codex 400") << "codex/bad-request.txt" << AgentID::codex << false << none << true;
        QTest::newRow("codex connection dropped") << "codex/connection-dropped.txt" << AgentID::codex << false << none << true;
        QTest::newRow("codex answer about an error") << "codex/answer-about-an-error.txt" << AgentID::codex << false << none << false;
        // Crossed on purpose in these last four rows: a screen that clearly shows a failure to its
        // own agent must show none to the other agent's patterns.
        QTest::newRow("claude screen, codex patterns") << "claude-code/sign-in-failed.txt" << AgentID::codex << false << none << false;
        QTest::newRow("codex screen, claude patterns") << "codex/sign-in-failed.txt" << AgentID::claudeCode << false << none << false;
        QTest::newRow("claude errors, codex patterns") << "claude-code/connection-dropped.txt" << AgentID::codex << false << none << false;
        QTest::newRow("codex errors, claude patterns") << "codex/connection-dropped.txt" << AgentID::claudeCode << false << none << false;
    }
    void recordedStatusScreens()
    {
        QFETCH(QString, file);
        QFETCH(AgentID, agent);
        QFETCH(bool, signInFailed);
        QFETCH(std::optional<QString>, rateLimit);
        QFETCH(bool, failedTurn);
        // The status marks and the middle dot are not ASCII, so the bytes have to be decoded as
        // UTF-8 before they are compared with the patterns.
        const QString screen = QString::fromUtf8(test::readFile(test::fixturePath("screens/" + file)));
        // A fixture that is missing or empty would otherwise pass every row that expects false and
        // no rate limit.
        QVERIFY(!screen.isEmpty());
        const AgentSignalMap& signalMap = AgentRegistry::descriptor(agent).signalMap;
        QCOMPARE(AuthFailureScreen::isShowing(screen, signalMap.authFailureScreenPatterns), signInFailed);
        const std::optional<AgentSignalMap::StatusLine> newest = signalMap.newestRateLimit(screen);
        // Only the text of the line is compared, and in full. The retry count and delay are part
        // of it, so recording a screen anew can change the expected string.
        QCOMPARE(newest ? std::optional(newest->text) : std::nullopt, rateLimit);
        const std::optional<AgentSignalMap::Failure> failure = signalMap.newestFailure(screen);
        // newestFailure can return a rate limit too, marked by isRateLimit. That is reported
        // separately above, so it does not count as a failed turn here. Testing for a value first
        // keeps the dereference valid on screens without a failure.
        QCOMPARE(failure && !failure->isRateLimit, failedTurn);
        // A 401 drawn after the rate limit is the newer word: no rate limit.
        if (rateLimit)
            QVERIFY(!signalMap.newestRateLimit(screen + (agent == AgentID::codex ? "\n\u25A0 unexpected status 401 Unauthorized"
                                                                               : "\n401 invalid x-api-key \u00B7 retrying in 1s"))
                         .has_value());
    }

    // Lines an agent draws with its error mark that end no turn on a failure:
    // the user's interrupt.
    void interruptsAreNoFailures_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<QString>("line");
        QTest::newRow("claude") << AgentID::claudeCode << "\u2237 Interrupted \u00B7 What should Claude do instead?";
        // Opens with the same square as the real Codex errors in the tables above and even says
        // "something went wrong". The mark alone therefore cannot decide; the words after it must.
        QTest::newRow("codex") << AgentID::codex << "\u25A0 Conversation interrupted - use /feedback if something went wrong";
    }
    void interruptsAreNoFailures()
    {
        QFETCH(AgentID, agent);
        QFETCH(QString, line);
        QVERIFY(!AgentRegistry::descriptor(agent).signalMap.newestFailure(line));
    }

    void backendDecoding_data()
    {
        QTest::addColumn<QString>("coded");
        QTest::addColumn<BackendID>("expected");
        // Nothing after the prefix means the default host. The host is filled in on reading, so
        // the ID holds the full address and writes it back in full.
        QTest::newRow("ollama without host") << "ollama:" << BackendID::ollama("127.0.0.1:11434");
        QTest::newRow("ollama with host") << "ollama:gpu-box.local:11434" << BackendID::ollama("gpu-box.local:11434");
        QTest::newRow("ollama host kept as is") << "ollama: spaced " << BackendID::ollama(" spaced ");
        // Only the first colon ends the prefix; the rest is the host, unchanged. "ollama::"
        // therefore gives the host ":" and not the default, and host:port addresses keep their own
        // colon.
        QTest::newRow("ollama, a colon more") << "ollama::" << BackendID::ollama(":");
        QTest::newRow("anthropic") << "anthropic" << BackendID::anthropic();
        QTest::newRow("openai") << "openai" << BackendID::openAI();
        // Text that is not recognised is not an error: it reads as the Anthropic backend. The
        // prefix and the names are case-sensitive, so a wrong capital ends up there too.
        QTest::newRow("prefix capitalised") << "Ollama:host" << BackendID::anthropic();
        QTest::newRow("openai capitalised") << "OpenAI" << BackendID::anthropic();
        QTest::newRow("empty") << "" << BackendID::anthropic();
        QTest::newRow("unknown") << "gemini" << BackendID::anthropic();
    }
    void backendDecoding()
    {
        QFETCH(QString, coded);
        QFETCH(BackendID, expected);
        QCOMPARE(BackendID::fromCodedForm(coded), expected);
        // The JSON route has to agree with the plain one, including the fallback: a string always
        // decodes successfully in these rows, even an empty or unknown one.
        const Result<BackendID> decoded = BackendID::fromJson(QJsonValue(coded));
        QVERIFY(decoded.ok());
        QCOMPARE(*decoded, expected);
        // Whatever was read writes back to a form that reads the same.
        QCOMPARE(BackendID::fromCodedForm(expected.codedForm()), expected);
    }

    void backendCodingEdges()
    {
        QCOMPARE(BackendID::ollama("10.0.0.2:8080").codedForm(), QStringLiteral("ollama:10.0.0.2:8080"));
        QCOMPARE(BackendID::anthropic().toJson(), QJsonValue("anthropic"));
        QCOMPARE(BackendID::openAI().toJson(), QJsonValue("openai"));
        // The fallback is for strings only. A number, an object or null is a failure and must not
        // quietly turn into the Anthropic backend.
        QVERIFY(!BackendID::fromJson(QJsonValue(42)).ok());
        QVERIFY(!BackendID::fromJson(QJsonObject{{"host", "x"}}).ok());
        QVERIFY(!BackendID::fromJson(QJsonValue(QJsonValue::Null)).ok());
        // The same server named two ways is two backends.
        const QSet<BackendID> backends{BackendID::ollama("localhost:11434"), BackendID::ollama("127.0.0.1:11434"),
                                       BackendID::ollama("localhost:11434"), BackendID::anthropic(), BackendID::openAI()};
        // Five entries go in and "localhost:11434" is there twice, which leaves four. Hosts are
        // compared as text and not resolved.
        QCOMPARE(backends.size(), 4);
    }

    void backendDescriptors()
    {
        // The descriptor is built from the ID, so the host given here has to come out twice: as
        // the value of OLLAMA_HOST and inside the descriptor's own ID. The display name does not
        // mention it.
        const BackendDescriptor ollama = AgentRegistry::backend(BackendID::ollama("gpu-box:11434"));
        QCOMPARE(ollama.displayName, QStringLiteral("Ollama (local)"));
        QCOMPARE(ollama.injection, BackendInjection::environment("OLLAMA_HOST", "gpu-box:11434"));
        QVERIFY(ollama.authMode.isNone());
        QCOMPARE(ollama.usageSource, UsageSource::unmetered);
        QCOMPARE(ollama.id, BackendID::ollama("gpu-box:11434"));

        const BackendDescriptor anthropic = AgentRegistry::backend(BackendID::anthropic());
        // Compared as a whole descriptor, so a difference in any one field fails the check, unlike
        // the field-by-field look at Ollama above.
        QCOMPARE(anthropic, (BackendDescriptor{BackendID::anthropic(), "Anthropic", BackendInjection::vendorDefault(),
                                               AuthMode::accountFile(".claude.json"), UsageSource::cachedAccountFile}));
        const BackendDescriptor openAI = AgentRegistry::backend(BackendID::openAI());
        QCOMPARE(openAI, (BackendDescriptor{BackendID::openAI(), "OpenAI", BackendInjection::vendorDefault(),
                                            AuthMode::accountFile("auth.json"), UsageSource::transcriptRateLimits}));
    }

    void wrapperIds_data()
    {
        // The raw names are the text form and need not match the enumerators: codeagentWrapper is
        // written codeagent-wrapper. The row "case name" makes sure the enumerator's spelling is
        // refused.
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<WrapperID>>("expected");
        QTest::newRow("caveman") << "caveman" << std::optional(WrapperID::caveman);
        QTest::newRow("ollama") << "ollama" << std::optional(WrapperID::ollama);
        QTest::newRow("happy") << "happy" << std::optional(WrapperID::happy);
        QTest::newRow("codeagent-wrapper") << "codeagent-wrapper" << std::optional(WrapperID::codeagentWrapper);
        QTest::newRow("cccost") << "cccost" << std::optional(WrapperID::cccost);
        QTest::newRow("claude-sandbox") << "claude-sandbox" << std::optional(WrapperID::claudeSandbox);
        QTest::newRow("case name") << "codeagentWrapper" << std::optional<WrapperID>();
        QTest::newRow("capitalised") << "Happy" << std::optional<WrapperID>();
        QTest::newRow("empty") << "" << std::optional<WrapperID>();
    }
    void wrapperIds()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<WrapperID>, expected);
        QCOMPARE(wrapperIDFromRawValue(raw), expected);
        // As with the agent IDs, an accepted name must be written back exactly as it was read.
        if (expected)
            QCOMPARE(rawValue(*expected), raw);
    }

    void wrapperIdOrder()
    {
        // Fixes both the members and their order. A wrapper missing from the list fails here even
        // if its name can be read.
        QCOMPARE(allWrapperIDs(), (QList<WrapperID>{WrapperID::caveman, WrapperID::ollama, WrapperID::happy,
                                                     WrapperID::codeagentWrapper, WrapperID::cccost, WrapperID::claudeSandbox}));
    }

    void installHints()
    {
        QCOMPARE(AgentInstallHint::command(AgentID::claudeCode), QStringLiteral("npm install -g @anthropic-ai/claude-code"));
        QCOMPARE(AgentInstallHint::command(AgentID::codex), QStringLiteral("npm install -g @openai/codex"));
        for (AgentID id : allAgentIDs()) {
            // Going through allAgentIDs means that an agent added later needs a valid https page
            // as well, even before it has a line of its own below.
            const QUrl url = AgentInstallHint::docsURL(id);
            QVERIFY(url.isValid());
            QCOMPARE(url.scheme(), QStringLiteral("https"));
        }
        // path() leaves out the scheme and the host, so these two lines fix only the page and say
        // nothing about the site it is on.
        QCOMPARE(AgentInstallHint::docsURL(AgentID::claudeCode).path(), QStringLiteral("/en/docs/claude-code/setup"));
        QCOMPARE(AgentInstallHint::docsURL(AgentID::codex).path(), QStringLiteral("/openai/codex"));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc output
// has to be included after the class, because a Q_OBJECT class defined in a .cpp file has no
// header from which its meta-object code could be built.
QTEST_GUILESS_MAIN(AgentCatalogTest)
#include "tst_AgentCatalog.moc"
