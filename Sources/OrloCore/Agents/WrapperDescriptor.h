#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/WrapperID.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// How the application recognises a wrapper on this machine and in a launch
// command, and how the wrapper runs each agent.
struct WrapperDescriptor {
    WrapperID id = WrapperID::caveman;
    QString displayName;
    // The wrapper's command name: looked up through the login shell to detect it,
    // and compared with the last path component of a launch command's first
    // word. Absent: never recognised in a command, detected only by its paths.
    std::optional<QString> binaryNameOnPath;
    // Absolute paths whose existence shows that the wrapper is installed.
    QStringList candidatePaths;
    // Per agent, the command words that start it through the wrapper.
    QMap<AgentID, QString> verbs;
    // The wrapper parses options of its own, so arguments meant for the agent
    // follow a "--" separator.
    bool parsesArgumentsItself = false;

    bool operator==(const WrapperDescriptor&) const = default;
};

} // namespace orlo
