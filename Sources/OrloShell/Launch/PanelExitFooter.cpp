/*
 * Turns an exit code and an optional follow-up action into the message and button of an ended
 * panel.
 */
#include "PanelExitFooter.h"

namespace orlo {

PanelExitFooter PanelExitFooter::make(qint32 exitCode, const std::optional<PanelExitAction>& action)
{
    const QString base = exitCode == 0 ? QStringLiteral("Process exited")
                                       : QStringLiteral("Process exited with code %1").arg(exitCode);
    if (!action)
        return PanelExitFooter{base, std::nullopt};
    // SignInAgain is the variant's one alternative, so std::get needs no check; a second
    // alternative would need a branch here.
    const auto& signIn = std::get<PanelExitAction::SignInAgain>(action->value);
    return PanelExitFooter{
        base + QStringLiteral(" \u00B7 Login expired"),
        Action{QStringLiteral("Sign in again"),
               QStringLiteral("Opens a shell with ") + signIn.command + QStringLiteral(" typed for this account. Press Return to run it.")},
    };
}

} // namespace orlo
