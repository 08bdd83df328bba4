#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QDateTime>
#include <QString>

#include <optional>

class QSettings;

namespace orlo::SettingsFile {

// Writes what the settings object holds to its file now and says whether the
// file took it: QSettings keeps a failed write (a full disk, a folder it
// cannot make) to itself until asked.
Status sync(QSettings& settings);

// sync(), with a failure logged as "<operation> failed: <reason>".
Status syncLogged(QSettings& settings, const QString& operation);

// The file QSettings(IniFormat, UserScope, "Orlo", "Orlo") reads, worked out
// without opening it: "<XDG config folder>/Orlo/Orlo.ini".
QString defaultPath();

// What was found at a settings file's path before anything opened it.
struct Checked {
    // Where something that is not a regular file was moved to (QSettings
    // would wait for good reading a FIFO, and fail every write to a folder).
    std::optional<QString> movedTo;
    // Why it could not be moved: the file must not be opened this run.
    std::optional<QString> unusable;
    // A sentence for the user; nothing when there is nothing to tell.
    std::optional<QString> notice() const;
    QString path;
};
Checked setAsideIfNotRegular(const QString& path, const QDateTime& time);

// True when nothing is at path or it is (or links to) a regular file: only
// then may a QSettings open it.
bool isOpenable(const QString& path);

} // namespace orlo::SettingsFile
