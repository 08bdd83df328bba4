/*
 * Builds the argument lists that launch an agent's command-line program. start() and resume() put
 * the session's words first, then the arguments from orloServerArguments(), then the prompt, and
 * pass the list through checked(), which refuses arguments over the size limit. headlessCommand()
 * does the same for runs without a terminal and can move the prompt to standard input; headless()
 * gives only its arguments. Failures come back as a PanelLaunchError in the result, so callers
 * must test it before using the list.
 */
#include "AgentArgv.h"

#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Tools/BrowserDriveHandoff.h"
#include "OrloCore/Tools/PanelToolsHandoff.h"
#include "OrloCore/Tools/TomlText.h"
#include "OrloShell/Launch/ArgumentLimits.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"

#include <QRegularExpression>
#include <QUuid>

namespace orlo::AgentArgv {

namespace {

// By convention ends the options, so a prompt such as "-v" is read as text and not as a flag.
// Whatever follows it is positional, so options have to be added before it.
const QString promptSeparator = QStringLiteral("--");

QString promptTooLong()
{
    return QStringLiteral("The prompt is longer than the 128 KiB the system allows for one command-line argument. Shorten it, or put "
                          "the long part in a file and ask the agent to read it.");
}

QString instructionsTooLong()
{
    return QStringLiteral("The instructions for the agent are longer than the 128 KiB the system allows for one command-line "
                          "argument. Shorten the workstream brief or the custom agent's instructions.");
}

// Appends "--" and the trimmed prompt when there is one.
void appendPrompt(QStringList& args, const std::optional<QString>& prompt)
{
    if (!prompt)
        return;
    const QString trimmed = trimmedPrompt(*prompt);
    // A prompt of nothing but white space adds neither the separator nor an empty argument.
    if (trimmed.isEmpty())
        return;
    args << promptSeparator << trimmed;
}

// The finished list, or the reason it cannot be passed on a command line.
LaunchResult<QStringList> checked(QStringList args, const std::optional<QString>& prompt)
{
    // The prompt is measured first, and trimmed as appendPrompt() passes it, so that the error
    // names the prompt. Any other argument that is too long is reported as the instructions.
    if (prompt && !ArgumentLimits::fits(trimmedPrompt(*prompt)))
        return PanelLaunchError::argumentTooLong(promptTooLong());
    for (const QString& arg : args) {
        if (!ArgumentLimits::fits(arg))
            return PanelLaunchError::argumentTooLong(instructionsTooLong());
    }
    return args;
}

// A slash in compact JSON can only stand inside a string, so replacing it across the whole text
// changes no structure: "a/b" becomes "a\/b", which reads back as the same value.
QString compactSortedJson(const QJsonObject& object)
{
    // "/" is written as "\/" in this form, as the agents' own writers do.
    return QString::fromUtf8(json::encodeCompact(object)).replace(QLatin1Char('/'), QLatin1String("\\/"));
}

} // namespace

std::optional<QString> workstreamText(const std::optional<WorkstreamLaunch>& workstream)
{
    if (!workstream)
        return std::nullopt;
    return WorkstreamBrief::launchText(*workstream);
}

QString trimmedPrompt(const QString& prompt) { return text::trimmedWhitespaceAndNewlines(prompt); }

// Lower-case hex in groups of 8-4-4-4-12, the form validated() accepts.
QString newSessionId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// The id becomes an argument of its own, so only a full UUID passes and nothing that starts with
// "-" can. \A and \z tie the match to the whole string; "$" would also let a final line break
// through. The id is returned as given, its case unchanged.
LaunchResult<QString> validated(const QString& id)
{
    static const QRegularExpression uuid(QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!uuid.match(id).hasMatch())
        return PanelLaunchError::invalidSessionId(id);
    return id;
}

// The text for the granted tools, then the workstream's, with a blank line between when both
// exist. If both grants are set, only the panel tools' text is used. Empty when there is neither a
// grant nor a workstream.
QString instructions(const Grants& grants, const std::optional<QString>& workstreamText)
{
    QString base;
    if (grants.panelTools)
        base = PanelToolsHandoff::instructions();
    else if (grants.browserDrive)
        base = BrowserDriveHandoff::instructions();
    if (!workstreamText)
        return base;
    return base.isEmpty() ? *workstreamText : base + QStringLiteral("\n\n") + *workstreamText;
}

QString mcpConfigPath(const QString& outputDir) { return outputDir + QStringLiteral("/orlo.mcp.json"); }

// Arguments that connect the application's tool servers and carry the standing instructions. Codex
// takes both as configuration overrides, other agents as flags of their own. With hasCustomization
// the instructions are left out, because start() merges them into the custom agent's text and they
// would otherwise be passed twice.
QStringList orloServerArguments(const AgentDescriptor& agent, const Grants& grants, const std::optional<QString>& workstreamText,
                                const std::optional<QString>& outputDir, bool hasCustomization)
{
    // The servers need both a grant and an output directory. Lacking either, only the workstream's
    // text is left to pass; without that, or with a customization that carries it, there is
    // nothing to add.
    const bool usable = (grants.browserDrive || grants.panelTools) && outputDir.has_value();
    std::optional<QString> dir = outputDir;
    if (!usable) {
        if (!workstreamText || hasCustomization)
            return {};
        // Clears a directory that came without a grant, so the tests of dir below add no server
        // arguments.
        dir.reset();
    }
    const QString text = instructions(grants, workstreamText);
    QStringList args;
    if (agent.id == AgentID::codex) {
        if (dir) {
            if (grants.browserDrive)
                args += BrowserDriveHandoff::codexOverrides(grants.browserServerScript, *dir);
            if (grants.panelTools)
                args += PanelToolsHandoff::codexOverrides(*dir);
        }
        // The value is written as a TOML string, since codex parses what follows "=" as TOML.
        if (!hasCustomization)
            args << QStringLiteral("-c") << QStringLiteral("developer_instructions=") + TomlText::basicString(text);
    } else {
        if (dir)
            args << QStringLiteral("--mcp-config=") + mcpConfigPath(*dir);
        if (dir && grants.panelTools)
            args << QStringLiteral("--allowedTools") << PanelToolsHandoff::claudeUnaskedTool();
        if (!hasCustomization)
            args << QStringLiteral("--append-system-prompt") << text;
    }
    return args;
}

LaunchResult<QStringList> start(const AgentDescriptor& agent, const std::optional<QString>& sessionId,
                                const std::optional<QString>& prompt, const Grants& grants,
                                const std::optional<QString>& workstreamText, const std::optional<QString>& browserOutputDir,
                                const std::optional<AgentLaunchCustomization>& customization)
{
    QStringList args;
    // Only agents that let the application choose the session id take one here, and for them a
    // missing id is an error. For others sessionId is ignored.
    if (const auto* chosen = agent.sessionBinding.asOrloChosen()) {
        if (!sessionId)
            return PanelLaunchError::invalidSessionId(QString());
        const auto id = validated(*sessionId);
        if (!id)
            return id.error();
        args << chosen->flag << *id;
    }
    args += orloServerArguments(agent, grants, workstreamText, browserOutputDir, customization.has_value());
    if (customization) {
        // The custom agent's own instructions come first and the standing ones follow after a
        // blank line. This is the text orloServerArguments() left out above.
        const QString standing = instructions(grants, workstreamText);
        const QString text = standing.isEmpty() ? customization->instructions
                                                : customization->instructions + QStringLiteral("\n\n") + standing;
        if (agent.id == AgentID::codex) {
            // Codex reads the value as TOML, where "\/" is not a valid escape.
            args << QStringLiteral("-c") << QStringLiteral("developer_instructions=") + TomlText::basicString(text);
        } else {
            // The role is defined under its slug and then selected by the same slug, so the two
            // must stay equal.
            const QJsonObject role{{QStringLiteral("description"), customization->description}, {QStringLiteral("prompt"), text}};
            args << QStringLiteral("--agents") << compactSortedJson(QJsonObject{{customization->slug, role}})
                 << QStringLiteral("--agent") << customization->slug;
        }
        // An empty model counts as none, leaving the choice to the agent.
        if (customization->model && !customization->model->isEmpty())
            args << QStringLiteral("--model") << *customization->model;
    }
    // Comes last because the prompt follows "--", after which no option would be read.
    appendPrompt(args, prompt);
    return checked(args, prompt);
}

// Unlike start(), the id is required whatever the agent. Its flag or subcommand opens the list,
// followed by the id; an agent with neither cannot be resumed.
LaunchResult<QStringList> resume(const AgentDescriptor& agent, const QString& sessionId, const std::optional<QString>& prompt,
                                 const Grants& grants, const std::optional<QString>& workstreamText,
                                 const std::optional<QString>& browserOutputDir)
{
    const auto id = validated(sessionId);
    if (!id)
        return id.error();
    QStringList args;
    if (const auto* flag = agent.resumeArgument.asFlag())
        args << flag->flag << *id;
    else if (const auto* subcommand = agent.resumeArgument.asSubcommand())
        args << subcommand->word << *id;
    else
        return PanelLaunchError::resumeUnsupported(agent.displayName);
    // No customization is passed on resuming, so the standing instructions go in here again.
    args += orloServerArguments(agent, grants, workstreamText, browserOutputDir, false);
    appendPrompt(args, prompt);
    return checked(args, prompt);
}

namespace {

// The arguments between the invocation's own words and the prompt.
LaunchResult<QStringList> headlessOptions(const AgentDescriptor& agent, const std::optional<QString>& model,
                                          const std::optional<QString>& sessionId, bool toolFree,
                                          const std::optional<QString>& receiptPath, const std::optional<QString>& writableDirectory)
{
    // Every headless run is one of the application's own: none leaves a
    // session behind for the user's history.
    QStringList extra = agent.headlessUnkeptSessionArguments;
    // Tool-free takes precedence: a writable directory is then ignored. A receipt path in turn
    // counts only for tool-free runs, and only for agents that write their last message to a file.
    if (toolFree) {
        extra += agent.headlessToolFreeArguments;
        if (receiptPath) {
            if (const auto* file = agent.headlessReceipt.asLastMessageFile())
                extra << file->flag << *receiptPath;
        }
    } else if (writableDirectory && agent.headlessWriteGrant) {
        extra += agent.headlessWriteGrant->arguments(*writableDirectory);
    }
    QStringList session;
    // Here a missing id is no error, unlike in start(); the run then goes without a session
    // argument. An id that is given must still be valid.
    if (const auto* chosen = agent.sessionBinding.asOrloChosen(); chosen && sessionId) {
        const auto id = validated(*sessionId);
        if (!id)
            return id.error();
        session << chosen->flag << *id;
    }
    QStringList modelGroup;
    if (agent.headlessModelFlag && model && !model->isEmpty())
        modelGroup << *agent.headlessModelFlag << *model;
    return extra + session + modelGroup;
}

} // namespace

// For callers that pass arguments only. An agent that takes its prompt as an argument is refused
// when headlessCommand() moved the prompt to standard input, since the list would hold "-" and no
// prompt. For an agent that reads standard input by design, the list is returned without the
// prompt.
LaunchResult<QStringList> headless(const AgentDescriptor& agent, const QString& prompt, const std::optional<QString>& model,
                                   const std::optional<QString>& sessionId, bool toolFree, const std::optional<QString>& receiptPath,
                                   const std::optional<QString>& writableDirectory)
{
    const auto command = headlessCommand(agent, prompt, model, sessionId, toolFree, receiptPath, writableDirectory);
    if (!command)
        return command.error();
    if (agent.headlessInvocation.asPositional() && !command->standardInput.isEmpty())
        return PanelLaunchError::argumentTooLong(promptTooLong());
    return command->args;
}

// Arguments and standard input for one headless run. The prompt goes in one of the two, and
// untrimmed, unlike in start() and resume().
LaunchResult<HeadlessCommand> headlessCommand(const AgentDescriptor& agent, const QString& prompt, const std::optional<QString>& model,
                                              const std::optional<QString>& sessionId, bool toolFree,
                                              const std::optional<QString>& receiptPath,
                                              const std::optional<QString>& writableDirectory)
{
    if (agent.headlessInvocation.isUnsupported())
        return PanelLaunchError::resumeUnsupported(agent.displayName);
    const auto options = headlessOptions(agent, model, sessionId, toolFree, receiptPath, writableDirectory);
    if (!options)
        return options.error();
    HeadlessCommand command;
    if (const auto* viaStdin = agent.headlessInvocation.asStdin()) {
        command.args = viaStdin->arguments + *options;
        command.standardInput = prompt;
    } else {
        // The pointer is used untested: unsupported and standard-input invocations were dealt with
        // above, which leaves positional. A further kind of invocation would need its own branch
        // before this line.
        command.args = agent.headlessInvocation.asPositional()->arguments + *options;
        if (ArgumentLimits::fits(prompt)) {
            command.args << promptSeparator << prompt;
        } else if (agent.id == AgentID::codex) {
            // codex exec reads its instructions from standard input for "-".
            command.args << QStringLiteral("-");
            // Standard input is not bound by the limit on one argument, so a long prompt still
            // reaches codex whole. Other positional agents get the error below.
            command.standardInput = prompt;
        } else {
            return PanelLaunchError::argumentTooLong(promptTooLong());
        }
    }
    // The prompt already fits or has left the list; this catches the rest, such as a long path or
    // model name.
    for (const QString& arg : command.args) {
        if (!ArgumentLimits::fits(arg))
            return PanelLaunchError::argumentTooLong(QStringLiteral("An argument of the run is longer than the 128 KiB the system allows."));
    }
    return command;
}

} // namespace orlo::AgentArgv
