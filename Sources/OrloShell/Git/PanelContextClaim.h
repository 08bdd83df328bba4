#pragma once

#include "OrloShell/Git/PanelLocation.h"

#include <QString>

#include <optional>
#include <variant>

// The checks and texts of an agent's claim about the directory its panel works
// in (the panel_context tool) and the title it may give its panel.
namespace orlo::PanelContextClaim {

// Why a claim is refused; the message goes back to the agent unchanged.
struct Rejection {
    QString message;
    bool operator==(const Rejection&) const = default;
};

// The longest title a claim may set, in characters.
constexpr int titleLimit = 80;

// The answer to a directory outside the panel's project, or one that does not exist.
QString refusal();

// The claimed directory in canonical form (trimmed, standardised, symbolic
// links resolved, no trailing "/"), or why it is refused: empty, not absolute,
// or not an existing directory.
std::variant<QString, Rejection> canonicalize(const QString& claimed);
// Whether a claim that resolved to this location may be recorded: main,
// worktree and a detached checkout may; outside and the other gaps may not.
bool isAttributable(const PanelLocation& location);
// The panel title a claim may set: its first non-empty line trimmed of spaces
// and tabs, cut to titleLimit characters with "…"; none when empty.
std::optional<QString> title(const std::optional<QString>& claimed);
// The reply to the agent once the claim is recorded.
QString confirmation(const PanelLocation& location, const QString& cwd, const std::optional<QString>& title);

} // namespace orlo::PanelContextClaim
