#pragma once

#include <QString>

#include <optional>

namespace orlo {

// The two layouts of a review page, stored by their raw values "inline" and
// "sideBySide".
enum class DiffLayout { inlineLayout, sideBySide };

QString rawValue(DiffLayout layout);
std::optional<DiffLayout> diffLayoutFromRawValue(const QString& raw);

} // namespace orlo
