#include "SettingsFile.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

namespace orlo::SettingsFile {

Status sync(QSettings& settings)
{
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return Status::success();
    case QSettings::AccessError:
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
