#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// An agent's plug-in root holds "installed_plugins.json", naming where each
// installed plug-in lives: {"plugins": {"<name>": [{"installPath": "..."}]}}.
namespace SkillPluginManifest {

// Every installPath of the manifest; none when it is missing or not of that
// shape (a value of the wrong type anywhere makes the whole file unreadable).
std::optional<QSet<QString>> installPaths(const QString& pluginRoot);

} // namespace SkillPluginManifest

} // namespace orlo
