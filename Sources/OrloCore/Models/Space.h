#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Models/Project.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace orlo {

// A space: a named group of projects that share environment variables, an
// identity and launch overrides.
struct Space {
    QString id{};
    QString name{};
    // Name of the symbol drawn for the space.
    QString icon{};
    // Environment variables every terminal panel of the space gets.
    QMap<QString, QString> envVars{};
    std::optional<QString> rootPath{};
    QList<Project> projects{};
    // Absent or "home": the built-in home identity.
    std::optional<QString> identityId{};
    std::optional<QString> accent{};
    // Per agent, the command that replaces the agent's plain command here.
    QMap<AgentID, QString> launchOverrides{};
    std::optional<QString> lastSelectedProjectId{};

    bool operator==(const Space&) const = default;
};

} // namespace orlo
