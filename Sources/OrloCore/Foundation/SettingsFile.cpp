#include "SettingsFile.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace orlo::SettingsFile {

namespace {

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
    if (!QFileInfo(path).isFile() || !isOpenable(path))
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

} // namespace

Status sync(QSettings& settings)
{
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

std::optional<QString> Checked::notice() const
{
    if (movedTo)
        return QStringLiteral("Orlo's settings file \"%1\" was not a regular file. It was moved to \"%2\", and Orlo "
                              "started with its default settings.")
            .arg(path, *movedTo);
    if (unusable)
        return QStringLiteral("Orlo's settings file \"%1\" is not a regular file and could not be moved aside (%2). "
                              "Orlo started with its default settings and keeps no changes to them this run.")
            .arg(path, *unusable);
    return std::nullopt;
}

bool isOpenable(const QString& path)
{
    struct stat target {};
    // Through a link, as QSettings reads: a link to a regular file is fine.
    return ::stat(QFile::encodeName(path).constData(), &target) != 0 || S_ISREG(target.st_mode);
}

Checked setAsideIfNotRegular(const QString& path, const QDateTime& time)
{
    Checked checked;
    checked.path = path;
    if (isOpenable(path))
        return checked;
    const Result<QString> moved = files::moveAsideCorrupt(path, time);
    if (moved) {
        checked.movedTo = *moved;
        log::failure(log::category("settings"), QStringLiteral("open settings"),
                     QStringLiteral("%1 is not a regular file; moved to %2").arg(path, *moved));
    } else {
        checked.unusable = moved.reason();
        log::failure(log::category("settings"), QStringLiteral("open settings"), moved.reason());
    }
    return checked;
}

} // namespace orlo::SettingsFile
