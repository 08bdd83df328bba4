#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// What Linux accepts on one command line: each argument and each environment
// entry at most 128 KiB (the terminating zero included), and all of them
// together within the system's ARG_MAX.
namespace ArgumentLimits {

constexpr qsizetype maxArgumentBytes = 128 * 1024 - 1;

bool fits(const QString& argument);

// A reason, fit to show, when the command line cannot be executed.
std::optional<QString> check(const QString& executable, const QStringList& args, const QStringList& environment);

} // namespace ArgumentLimits

} // namespace orlo
