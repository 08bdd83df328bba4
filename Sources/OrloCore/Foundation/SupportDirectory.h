#pragma once

#include "Result.h"

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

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

// One Orlo process per support directory: a lock file named "orlo.lock" in it,
// held with an advisory lock (flock) for the life of the process, so a lock
// left by a process that died is free again at once. The file names the
// holder ("<pid>\n<application>\n<host>\n"), for the message a second start
// shows; it is removed when the lock is released. Nothing waits for the disk:
// what keeps other processes out is the kernel's lock, not the file's text.
class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& supportDirectory);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock. Fails when another live process holds it or the folder
    // cannot be created.
    Status acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace orlo
