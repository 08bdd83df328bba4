#pragma once

#include "OrloShell/Accounts/AgentModelOption.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The models Claude Code offers: a fixed table of aliases, the user's Claude
// Code settings file and a few environment variables. Never fails.
namespace orlo::ClaudeCodeModelDiscovery {

// The fields read from Claude Code's "settings.json"; other keys are ignored.
struct Settings {
    std::optional<QStringList> availableModels;
    std::optional<QString> model;
    std::optional<QMap<QString, QString>> modelOverrides;
    std::optional<QMap<QString, QString>> env;
    bool operator==(const Settings&) const = default;

    // None when the text is not JSON or a listed key holds another type.
    static std::optional<Settings> decode(const QByteArray& data);
};

// (id, display name, detail) of the built-in aliases, the default first.
const QList<AgentModelOption>& aliases();

using FileReader = std::function<std::optional<QByteArray>(const QString& path)>;

// The options for a configuration directory (absent: "~/.claude").
QList<AgentModelOption> list(const std::optional<QString>& configDir, const QMap<QString, QString>& environment,
                             const FileReader& read);

// A model id as a label: pieces split at "-", each capitalised ("claude" in
// any case becomes "Claude"), joined with spaces.
QString displayName(const QString& id);

} // namespace orlo::ClaudeCodeModelDiscovery
