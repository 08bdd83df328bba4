#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The colour theme of the whole application. `system` follows the desktop's
// light or dark setting; `glass` is dark and lets the desktop show through.
enum class OrloTheme { system, dark, white, glass };

namespace OrloThemes {

// The four themes in order.
const QList<OrloTheme>& all();
// "system", "dark", "white", "glass".
QString rawValue(OrloTheme theme);
// Exact and case-sensitive; none for anything else.
std::optional<OrloTheme> fromRawValue(const QString& raw);

} // namespace OrloThemes

} // namespace orlo
