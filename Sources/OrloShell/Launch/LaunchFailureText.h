#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Identity.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Launch/PanelLaunchError.h"

#include <QString>

#include <variant>

namespace orlo::LaunchFailureText {

// One sentence telling the user why a panel could not be opened or started.
QString describe(const WorktreeError& error);
QString describe(const IdentityError& error);
QString describe(const PanelLaunchError& error);
// Any other failure: its own reason.
QString describe(const Failure& error);

template <class... Errors>
QString describe(const std::variant<Errors...>& error)
{
    return std::visit([](const auto& e) { return describe(e); }, error);
}

} // namespace orlo::LaunchFailureText
