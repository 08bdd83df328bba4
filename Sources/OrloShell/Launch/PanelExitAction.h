#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace orlo {

// The one action a panel can offer after its process ended.
struct PanelExitAction {
    // Sign in again: the sign-in command for the panel's agent and account.
    struct SignInAgain {
        QString command;
        bool operator==(const SignInAgain&) const = default;
    };
    std::variant<SignInAgain> value;

    static PanelExitAction signInAgain(QString command) { return PanelExitAction{SignInAgain{std::move(command)}}; }

    bool operator==(const PanelExitAction&) const = default;
};

} // namespace orlo
