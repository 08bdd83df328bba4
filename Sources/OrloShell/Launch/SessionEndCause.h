#pragma once

#include "OrloShell/Launch/PanelExit.h"

#include <QString>

#include <optional>

namespace orlo {

// Why an agent session ended, as the session index stores it.
enum class SessionEndCause {
    cleanExit,
    failed,
    panelClosed,
    closedUnanswered,
    closedUnasked,
    stopped,
    appQuit,
    orphaned,
};

QString rawValue(SessionEndCause cause);
// Exactly the eight raw values; anything else gives no value.
std::optional<SessionEndCause> sessionEndCauseFromRawValue(const QString& raw);
// cleanExit when the exit would close its panel, otherwise failed.
SessionEndCause sessionEndCauseFrom(const PanelExit& exit);

} // namespace orlo
