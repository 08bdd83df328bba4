#include "SupportDirectory.h"

#include "Text.h"

#include <QDir>
#include <QLockFile>

#include <pwd.h>
#include <unistd.h>

namespace orlo {

namespace {

// "~" alone is home; "~/x" is below home; "~user/x" is below that user's home.
QString expandTilde(const QString& path, const QString& home)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return home + rest;
    const passwd* entry = ::getpwnam(user.toLocal8Bit().constData());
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

SingleInstanceLock::~SingleInstanceLock() = default;

Status SingleInstanceLock::acquire()
{
    if (isHeld())
        return Status::success();
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return Status::failure(QStringLiteral("cannot create %1").arg(QFileInfo(m_path).absolutePath()));
    auto lock = std::make_unique<QLockFile>(m_path);
    // A lock is stale only when its process is gone; never by age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qint64 pid = 0;
        QString hostname;
        QString application;
        if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &hostname, &application))
            return Status::failure(QStringLiteral("Orlo is already running (process %1) with %2").arg(pid).arg(QFileInfo(m_path).absolutePath()));
        return Status::failure(QStringLiteral("cannot take the lock %1").arg(m_path));
    }
    m_lock = std::move(lock);
    return Status::success();
}

bool SingleInstanceLock::isHeld() const
{
    return m_lock && m_lock->isLocked();
}

} // namespace orlo
