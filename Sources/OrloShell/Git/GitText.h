#pragma once

// Small text helpers shared by the git readers.

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo::gittext {

// Splits at tab characters with at most maxSplits splits; empty fields are kept
// and the last field keeps any further tabs.
QStringList splitTabs(const QString& line, int maxSplits);

// A decimal integer: an optional leading "+" or "-", then one or more ASCII
// digits, nothing else; an overflow gives no value.
std::optional<qint64> parseDecimal(const QString& text);

// The output trimmed of white space and line breaks when it is not empty.
std::optional<QString> nonEmptyTrimmed(const QString& text);

// The lines of an output split at "\n", empty ones dropped.
QStringList nonEmptyLines(const QString& text);

} // namespace orlo::gittext
