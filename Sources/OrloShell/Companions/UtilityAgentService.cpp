/*
 * Chooses an agent and account for a headless task, turns the request into a process run, and
 * reads the answer out of it. The policy functions produce the choice; run() takes it through
 * lookup, command line, environment and execution, and returns either a result or a typed failure.
 * receipt() then draws the final text from that outcome, and removeEmptyRunRecord() clears folders
 * left behind. The environment, lookup and execution steps are replaceable functions that
 * standard() fills in.
 */
#include "UtilityAgentService.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Memory/ReaperDigest.h"
#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/Launch/AgentAvailability.h"

#include <QFile>
#include <QProcessEnvironment>

#include <algorithm>
#include <unistd.h>

namespace orlo {

namespace {

// A last message longer than this is no receipt.
constexpr qint64 maxReceiptBytes = 16 * 1024 * 1024;

} // namespace

namespace UtilityAgentPolicy {

double timeoutSeconds(Task task)
{
    switch (task) {
    case Task::memoryRecovery:
        return 120;
    case Task::review:
        return 600;
    case Task::synthesis:
    case Task::deriveNext:
    case Task::memoryRefresh:
    case Task::organizeNote:
        return 300;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new task is added without a time-out.
    return 300;
}

bool isToolFree(Task task)
{
    return task != Task::review;
}

namespace {

bool runsHeadless(const AgentDescriptor& agent)
{
    return agent.capabilities.contains(AgentCapabilities::headlessRun);
}

} // namespace

Choice projectBound(const QList<AgentDescriptor>& agents, const std::optional<AgentID>& preferred,
                    const std::function<std::optional<Account>(AgentID)>& account)
{
    if (preferred) {
        for (const AgentDescriptor& agent : agents) {
            if (agent.id != *preferred)
                continue;
            if (runsHeadless(agent)) {
                if (const std::optional<Account> found = account(agent.id))
                    return {agent.id, found->configDir};
            }
            // The preferred agent was found but cannot run headless or has no account, so the
            // general search below takes over.
            break;
        }
    }
    for (const AgentDescriptor& agent : agents) {
        if (!runsHeadless(agent))
            continue;
        if (const std::optional<Account> found = account(agent.id))
            return {agent.id, found->configDir};
    }
    // No agent has an account here. The result looks the same as an account that uses the default
    // directory, so a caller cannot tell the two apart from the choice.
    for (const AgentDescriptor& agent : agents) {
        if (runsHeadless(agent))
            return {agent.id, std::nullopt};
    }
    return {AgentID::claudeCode, std::nullopt};
}

std::optional<Account> homeAccount(const AgentDescriptor& agent, const QMap<QString, QString>& environment,
                                   const QString& home, const std::function<bool(const QString&)>& isFolder)
{
    // An unset variable and one set to an empty string both give an empty name and lead to the
    // default folder. A name that is set but is no folder gives no account at all; the default
    // folder is not tried instead.
    const QString named = agent.configDirEnvVar ? environment.value(*agent.configDirEnvVar) : QString();
    if (!named.isEmpty())
        return isFolder(named) ? std::optional(Account{named}) : std::nullopt;
    return isFolder(home + QLatin1Char('/') + agent.configDirName) ? std::optional(Account{}) : std::nullopt;
}

std::optional<Choice> sourceBound(const QString& transcriptPath)
{
    // The later marker wins because a folder above the configuration directory may carry the other
    // name. In "/home/u/projects/x/.codex/sessions/a.jsonl" the markers stand at 7 and 25, so the
    // agent is Codex and the directory is "/home/u/projects/x/.codex".
    const qsizetype claude = transcriptPath.lastIndexOf(QStringLiteral("/projects/"));
    const qsizetype codex = transcriptPath.lastIndexOf(QStringLiteral("/sessions/"));
    if (claude < 0 && codex < 0)
        return std::nullopt;
    const bool isCodex = codex > claude;
    const qsizetype marker = isCodex ? codex : claude;
    // A marker at position 0 would leave an empty directory, so it counts as no match.
    if (marker <= 0)
        return std::nullopt;
    return Choice{isCodex ? AgentID::codex : AgentID::claudeCode, transcriptPath.left(marker)};
}

} // namespace UtilityAgentPolicy

const QStringList& CompanionPrompts::signatures()
{
    // The first line is fetched from its prompt, the others are spelled out, so rewording the
    // opening of one of those prompts means changing it here too.
    static const QStringList list{
        ReaperPrompt::signature(),
        QStringLiteral("Turn this code review into one instruction a coding agent can act on."),
        QStringLiteral("Find defects in this change that could change the result or make it unsafe."),
        QStringLiteral("Derive up to three actionable instructions for what an implementation agent should do next,"),
    };
    return list;
}

UtilityAgentService UtilityAgentService::standard()
{
    UtilityAgentService service;
    service.environment = [] {
        QMap<QString, QString> map;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString& key : system.keys())
            map.insert(key, system.value(key));
        return map;
    };
    service.locate = [](const AgentDescriptor& agent) { return AgentAvailability::locate(agent); };
    service.execute = [](const Invocation& invocation) {
        return HeadlessAgent::run(invocation.executable, invocation.arguments, invocation.environment,
                                  invocation.standardInput, invocation.currentDirectory, invocation.timeout);
    };
    return service;
}

UtilityAgentService::Outcome UtilityAgentService::run(const Request& request) const
{
    const AgentDescriptor& agent = AgentRegistry::descriptor(request.choice.agentId);
    // Checked again although projectBound() prefers headless agents: its last fallback and
    // sourceBound() name an agent without testing this.
    if (!agent.capabilities.contains(AgentCapabilities::headlessRun))
        return Failure{AgentUnavailable{request.choice.agentId}};
    const std::optional<QString> executable = locate ? locate(agent) : std::nullopt;
    if (!executable)
        return Failure{AgentUnavailable{request.choice.agentId}};
    const auto command = AgentArgv::headlessCommand(agent, request.prompt, request.model, request.companionSessionId,
                                                     UtilityAgentPolicy::isToolFree(request.task), request.receiptPath,
                                                     request.writableDirectory);
    if (!command)
        return Failure{InvalidInvocation{}};

    // The order matters: the loop strips the configuration variable of every agent, the chosen one
    // included, so the chosen account is set only afterwards. Without a chosen directory the
    // variable stays unset, and the agent uses its default one even if the application itself was
    // started with another.
    QMap<QString, QString> env = environment ? environment() : QMap<QString, QString>{};
    for (const AgentDescriptor& each : AgentRegistry::all()) {
        for (const QString& marker : each.sessionMarkersToStrip)
            env.remove(marker);
        if (each.configDirEnvVar)
            env.remove(*each.configDirEnvVar);
    }
    if (agent.configDirEnvVar && request.choice.configDir)
        env.insert(*agent.configDirEnvVar, *request.choice.configDir);

    const Invocation invocation{*executable, command->args, env, command->standardInput, request.currentDirectory,
                                timeoutOverride.value_or(UtilityAgentPolicy::timeoutSeconds(request.task))};
    if (!execute)
        return Failure{LaunchFailed{QStringLiteral("no way to run programs")}};
    orlo::Result<HeadlessAgent::Result> result = execute(invocation);
    if (!result)
        return Failure{LaunchFailed{result.reason()}};
    // A program that ran but exited with an error is still a result, not a Failure; receipt() is
    // where the exit status counts.
    HeadlessAgent::Result ran = *result;
    ran.stderr = errorOutput(agent.id, ran.stderr);
    return ran;
}

// The inner "memory" folder is removed first, since its parent can only be empty without it. A
// failing rmdir is ignored: it means the folder is missing, or holds something and must stay.
void UtilityAgentService::removeEmptyRunRecord(const Request& request) const
{
    if (request.choice.agentId != AgentID::claudeCode || request.currentDirectory.isEmpty())
        return;
    QString configDir = request.choice.configDir.value_or(QString());
    // The run had no directory of its own, so its record lies under the default folder in HOME.
    // Without HOME no path can be built and nothing is removed.
    if (configDir.isEmpty()) {
        const QString home = environment ? environment().value(QStringLiteral("HOME")) : QString();
        if (home.isEmpty())
            return;
        configDir = home + QLatin1Char('/') + AgentRegistry::descriptor(request.choice.agentId).configDirName;
    }
    // rmdir removes only an empty folder and never follows a link.
    const QString record = configDir + QStringLiteral("/projects/") + ProjectPathResolver::encode(request.currentDirectory);
    (void)::rmdir(QFile::encodeName(record + QStringLiteral("/memory")).constData());
    (void)::rmdir(QFile::encodeName(record).constData());
}

QString UtilityAgentService::errorOutput(AgentID agentId, const QString& stderr)
{
    if (agentId != AgentID::codex)
        return stderr;
    // Printed whenever its standard input is not a terminal.
    static const QStringList notices{QStringLiteral("Reading additional input from stdin..."),
                                     QStringLiteral("Reading prompt from stdin...")};
    static const QString header = QStringLiteral("OpenAI Codex v");
    static const QString error = QStringLiteral("ERROR: ");
    QStringList lines = stderr.split(QLatin1Char('\n'));
    // Notices are matched after trimming, while the header and error marks below must stand at the
    // very start of a line.
    lines.removeIf([](const QString& line) { return notices.contains(line.trimmed()); });
    const bool isLog = std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) { return line.startsWith(header); });
    // From the lines "OpenAI Codex v1", "hello" and "ERROR: no login" only the last is kept. A log
    // without error lines becomes an empty string.
    if (isLog)
        lines.removeIf([](const QString& line) { return !line.startsWith(error); });
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> UtilityAgentService::receipt(const Outcome& outcome, AgentID agentId,
                                                    const std::optional<QString>& path)
{
    const AgentDescriptor& agent = AgentRegistry::descriptor(agentId);
    // The outcome is not looked at in this branch, so a file written by a run that then failed
    // still counts. No path, an unreadable file or one over the size limit gives none.
    if (agent.headlessReceipt.asLastMessageFile()) {
        if (!path)
            return std::nullopt;
        // The agent's last message, in the run's private folder: a regular
        // file only, never waited on, bounded.
        const Result<QByteArray> data = files::readRegularFile(*path, maxReceiptBytes);
        if (!data)
            return std::nullopt;
        return QString::fromUtf8(*data);
    }
    // A run that exited 0 without printing anything gives an empty string, not none, so callers
    // have to tell the two apart.
    const auto* result = std::get_if<HeadlessAgent::Result>(&outcome);
    if (!result || result->exitStatus != 0)
        return std::nullopt;
    return result->stdout;
}

} // namespace orlo
