#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace orlo::SettingsFile {

// Writes what the settings object holds to its file now and says whether the
// file took it: QSettings keeps a failed write (a full disk, a folder it
// cannot make) to itself until asked. A lock QSettings would wait on for good,
// come while running, is moved aside first (and logged), as at start.
Status sync(QSettings& settings);

// Makes the write QSettings does by itself after a change, once the event loop
// runs, go through sync(): its own waits on the lock with no limit.
void guardDeferredWrites(QSettings& settings);

// sync(), with a failure logged as "<operation> failed: <reason>".
Status syncLogged(QSettings& settings, const QString& operation);

// The file QSettings(IniFormat, UserScope, "Orlo", "Orlo") reads, worked out
// without opening it: "<XDG config folder>/Orlo/Orlo.ini".
QString defaultPath();

// The most a settings file may hold; QSettings reads it whole on the main
// thread, so one larger counts as not a regular file.
constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

// The lock QSettings takes beside the file on every write ("<file>.lock").
QString lockPath(const QString& path);

// What was found at a settings file's path, and at its lock's, before
// anything opened them.
struct Checked {
    // Where something that is not a regular file was moved to (QSettings
    // would wait for good reading a FIFO, and fail every write to a folder).
    std::optional<QString> movedTo;
    // Where a lock QSettings could neither take nor clear was moved to (it
    // would wait for it for good).
    std::optional<QString> lockMovedTo;
    // Why the file or its lock could not be moved: the file must not be
    // opened this run.
    std::optional<QString> unusable;
    // A sentence for the user; nothing when there is nothing to tell.
    std::optional<QString> notice() const;
    QString path;
    // Why the file or the lock was not usable, when one was not.
    QString reason;
};
Checked setAsideIfNotRegular(const QString& path, const QDateTime& time);

// Why a QSettings must not open the file at path: the file is not (and does
// not link to) a regular file, or is larger than maxFileBytes; or its lock
// is there and is not a regular file of this user's that it can read and
// write (a FIFO, a folder, a link, a file of another user's or without
// permissions: QSettings would wait on it for good). Nothing when it may.
std::optional<QString> unusableReason(const QString& path);
// unusableReason() gives nothing.
bool isOpenable(const QString& path);

// Runs body with a QSettings on the file at path, when it may be opened;
// otherwise on a scratch file of its own, removed afterwards, so nothing is
// remembered and nothing waits.
void withSettings(const QString& path, const std::function<void(QSettings&)>& body);

} // namespace orlo::SettingsFile
