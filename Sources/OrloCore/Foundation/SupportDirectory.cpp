/*
 * Works out where the application keeps its data and lets one process at a time claim that folder.
 * The folder comes from an environment map and a home path passed in, so the choice depends on
 * nothing else except the user database for "~user". The lock goes from `acquire` to `release`
 * through `m_fd`, which is negative whenever nothing is held. The destructor releases too, so the
 * lock lasts no longer than its object.
 */
#include "SupportDirectory.h"

#include "Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo {

namespace {

// "~" alone is home; "~/x" is below home; "~user/x" is below that user's home.
QString expandTilde(const QString& path, const QString& home)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // For "~ann/x" the slash is at 4, so three characters from 1 give "ann" and the rest is "/x";
    // without a slash, -1 takes everything after the tilde.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return home + rest;
    const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
    // An unknown user leaves the path as written, tilde included.
    if (!entry || !entry->pw_dir)
        return path;
    return QString::fromLocal8Bit(entry->pw_dir) + rest;
}

} // namespace

QString SupportDirectory::path(const QMap<QString, QString>& environment, const QString& home)
{
    const QString configured = text::trimmedWhitespace(environment.value(QStringLiteral("ORLO_SUPPORT_DIR")));
    if (!configured.isEmpty())
        return expandTilde(configured, home);
    const QString dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
    // An unset, empty or relative value falls through to the default below home.
    if (QDir::isAbsolutePath(dataHome))
        return dataHome + QStringLiteral("/Orlo");
    return home + QStringLiteral("/.local/share/Orlo");
}

QString SupportDirectory::current()
{
    return path(environmentMap(QProcessEnvironment::systemEnvironment()), QDir::homePath());
}

QMap<QString, QString> SupportDirectory::environmentMap(const QProcessEnvironment& environment)
{
    QMap<QString, QString> map;
    for (const QString& key : environment.keys())
        map.insert(key, environment.value(key));
    return map;
}

SingleInstanceLock::SingleInstanceLock(const QString& supportDirectory)
    : m_path(supportDirectory + QStringLiteral("/orlo.lock"))
{
}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

Status SingleInstanceLock::acquire()
{
    // flock treats a second open of the file as a rival even within one process, so a repeated
    // call must stop here or it would be refused by its own lock.
    if (isHeld())
        return Status::success();
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return Status::failure(QStringLiteral("cannot create %1").arg(QFileInfo(m_path).absolutePath()));
    const QByteArray path = QFile::encodeName(m_path);
    // A holder that releases removes the file: a lock taken on a file that is
    // no longer the one at the path is no lock, and is taken again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Close-on-exec matters because a program started from here would otherwise inherit the
        // descriptor and keep the lock alive after this process ends.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return Status::failure(QStringLiteral("cannot take the lock %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved first, since the read and the close below may overwrite errno.
            const int error = errno;
            QByteArray holder(32, '\0');
            const ssize_t read = ::pread(fd, holder.data(), holder.size(), 0);
            ::close(fd);
            if (error != EWOULDBLOCK)
                return Status::failure(QStringLiteral("cannot take the lock %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(error))));
            // The text "4211\nOrlo\nhost\n" gives 4211; an empty or unreadable file gives 0.
            const qint64 pid = read > 0 ? holder.left(read).split('\n').value(0).toLongLong() : 0;
            return Status::failure(QStringLiteral("Orlo is already running (process %1) with %2").arg(pid).arg(QFileInfo(m_path).absolutePath()));
        }
        struct stat opened = {};
        struct stat named = {};
        // Inode numbers are unique only within one device, so both are compared; stat fails when
        // the path is already gone.
        if (::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0 || opened.st_ino != named.st_ino
            || opened.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        const QByteArray holder = QByteArray::number(::getpid()) + '\n' + QCoreApplication::applicationName().toUtf8()
                                  + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, holder.constData(), holder.size(), 0) != holder.size()) {
            // The kernel's lock is held all the same; only the message a
            // second start shows lacks the process.
        }
        m_fd = fd;
        return Status::success();
    }
    return Status::failure(QStringLiteral("cannot take the lock %1").arg(m_path));
}

void SingleInstanceLock::release()
{
    // Without this check, an object that failed to acquire would delete the real holder's file
    // from its destructor.
    if (m_fd < 0)
        return;
    // Removed while still held, so no other process takes a lock on a file
    // about to go.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
    m_fd = -1;
}

} // namespace orlo
