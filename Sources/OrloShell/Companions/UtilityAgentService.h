#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloShell/Launch/HeadlessAgent.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace orlo {

// Which agent, and which configuration directory (account), runs one of the
// application's own headless tasks.
namespace UtilityAgentPolicy {

enum class Task { memoryRecovery, review, synthesis, deriveNext, memoryRefresh, organizeNote };

// Seconds a task may run before it is stopped.
double timeoutSeconds(Task task);
// Whether the run gets no tools. Every task but the code review runs without:
// they only read what the prompt gives them and print an answer. The memory
// recovery reads a transcript tail, text anyone could have written there, so
// it must never be able to act on it.
bool isToolFree(Task task);

struct Choice {
    AgentID agentId = AgentID::claudeCode;
    // None: the agent's own default directory.
    std::optional<QString> configDir;
    bool operator==(const Choice&) const = default;
};

// An agent's account in an identity: the configuration directory the agent
// runs with (none: its own default one).
struct Account {
    std::optional<QString> configDir;
    bool operator==(const Account&) const = default;
};

// For a task about a project: the preferred agent when it can run headless
// and has an account in the project's identity; else the first such agent;
// else the first agent that can run headless, without a directory; else
// Claude Code.
Choice projectBound(const QList<AgentDescriptor>& agents, const std::optional<AgentID>& preferred,
                    const std::function<std::optional<Account>(AgentID)>& account);

// The home identity's account of an agent: its own default folder, the one
// its configuration variable names in environment when set and not empty,
// else home + "/" + its folder name. None when that folder does not exist; a
// folder named by the variable is passed on as the directory (the runs drop
// the variable), the plain default folder runs as the agent's default.
std::optional<Account> homeAccount(const AgentDescriptor& agent, const QMap<QString, QString>& environment,
                                   const QString& home, const std::function<bool(const QString&)>& isFolder);
// For a task about a transcript: the agent and account that wrote it, found
// by the later of "/projects/" (Claude Code) and "/sessions/" (Codex).
std::optional<Choice> sourceBound(const QString& transcriptPath);

} // namespace UtilityAgentPolicy

// The opening lines of the application's own headless prompts. A session with
// one user turn starting with one of them is a companion run.
namespace CompanionPrompts {
const QStringList& signatures();
} // namespace CompanionPrompts

// Runs one headless task: locates the agent, builds its command line, strips
// the session markers and account of every agent from the environment (a run
// never inherits the terminal's), sets the chosen account, and runs it with
// the task's time-out. Blocks: callers run it off the main thread.
struct UtilityAgentService {
    struct Request {
        UtilityAgentPolicy::Task task = UtilityAgentPolicy::Task::memoryRecovery;
        UtilityAgentPolicy::Choice choice;
        QString prompt;
        QString currentDirectory;
        std::optional<QString> model;
        std::optional<QString> companionSessionId;
        std::optional<QString> receiptPath;
        std::optional<QString> writableDirectory;
        bool operator==(const Request&) const = default;
    };

    struct Invocation {
        QString executable;
        QStringList arguments;
        QMap<QString, QString> environment;
        // Written to the run's standard input.
        QString standardInput;
        QString currentDirectory;
        double timeout = 0;
        bool operator==(const Invocation&) const = default;
    };

    struct AgentUnavailable {
        AgentID agentId;
        bool operator==(const AgentUnavailable&) const = default;
    };
    struct LaunchFailed {
        QString reason;
        bool operator==(const LaunchFailed&) const = default;
    };
    struct InvalidInvocation {
        bool operator==(const InvalidInvocation&) const = default;
    };
    using Failure = std::variant<AgentUnavailable, LaunchFailed, InvalidInvocation>;
    using Outcome = std::variant<HeadlessAgent::Result, Failure>;

    std::function<QMap<QString, QString>()> environment;
    std::function<std::optional<QString>(const AgentDescriptor&)> locate;
    std::function<orlo::Result<HeadlessAgent::Result>(const Invocation&)> execute;
    // Replaces every task's time-out (seconds) when set.
    std::optional<double> timeoutOverride;

    // The process environment, the login-shell lookup and HeadlessAgent::run.
    static UtilityAgentService standard();

    // A run's result carries the agent's error output as errorOutput gives it.
    Outcome run(const Request& request) const;

    // After a run in a private folder that is gone: Claude Code keeps a
    // folder per working folder in its configuration,
    // "projects/<folder, '/' as '-'>" with an empty "memory" in it; both are
    // removed when they hold nothing (no link is followed).
    void removeEmptyRunRecord(const Request& request) const;
    // What of a headless run's standard error tells why it failed. codex exec
    // writes its whole progress log there (a notice that it reads its input,
    // a header, the prompt, the answer) and marks its errors "ERROR: "; of a
    // log with that header only the error lines are kept, and the input
    // notice is dropped from any output. Other agents' output is kept whole.
    static QString errorOutput(AgentID agentId, const QString& stderr);
    // The final text of a run: the receipt file for agents that write one
    // (whatever the outcome), else standard output of a run that exited 0.
    static std::optional<QString> receipt(const Outcome& outcome, AgentID agentId,
                                          const std::optional<QString>& path);
};

} // namespace orlo
