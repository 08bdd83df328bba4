#pragma once

#include <QLoggingCategory>
#include <QString>

namespace orlo::log {

// The category "com.tovin.orlo.<name>". Categories live for the whole process;
// asking twice for one name gives the same object.
const QLoggingCategory& category(const char* name);

// Logs "<operation> failed: <reason>" as a warning. Never pass values that are
// private (tokens, typed text, cookies): they are not logged at all.
void failure(const QLoggingCategory& category, const QString& operation, const QString& reason);

// Logs an informational line in the category.
void info(const QLoggingCategory& category, const QString& message);

} // namespace orlo::log
