#pragma once

#include "OrloShell/Launch/Expected.h"

#include <QString>

#include <utility>

namespace orlo {

// Why a panel launch is refused before any process starts. Every case carries
// one text: a path, a session id, an agent's name or a reason.
struct PanelLaunchError {
    enum class Kind {
        missingWorkingDirectory, // the working directory path
        missingConfigDirectory, // the configuration directory path
        invalidSessionId, // the offending session id ("" when none was given)
        agentNotFound, // the agent's name
        resumeUnsupported, // the agent's display name
        argumentTooLong, // what was too long for one argument, and why
    };
    Kind kind = Kind::missingWorkingDirectory;
    QString payload;

    static PanelLaunchError missingWorkingDirectory(QString path) { return {Kind::missingWorkingDirectory, std::move(path)}; }
    static PanelLaunchError missingConfigDirectory(QString path) { return {Kind::missingConfigDirectory, std::move(path)}; }
    static PanelLaunchError invalidSessionId(QString id) { return {Kind::invalidSessionId, std::move(id)}; }
    static PanelLaunchError agentNotFound(QString name) { return {Kind::agentNotFound, std::move(name)}; }
    static PanelLaunchError resumeUnsupported(QString displayName) { return {Kind::resumeUnsupported, std::move(displayName)}; }
    static PanelLaunchError argumentTooLong(QString reason) { return {Kind::argumentTooLong, std::move(reason)}; }

    // A generic description, for logs and for the cases the user interface does
    // not word itself.
    QString description() const;

    bool operator==(const PanelLaunchError&) const = default;
};

// A value or the launch error that stands in its place.
template <class T>
using LaunchResult = Expected<T, PanelLaunchError>;

} // namespace orlo
