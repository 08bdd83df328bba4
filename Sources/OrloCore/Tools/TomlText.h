#pragma once

#include <QString>
#include <QStringList>

namespace orlo {

// Values written into "-c key=value" configuration overrides, which Codex reads
// as TOML. The forms chosen are valid both as TOML and as JSON.
namespace TomlText {

// A basic string: quotation marks around the text; backslash, quotation mark
// and every control character (U+0000..U+001F and U+007F) escaped; "/" and all
// other characters, non-ASCII included, kept as they are.
QString basicString(const QString& text);

// An inline array of basic strings without blanks: ["a","b"].
QString stringArray(const QStringList& items);

} // namespace TomlText

} // namespace orlo
