#pragma once

#include "Result.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class QLockFile;

namespace orlo {

// The folder that holds all of the application's own data.
namespace SupportDirectory {

// ORLO_SUPPORT_DIR when it is set and not blank after trimming spaces and tabs
// (a leading "~" expanded), else $XDG_DATA_HOME/Orlo when XDG_DATA_HOME is an
// absolute path, else home + "/.local/share/Orlo". Reads nothing else, creates
// nothing and cannot fail.
QString path(const QMap<QString, QString>& environment, const QString& home);
// The same for this process's environment and home.
QString current();

QMap<QString, QString> environmentMap(const QProcessEnvironment& environment);

} // namespace SupportDirectory

// One Orlo process per support directory: a lock file named "orlo.lock" in it.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& supportDirectory);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock (a stale lock of a dead process is taken over). Fails when
    // another live process holds it or the folder cannot be created.
    Status acquire();
    bool isHeld() const;
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace orlo
