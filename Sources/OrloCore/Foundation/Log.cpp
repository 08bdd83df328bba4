/*
 * Hands out one logging category per name from a map guarded by a mutex, and writes messages to a
 * category without quoting them.
 */
#include "Log.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>
#include <string>

namespace orlo::log {

namespace {

struct CategoryEntry {
    // QLoggingCategory keeps the pointer it is given, so this string must outlive the category and
    // stay unchanged. Map nodes do not move, which keeps it valid.
    std::string fullName;
    std::unique_ptr<QLoggingCategory> category;
};

} // namespace

const QLoggingCategory& category(const char* name)
{
    static QMutex mutex;
    static std::map<std::string, CategoryEntry> categories;
    QMutexLocker locker(&mutex);
    auto [it, inserted] = categories.try_emplace(name);
    if (inserted) {
        it->second.fullName = std::string("com.tovin.orlo.") + name;
        it->second.category = std::make_unique<QLoggingCategory>(it->second.fullName.c_str());
    }
    return *it->second.category;
}

void failure(const QLoggingCategory& category, const QString& operation, const QString& reason)
{
    qCWarning(category).noquote() << operation + QStringLiteral(" failed: ") + reason;
}

void info(const QLoggingCategory& category, const QString& message)
{
    qCInfo(category).noquote() << message;
}

} // namespace orlo::log
