#include "AgentRegistry.h"

#include <QDir>

namespace orlo::AgentRegistry {

namespace {

// The home directory without a trailing slash, so suffixes can be appended.
QString homeDirectory()
{
    QString home = QDir::homePath();
    while (home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return home;
}

AgentDescriptor makeClaudeCode()
{
    const QString home = homeDirectory();
    AgentDescriptor d;
    d.id = AgentID::claudeCode;
    d.displayName = QStringLiteral("Claude Code");
    d.symbolName = QStringLiteral("sparkle");
    d.tintName = QStringLiteral("orange");
    d.binaryName = QStringLiteral("claude");
    // The user's own install locations first, then the system-wide ones.
    d.fallbackInstallPaths = {
        home + QStringLiteral("/.local/bin/claude"),
        home + QStringLiteral("/.claude/local/claude"),
        home + QStringLiteral("/.npm-global/bin/claude"),
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/claude"),
        QStringLiteral("/usr/local/bin/claude"),
        QStringLiteral("/usr/bin/claude"),
    };
    d.configDirEnvVar = QStringLiteral("CLAUDE_CONFIG_DIR");
    d.configDirName = QStringLiteral(".claude");
    d.processRecordsFolder = QStringLiteral("sessions");
    d.loginArguments = {QStringLiteral("auth"), QStringLiteral("login")};
    d.sessionMarkersToStrip = {QStringLiteral("CLAUDE_CODE_CHILD_SESSION"), QStringLiteral("CLAUDECODE"),
                               QStringLiteral("CLAUDE_CODE_ENTRYPOINT")};
    d.sessionBinding = SessionBinding::orloChosen(QStringLiteral("--session-id"));
    d.resumeArgument = ResumeArgument::flag(QStringLiteral("--resume"));
    d.headlessInvocation = HeadlessInvocation::stdinPrompt({QStringLiteral("-p")});
    d.headlessModelFlag = QStringLiteral("--model");
    d.headlessDefaultModelName = QStringLiteral("sonnet");
    // "--tools" followed by an empty argument: no tools at all.
    d.headlessToolFreeArguments = {QStringLiteral("--tools"), QString(QLatin1String(""))};
    d.headlessUnkeptSessionArguments = {QStringLiteral("--no-session-persistence")};
    d.headlessReceipt = HeadlessReceipt::stdoutMessage();
    d.headlessWriteGrant = HeadlessWriteGrant::addDirAndEditRule(QStringLiteral("--add-dir"), QStringLiteral("--allowedTools"));
    d.transcriptSource = TranscriptSource::claudeProjects;
    // Versions that leave the stop reason of their last reply empty end the
    // turn with a system line instead: "turn_duration" or "stop_hook_summary".
    d.signalMap.completedTypes = {QStringLiteral("assistant:end_turn"), QStringLiteral("system:turn_duration"),
                                  QStringLiteral("system:stop_hook_summary")};
    d.signalMap.erroredTypes = {QStringLiteral("assistant:error")};
    d.signalMap.needsInputPrefix = QStringLiteral("permission-mode:");
    d.signalMap.noInputNeededModes = {QStringLiteral("auto"), QStringLiteral("acceptEdits"), QStringLiteral("bypassPermissions")};
    // 2.1 writes its "permission-mode" line at every prompt.
    d.signalMap.modeRepeatsAtEveryPrompt = true;
    d.signalMap.approvalScreenPatterns = {{QStringLiteral("Do you want to"), QStringLiteral("1. Yes")}};
    // The first group is an older menu's; the others are the menus 2.1 draws:
    // one question or a tab of several ("... enter to select ..."), a question
    // with several answers ("... space to toggle ...").
    d.signalMap.questionScreenPatterns = {
        {QStringLiteral("Enter to select"), QStringLiteral("Chat about this")},
        {QStringLiteral("\u2191/\u2193 to navigate"), QStringLiteral("enter to select")},
        {QStringLiteral("\u2191/\u2193 to navigate"), QStringLiteral("space to toggle")},
        // A dialog of its own, at start or after a turn ("Make auto mode your
        // default permission mode?").
        {QStringLiteral("enter to confirm"), QStringLiteral("esc to decline")},
    };
    // A rejected key shows "401 invalid x-api-key · retrying in ..." while the
    // request is tried again, and "Invalid API key · Fix external API key" once
    // it gives up.
    d.signalMap.authFailureScreenPatterns = {
        {QStringLiteral("401"), QStringLiteral("authentication_error")},
        {QStringLiteral("OAuth token has expired")},
        {QStringLiteral("Please run /login")},
        {QStringLiteral("401"), QStringLiteral("invalid x-api-key")},
        {QStringLiteral("Invalid API key")},
    };
    d.signalMap.rateLimitScreenPatterns = {{QStringLiteral("429"), QStringLiteral("retrying in"), QStringLiteral("attempt")}};
    // Once it gives up on a request: "∷ API Error: 500 Internal server error.
    // This is a server-side issue ...", "∷ API Error: 400 Invalid request",
    // "∷ API Error: Connection dropped (ECONNRESET). ...". Its answers are
    // marked "● ", and a turn the user interrupted "∷ Interrupted".
    d.signalMap.errorScreenPatterns = {{QStringLiteral("\u2237 API Error")}};
    // "500 Internal server error · retrying in 6s · attempt 5/10".
    d.signalMap.retryScreenPatterns = {{QStringLiteral("retrying in"), QStringLiteral("attempt")}};
    d.capabilities = AgentCapabilities::claudeCodeToday;
    return d;
}

AgentDescriptor makeCodex()
{
    const QString home = homeDirectory();
    AgentDescriptor d;
    d.id = AgentID::codex;
    d.displayName = QStringLiteral("Codex");
    d.symbolName = QStringLiteral("rhombus");
    d.tintName = QStringLiteral("teal");
    d.binaryName = QStringLiteral("codex");
    // The system-wide install locations first, then the user's own.
    d.fallbackInstallPaths = {
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/codex"),
        QStringLiteral("/usr/local/bin/codex"),
        QStringLiteral("/usr/bin/codex"),
        home + QStringLiteral("/.local/bin/codex"),
        home + QStringLiteral("/.npm-global/bin/codex"),
    };
    d.configDirEnvVar = QStringLiteral("CODEX_HOME");
    d.configDirName = QStringLiteral(".codex");
    d.loginArguments = {QStringLiteral("login")};
    d.sessionMarkersToStrip = {};
    d.sessionBinding = SessionBinding::discovered();
    d.resumeArgument = ResumeArgument::subcommand(QStringLiteral("resume"));
    d.headlessInvocation = HeadlessInvocation::positional({QStringLiteral("exec")});
    d.headlessModelFlag = QStringLiteral("--model");
    d.headlessDefaultModelName = QStringLiteral("gpt-5.6-sol");
    d.headlessToolFreeArguments = {QStringLiteral("-s"), QStringLiteral("read-only"), QStringLiteral("--skip-git-repo-check")};
    d.headlessUnkeptSessionArguments = {QStringLiteral("--ephemeral")};
    d.headlessReceipt = HeadlessReceipt::lastMessageFile(QStringLiteral("-o"));
    // A review writes its findings into its hand-off folder and nowhere
    // else: its own permission profile keeps the worktree it reads read-only
    // (the "workspace-write" sandbox would let it write there, and in the
    // temporary folders).
    d.headlessWriteGrant = HeadlessWriteGrant::permissionProfile(QStringLiteral("-c"), QStringLiteral("orlo_reviewer"));
    d.transcriptSource = TranscriptSource::codexRollouts;
    d.signalMap.completedTypes = {QStringLiteral("task_complete")};
    d.signalMap.erroredTypes = {QStringLiteral("turn_aborted")};
    d.signalMap.needsInputPrefix = QStringLiteral("escalation_");
    d.signalMap.noInputNeededModes = {};
    // Its menu before it runs a command, and the one before it runs a tool
    // of an MCP server ("Allow the orlo-panels MCP server to run tool ...?"
    // with "Allow", "Allow for this session", "Always allow", "Cancel").
    d.signalMap.approvalScreenPatterns = {
        {QStringLiteral("Press enter to confirm or esc to cancel"), QStringLiteral("Yes, proceed")},
        {QStringLiteral("MCP server to run tool"), QStringLiteral("enter to submit")},
    };
    // Its offer at start to move to a newer model ("1. Try new model",
    // "2. Use existing model").
    d.signalMap.questionScreenPatterns = {
        {QStringLiteral("Try new model"), QStringLiteral("Use existing model")},
    };
    d.signalMap.authFailureScreenPatterns = {
        {QStringLiteral("account/read failed"), QStringLiteral("unauthorized"), QStringLiteral("401")},
        {QStringLiteral("refresh token"), QStringLiteral("sign in again")},
        // "Unexpected ..." under "Reconnecting... n/5", "unexpected ..." once it gives up.
        {QStringLiteral("Unexpected status 401 Unauthorized")},
        {QStringLiteral("unexpected status 401 Unauthorized")},
    };
    d.signalMap.rateLimitScreenPatterns = {{QStringLiteral("exceeded retry limit, last status: 429")}};
    // Its error line once it gives up, marked "■ " (its answers are marked
    // "• "; "■ Conversation interrupted" is the user's doing): a server error
    // past its retries ("■ We’re currently experiencing high demand, ..." for
    // a 500, "■ unexpected status 503 Service Unavailable: ..."), the body of
    // a refused request as sent ("■ {"error":{...}}" for a 400), a dropped
    // connection ("■ stream disconnected before completion: ...").
    d.signalMap.errorScreenPatterns = {
        {QStringLiteral("\u25A0 unexpected status")},
        {QStringLiteral("\u25A0 {"), QStringLiteral("error")},
        {QStringLiteral("\u25A0 We\u2019re currently experiencing high demand")},
        {QStringLiteral("\u25A0 stream disconnected before completion")},
    };
    // "Reconnecting... 1/5 (0s • esc to interrupt)".
    d.signalMap.retryScreenPatterns = {{QStringLiteral("Reconnecting..."), QStringLiteral("esc to interrupt")}};
    d.capabilities = AgentCapabilities::codexToday;
    return d;
}

} // namespace

const AgentDescriptor& claudeCode()
{
    static const AgentDescriptor descriptor = makeClaudeCode();
    return descriptor;
}

const AgentDescriptor& codex()
{
    static const AgentDescriptor descriptor = makeCodex();
    return descriptor;
}

const AgentDescriptor& descriptor(AgentID id)
{
    switch (id) {
    case AgentID::codex:
        return codex();
    case AgentID::claudeCode:
        break;
    }
    return claudeCode();
}

const QList<AgentDescriptor>& all()
{
    static const QList<AgentDescriptor> descriptors = [] {
        QList<AgentDescriptor> list;
        for (AgentID id : allAgentIDs())
            list.append(descriptor(id));
        return list;
    }();
    return descriptors;
}

BackendDescriptor backend(const BackendID& id)
{
    if (const BackendID::Ollama* server = id.asOllama()) {
        return {id, QStringLiteral("Ollama (local)"), BackendInjection::environment(QStringLiteral("OLLAMA_HOST"), server->host),
                AuthMode::none(), UsageSource::unmetered};
    }
    if (id.isOpenAI()) {
        return {id, QStringLiteral("OpenAI"), BackendInjection::vendorDefault(), AuthMode::accountFile(QStringLiteral("auth.json")),
                UsageSource::transcriptRateLimits};
    }
    return {id, QStringLiteral("Anthropic"), BackendInjection::vendorDefault(), AuthMode::accountFile(QStringLiteral(".claude.json")),
            UsageSource::cachedAccountFile};
}

} // namespace orlo::AgentRegistry
