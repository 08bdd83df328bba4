/*
 * Creates a uniquely named folder for one run and ties its removal to the lifetime of a move-only
 * value, so exactly one owner deletes it.
 */
#include "PrivateRunFolder.h"

#include "OrloCore/Foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <sys/stat.h>

namespace orlo {

QString PrivateRunFolder::defaultBase()
{
    const Result<QString> root = files::privateTemporaryRoot();
    return root ? *root : QString();
}

std::optional<PrivateRunFolder> PrivateRunFolder::make(const QString& base, const QString& purpose)
{
    if (base.isEmpty())
        return std::nullopt;
    const QString parent = base + QLatin1Char('/') + purpose;
    if (!files::ensurePrivateDirectory(parent))
        return std::nullopt;
    const QString path = parent + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Plain mkdir fails if the path already exists, so an existing folder is never adopted and
    // later deleted.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return std::nullopt;
    return PrivateRunFolder(path);
}

// Emptying the source's path keeps its destructor from removing the folder the new owner still
// uses.
PrivateRunFolder::PrivateRunFolder(PrivateRunFolder&& other) noexcept : m_path(std::exchange(other.m_path, QString()))
{
}

PrivateRunFolder::~PrivateRunFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

} // namespace orlo
