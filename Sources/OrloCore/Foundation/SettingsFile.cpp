#include "SettingsFile.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace orlo::SettingsFile {

namespace {

// QSettings takes the lock beside the file before every write, waiting with
// no limit: it must find nothing there, or a small regular file of this
// user's that it can read (to judge it stale) and remove. Anything else
// (a FIFO, a folder, a link to a device, a file of another user's or one it
// may not read) would hold it for good.
std::optional<QString> lockUnusableReason(const QString& lock)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(lock).constData(), &info) != 0)
        return std::nullopt;
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(lock);
    if (!S_ISREG(info.st_mode))
        return files::notRegularReason(lock, 0).value_or(QStringLiteral("%1 is not a regular file").arg(lock));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(lock);
    if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR))
        return QStringLiteral("%1 cannot be read and written").arg(lock);
    // A lock holds a process id, a host and an application name.
    if (info.st_size > 4096)
        return QStringLiteral("%1 is larger than a lock").arg(lock);
    return std::nullopt;
}

// The same value once read back from the file, where it may come as text.
bool sameValue(const QVariant& held, const QVariant& stored)
{
    if (held == stored)
        return true;
    const auto isList = [](const QVariant& value) {
        return value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList;
    };
    if (isList(held) || isList(stored))
        return false;
    return held.canConvert<QString>() && stored.canConvert<QString>() && held.toString() == stored.toString();
}

// Whether the file, read afresh, holds exactly what the settings object holds.
bool fileHolds(const QSettings& settings)
{
    const QString path = settings.fileName();
    if (!QFileInfo(path).isFile() || files::notRegularReason(path, maxFileBytes, files::Links::follow))
        return false;
    const QSettings file(path, settings.format());
    if (file.status() != QSettings::NoError)
        return false;
    const QStringList keys = settings.allKeys();
    if (file.allKeys().size() != keys.size())
        return false;
    for (const QString& key : keys)
        if (!file.contains(key) || !sameValue(settings.value(key), file.value(key)))
            return false;
    return true;
}

// Takes over the write QSettings makes by itself once the event loop runs
// after a change, which would take the lock with no limit: it goes through
// sync() instead.
class DeferredWriteGuard : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return false;
        if (auto* settings = qobject_cast<QSettings*>(watched))
            (void)syncLogged(*settings, QStringLiteral("write settings"));
        return true;
    }
};

} // namespace

void guardDeferredWrites(QSettings& settings)
{
    settings.installEventFilter(new DeferredWriteGuard(&settings));
}

Status sync(QSettings& settings)
{
    // A lock that came while running would hold the write for good: it is
    // moved aside, as one found at start is, and the write goes on.
    const QString lock = lockPath(settings.fileName());
    if (const std::optional<QString> unusable = lockUnusableReason(lock)) {
        const Result<QString> moved = files::moveAsideCorrupt(lock, QDateTime::currentDateTimeUtc());
        if (!moved)
            return Status::failure(QStringLiteral("cannot write %1: %2; %3").arg(settings.fileName(), *unusable, moved.reason()));
        log::failure(log::category("settings"), QStringLiteral("write settings"),
                     QStringLiteral("%1; moved to %2").arg(*unusable, *moved));
    }
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return Status::success();
    case QSettings::AccessError:
        // QSettings keeps the first error it met for good, so a write that
        // lands after one that failed (the disk has room again) still reads
        // as failed: the file read afresh tells.
        if (fileHolds(settings))
            return Status::success();
        return Status::failure(QStringLiteral("cannot write %1").arg(settings.fileName()));
    case QSettings::FormatError:
        return Status::failure(QStringLiteral("%1 is not a settings file").arg(settings.fileName()));
    }
    return Status::failure(QStringLiteral("cannot write %1").arg(settings.fileName()));
}

Status syncLogged(QSettings& settings, const QString& operation)
{
    Status synced = sync(settings);
    if (!synced)
        log::failure(log::category("settings"), operation, synced.reason());
    return synced;
}

QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Orlo/Orlo.ini");
}

QString lockPath(const QString& path)
{
    return path + QStringLiteral(".lock");
}

std::optional<QString> Checked::notice() const
{
    if (unusable)
        return QStringLiteral("Orlo's settings file \"%1\" cannot be used (%2) and could not be moved aside (%3). "
                              "Orlo started with its default settings and keeps no changes to them this run.")
            .arg(path, reason, *unusable);
    QStringList told;
    if (movedTo)
        told << QStringLiteral("Orlo's settings file \"%1\" was not a regular file (%2). It was moved to \"%3\", and "
                               "Orlo started with its default settings.")
                    .arg(path, reason, *movedTo);
    if (lockMovedTo)
        told << QStringLiteral("The lock of Orlo's settings file, \"%1\", could not be used (%2). It was moved to "
                               "\"%3\".")
                    .arg(lockPath(path), reason, *lockMovedTo);
    if (told.isEmpty())
        return std::nullopt;
    return told.join(u' ');
}

std::optional<QString> unusableReason(const QString& path)
{
    // Through a link, as QSettings reads: a link to a regular file is fine.
    if (std::optional<QString> file = files::notRegularReason(path, maxFileBytes, files::Links::follow))
        return file;
    return lockUnusableReason(lockPath(path));
}

bool isOpenable(const QString& path)
{
    return !unusableReason(path);
}

Checked setAsideIfNotRegular(const QString& path, const QDateTime& time)
{
    Checked checked;
    checked.path = path;
    const auto setAside = [&](const QString& name, const QString& reason) -> std::optional<QString> {
        checked.reason = reason;
        const Result<QString> moved = files::moveAsideCorrupt(name, time);
        if (!moved) {
            checked.unusable = moved.reason();
            log::failure(log::category("settings"), QStringLiteral("open settings"),
                         QStringLiteral("%1; %2").arg(reason, moved.reason()));
            return std::nullopt;
        }
        log::failure(log::category("settings"), QStringLiteral("open settings"),
                     QStringLiteral("%1; moved to %2").arg(reason, *moved));
        return *moved;
    };
    if (const std::optional<QString> file = files::notRegularReason(path, maxFileBytes, files::Links::follow)) {
        checked.movedTo = setAside(path, *file);
        if (!checked.movedTo)
            return checked;
    }
    if (const std::optional<QString> lock = lockUnusableReason(lockPath(path)))
        checked.lockMovedTo = setAside(lockPath(path), *lock);
    return checked;
}

void withSettings(const QString& path, const std::function<void(QSettings&)>& body)
{
    if (isOpenable(path)) {
        QSettings settings(path, QSettings::IniFormat);
        body(settings);
        // Written here, through the lock's check, not by the destructor.
        (void)syncLogged(settings, QStringLiteral("write settings"));
        return;
    }
    const Result<QString> scratch = files::makePrivateTemporaryDirectory(QStringLiteral("settings"));
    if (!scratch)
        return;
    {
        QSettings settings(*scratch + QStringLiteral("/Orlo.conf"), QSettings::IniFormat);
        body(settings);
    }
    files::removeTreeNoFollow(*scratch);
}

} // namespace orlo::SettingsFile
