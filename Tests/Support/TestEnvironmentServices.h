#pragma once

// The whole environment's services for tests of the application layer: the
// support folder under a temporary root, the controller's services from
// controllerServices, a tick that runs only when a test calls it, and quiet
// outside parts (cues and desktop alerts are recorded, never played or shown).
// Header-only, because the support libraries link the lower layers.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloCore/Attention/NotificationDelivering.h"
#include "Support/Shell/TestControllerServices.h"

#include <memory>

namespace orlo::test {

inline AppEnvironment::Services environmentServices(const QString& root, const QString& home, AgentLocator agent,
                                                    std::function<QMap<QString, QString>()> environment)
{
    AppEnvironment::Services s;
    s.supportDirectory = root + QStringLiteral("/support");
    s.settingsPath = root + QStringLiteral("/support/preferences.ini");
    s.home = home;
    s.controller = controllerServices(root, agent, std::move(environment), 1);
    s.controller.loginShellPath = [] { return std::optional<QString>(); };
    s.agentLookup = std::move(agent);
    s.tickMilliseconds = 3600 * 1000;
    s.play = [](SoundCue) {};
    s.makeNotifier = [](AlertOpened) { return std::make_unique<RecordingNotifier>(); };
    return s;
}

} // namespace orlo::test
