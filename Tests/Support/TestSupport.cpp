/*
 * Supplies what many tests share: paths below the compiled-in data folders, whole-file reads and
 * writes, a wait for a count to settle, and a forked worker killed in the middle of its work.
 */
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace orlo::test {

QString fixturePath(const QString& relative)
{
    return QStringLiteral(ORLO_FIXTURES_DIR "/") + relative;
}

QString dataPath(const QString& relative)
{
    return QStringLiteral(ORLO_TEST_DATA_DIR "/") + relative;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path + QStringLiteral(": ") + file.errorString()));
    QCOMPARE(file.write(data), data.size());
}

bool isMapped(const QByteArray& library)
{
    return readFile(QStringLiteral("/proc/self/maps")).contains(library);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compares samples taken quiet apart: counts of 3, 5, 5 return true after the second wait. The
// timeout is checked only before a wait, so the last one may run past it.
bool holdsStill(const std::function<int()>& count, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    int seen = count();
    while (clock.elapsed() < timeout.count()) {
        QTest::qWait(int(quiet.count()));
        const int now = count();
        if (now == seen)
            return true;
        seen = now;
    }
    return false;
}

bool killMidWay(const std::function<bool()>& work, std::chrono::microseconds after)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // When work gives up, _exit ends the child without running the exit handlers or flushing
        // the stdio buffers it inherited from the test.
        while (work()) {
        }
        ::_exit(1);
    }
    ::usleep(static_cast<useconds_t>(after.count()));
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that had already left with status 1 was not ended by the signal, so this gives
    // false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace orlo::test
