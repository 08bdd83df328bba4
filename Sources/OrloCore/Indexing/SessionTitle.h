#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo::SessionTitle {

inline constexpr qsizetype maxLength = 80;

// The title of a session: the first candidate (its earliest user messages, in
// order) that still holds text once the blocks Claude Code injects into user
// messages are removed and white space is collapsed; cut to 80 characters
// followed by "…".
std::optional<QString> make(const QStringList& candidates);

} // namespace orlo::SessionTitle
