#pragma once

#include "OrloCore/Agents/AgentCapabilities.h"
#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloCore/Agents/TranscriptSource.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace orlo {

// How a new session's identifier is bound to its panel.
struct SessionBinding {
    // The application chooses the identifier and passes it after this flag.
    struct OrloChosen {
        QString flag;
        bool operator==(const OrloChosen&) const = default;
    };
    // The agent chooses its own identifier; the panel is bound once the
    // session's transcript shows up.
    struct Discovered {
        bool operator==(const Discovered&) const = default;
    };

    std::variant<OrloChosen, Discovered> value;

    static SessionBinding orloChosen(QString flag) { return {OrloChosen{std::move(flag)}}; }
    static SessionBinding discovered() { return {Discovered{}}; }
    const OrloChosen* asOrloChosen() const { return std::get_if<OrloChosen>(&value); }
    bool isDiscovered() const { return std::holds_alternative<Discovered>(value); }

    bool operator==(const SessionBinding&) const = default;
};

// How an earlier session is resumed.
struct ResumeArgument {
    // The flag followed by the session identifier.
    struct Flag {
        QString flag;
        bool operator==(const Flag&) const = default;
    };
    // The subcommand word followed by the session identifier.
    struct Subcommand {
        QString word;
        bool operator==(const Subcommand&) const = default;
    };
    // The agent cannot resume.
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };

    std::variant<Flag, Subcommand, Unsupported> value;

    static ResumeArgument flag(QString flag) { return {Flag{std::move(flag)}}; }
    static ResumeArgument subcommand(QString word) { return {Subcommand{std::move(word)}}; }
    static ResumeArgument unsupported() { return {Unsupported{}}; }
    const Flag* asFlag() const { return std::get_if<Flag>(&value); }
    const Subcommand* asSubcommand() const { return std::get_if<Subcommand>(&value); }
    bool isUnsupported() const { return std::holds_alternative<Unsupported>(value); }

    bool operator==(const ResumeArgument&) const = default;
};

// How a one-shot headless run is started and given its prompt.
struct HeadlessInvocation {
    // The command line begins with these arguments; the prompt goes to standard input.
    struct Stdin {
        QStringList arguments;
        bool operator==(const Stdin&) const = default;
    };
    // The command line begins with these arguments and ends with the prompt.
    struct Positional {
        QStringList arguments;
        bool operator==(const Positional&) const = default;
    };
    // No headless runs.
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };

    std::variant<Stdin, Positional, Unsupported> value;

    static HeadlessInvocation stdinPrompt(QStringList arguments) { return {Stdin{std::move(arguments)}}; }
    static HeadlessInvocation positional(QStringList arguments) { return {Positional{std::move(arguments)}}; }
    static HeadlessInvocation unsupported() { return {Unsupported{}}; }
    const Stdin* asStdin() const { return std::get_if<Stdin>(&value); }
    const Positional* asPositional() const { return std::get_if<Positional>(&value); }
    bool isUnsupported() const { return std::holds_alternative<Unsupported>(value); }

    bool operator==(const HeadlessInvocation&) const = default;
};

// Where a headless run's final message is read.
struct HeadlessReceipt {
    // The run gets the flag and a file path and writes its final message to the
    // file (read as UTF-8).
    struct LastMessageFile {
        QString flag;
        bool operator==(const LastMessageFile&) const = default;
    };
    // The final message is the run's standard output.
    struct Stdout {
        bool operator==(const Stdout&) const = default;
    };

    std::variant<LastMessageFile, Stdout> value;

    static HeadlessReceipt lastMessageFile(QString flag) { return {LastMessageFile{std::move(flag)}}; }
    static HeadlessReceipt stdoutMessage() { return {Stdout{}}; }
    const LastMessageFile* asLastMessageFile() const { return std::get_if<LastMessageFile>(&value); }
    bool isStdout() const { return std::holds_alternative<Stdout>(value); }

    bool operator==(const HeadlessReceipt&) const = default;
};

// How a headless run is allowed to write one folder.
struct HeadlessWriteGrant {
    // The run gets the directory flag and the folder, then the rule flag and the
    // rule "Edit(/<folder>/**)".
    struct AddDirAndEditRule {
        QString dirFlag;
        QString ruleFlag;
        bool operator==(const AddDirAndEditRule&) const = default;
    };

    // The run reads everything and writes the folder alone: a permission
    // profile of its own, given through configuration overrides ("-c"), that
    // extends the read-only one with the folder writable. Its working folder
    // (the worktree a review reads) stays read-only, whatever sandbox the
    // user's configuration names.
    struct PermissionProfile {
        QString configFlag;
        QString profileName;
        bool operator==(const PermissionProfile&) const = default;
    };

    std::variant<AddDirAndEditRule, PermissionProfile> value;

    static HeadlessWriteGrant addDirAndEditRule(QString dirFlag, QString ruleFlag)
    {
        return {AddDirAndEditRule{std::move(dirFlag), std::move(ruleFlag)}};
    }
    static HeadlessWriteGrant permissionProfile(QString configFlag, QString profileName)
    {
        return {PermissionProfile{std::move(configFlag), std::move(profileName)}};
    }
    const AddDirAndEditRule* asAddDirAndEditRule() const { return std::get_if<AddDirAndEditRule>(&value); }
    const PermissionProfile* asPermissionProfile() const { return std::get_if<PermissionProfile>(&value); }

    // The arguments that let a run write `folder`. The rule is "Edit(/" + folder +
    // "/**)", so an absolute folder gives two slashes after the parenthesis. A
    // profile <p> gives: the flag, default_permissions="<p>"; the flag,
    // permissions.<p>.extends=":read-only"; the flag,
    // permissions.<p>.filesystem={"<folder>"="write"} (the folder a TOML string).
    QStringList arguments(const QString& folder) const;

    bool operator==(const HeadlessWriteGrant&) const = default;
};

// Everything the application knows about one agent program. Built once, never
// changed.
struct AgentDescriptor {
    AgentID id = AgentID::claudeCode;
    // Name shown to the user.
    QString displayName;
    // Name of the symbol image drawn for the agent.
    QString symbolName;
    // Name of the agent's accent colour in the application's palette.
    QString tintName;
    // Command name of the program, looked up through the user's login shell.
    QString binaryName;
    // Absolute paths tried in order when the login shell does not find the
    // program; the first that is an executable file is used.
    QStringList fallbackInstallPaths;
    // Environment variable that tells the agent its configuration directory.
    std::optional<QString> configDirEnvVar;
    // Folder name of the default configuration directory under the home directory.
    QString configDirName;
    // Folder, under the configuration directory, where the program keeps a
    // record of each of its running processes ("<pid>.json"), naming the
    // session that process works in now; none when it keeps no such record.
    std::optional<QString> processRecordsFolder;
    // Arguments that make the program start its sign-in.
    QStringList loginArguments;
    // Environment variables by which a process knows it runs inside this agent's
    // session; removed from the environment of the agents the application starts.
    QStringList sessionMarkersToStrip;
    SessionBinding sessionBinding = SessionBinding::discovered();
    ResumeArgument resumeArgument = ResumeArgument::unsupported();
    HeadlessInvocation headlessInvocation = HeadlessInvocation::unsupported();
    // Flag that precedes a model name on a headless command line.
    std::optional<QString> headlessModelFlag;
    // The default model of headless runs (shown as a placeholder).
    std::optional<QString> headlessDefaultModelName;
    // Arguments that make a headless run work without tools.
    QStringList headlessToolFreeArguments;
    // Arguments that keep a headless run from saving its session: the
    // application's own runs leave no transcript to index, search or resume.
    QStringList headlessUnkeptSessionArguments;
    HeadlessReceipt headlessReceipt = HeadlessReceipt::stdoutMessage();
    // Absent: a headless run cannot be allowed to write.
    std::optional<HeadlessWriteGrant> headlessWriteGrant;
    TranscriptSource transcriptSource = TranscriptSource::ptyCapture;
    // Transcript events and screen texts that signal the agent's state. (Not named
    // "signals": that word is a macro wherever QObject is included.)
    AgentSignalMap signalMap;
    AgentCapabilities capabilities;

    bool operator==(const AgentDescriptor&) const = default;
};

} // namespace orlo
