#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloShell/Launch/PanelLaunchError.h"
#include "OrloShell/Workspace/WorkstreamLaunch.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// A custom agent role applied to one launch.
struct AgentLaunchCustomization {
    QString name; // shown to the user, not passed
    QString slug; // the sub-agent name given to Claude Code
    QString description;
    QString instructions;
    std::optional<QString> model;

    bool operator==(const AgentLaunchCustomization&) const = default;
};

// The argument lists that follow an agent's executable. Pure text assembly
// over the agent's descriptor; nothing is started or written.
//
// A prompt always comes last and after "--" (both agents accept it), so a
// prompt that begins with "-" reaches the agent as text, never as an option.
namespace AgentArgv {

// Which of the application's tool servers the panel may use.
struct Grants {
    bool browserDrive = false; // the panel holds a browser-drive grant
    bool panelTools = false; // the panel holds a panel-tools grant
    // The installed browser-driving server's entry script, run by node.
    QString browserServerScript;

    bool operator==(const Grants&) const = default;
};

// The launch text of the panel's workstream (its brief read from disk now), as
// every function below takes it; none without a workstream.
std::optional<QString> workstreamText(const std::optional<WorkstreamLaunch>& workstream);

// A fresh random UUID in lower case.
QString newSessionId();
// id unchanged when it is a UUID text (8-4-4-4-12 hexadecimal digits, either
// case), else invalidSessionId(id).
LaunchResult<QString> validated(const QString& id);

// The standing instructions: the panel-tools text with a panel-tools grant, the
// browser text with only a drive grant, then the workstream's launch text
// (WorkstreamBrief's launch text of the panel's workstream) after two line
// feeds.
QString instructions(const Grants& grants, const std::optional<QString>& workstreamText);

// The tool-server configuration and the instructions as the agent takes them.
QStringList orloServerArguments(const AgentDescriptor& agent, const Grants& grants, const std::optional<QString>& workstreamText,
                                const std::optional<QString>& outputDir, bool hasCustomization);

// outputDir + "/orlo.mcp.json".
QString mcpConfigPath(const QString& outputDir);

// A fresh interactive session.
LaunchResult<QStringList> start(const AgentDescriptor& agent, const std::optional<QString>& sessionId,
                                const std::optional<QString>& prompt, const Grants& grants,
                                const std::optional<QString>& workstreamText, const std::optional<QString>& browserOutputDir,
                                const std::optional<AgentLaunchCustomization>& customization);

// Resuming a known session.
LaunchResult<QStringList> resume(const AgentDescriptor& agent, const QString& sessionId, const std::optional<QString>& prompt,
                                 const Grants& grants, const std::optional<QString>& workstreamText,
                                 const std::optional<QString>& browserOutputDir);

// A one-shot run without a terminal. For an agent that reads its prompt on
// standard input the prompt is not in the list; otherwise it is the last
// argument, after "--".
LaunchResult<QStringList> headless(const AgentDescriptor& agent, const QString& prompt, const std::optional<QString>& model,
                                   const std::optional<QString>& sessionId, bool toolFree, const std::optional<QString>& receiptPath,
                                   const std::optional<QString>& writableDirectory);

// A headless command line with the text for its standard input.
struct HeadlessCommand {
    QStringList args;
    QString standardInput;

    bool operator==(const HeadlessCommand&) const = default;
};

// headless() with the prompt placed where the agent reads it: on standard input
// for a stdin agent; as the last argument otherwise, except that a prompt too
// long for one argument goes to Codex on standard input ("-" in its place).
// Refused when the prompt fits nowhere.
LaunchResult<HeadlessCommand> headlessCommand(const AgentDescriptor& agent, const QString& prompt, const std::optional<QString>& model,
                                              const std::optional<QString>& sessionId, bool toolFree,
                                              const std::optional<QString>& receiptPath,
                                              const std::optional<QString>& writableDirectory);

// The prompt trimmed of white space and line breaks at both ends.
QString trimmedPrompt(const QString& prompt);

} // namespace AgentArgv

} // namespace orlo
