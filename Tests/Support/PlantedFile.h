#pragma once

// For tests of readers that must read only regular files: plant() puts a FIFO
// or a link to /dev/zero where the reader looks, and endsByItself() runs the
// read on a thread of its own and tells whether it ended by itself. A read
// held by what is planted (waiting on a FIFO for 10 s, or reading the device
// until the process grew by 64 MB) is freed instead, so that the test fails
// rather than hang the run or take the machine's memory: the FIFO is opened
// for writing (the reader's open returns and its read ends) and every
// descriptor on /dev/zero is put onto /dev/null (its read ends).

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringView>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::test {

// Makes a FIFO at path (kind "fifo") or a link there to /dev/zero (kind
// "zero"); false when it could not, or for any other kind.
inline bool plant(QStringView kind, const QString& path)
{
    if (kind == u"fifo")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return kind == u"zero" && QFile::link(QStringLiteral("/dev/zero"), path);
}

// Adds a column "kind" to a test's data, with a row for each kind plant()
// makes: "FIFO" and "link to /dev/zero".
inline void addPlantedKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
}

// A read started on a thread of its own, for a test that has more to do while
// it runs; endsByItself() then waits for it. The memory it may take counts
// from the start, the 10 s from the wait. A read not waited for is waited for
// (and freed) when this goes.
class PlantedFileRead {
public:
    PlantedFileRead(const QString& planted, std::function<void()> read)
        : m_planted(QFile::encodeName(planted))
        , m_before(residentBytes())
        , m_thread([this, read = std::move(read)] {
            read();
            m_done = true;
        })
    {
    }
    ~PlantedFileRead() { endsByItself(); }
    PlantedFileRead(const PlantedFileRead&) = delete;
    PlantedFileRead& operator=(const PlantedFileRead&) = delete;

    // Waits for the read, freeing it when it is held; true when it ended by
    // itself.
    bool endsByItself()
    {
        if (!m_thread.joinable())
            return !m_freed;
        QElapsedTimer waited;
        waited.start();
        while (!m_done) {
            if (waited.elapsed() > 10000 || residentBytes() - m_before > 64 * 1024 * 1024) {
                m_freed = true;
                free();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_thread.join();
        return !m_freed;
    }

private:
    // Resident memory of this process, in bytes.
    static qint64 residentBytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        return statm.readLine().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    }

    void free() const
    {
        if (const int fifo = ::open(m_planted.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC); fifo >= 0)
            ::close(fifo);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        for (int fd = 0; fd < 1024; ++fd) {
            if (fd != null && QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd)) == u"/dev/zero")
                ::dup2(null, fd);
        }
        ::close(null);
    }

    const QByteArray m_planted;
    const qint64 m_before;
    std::atomic_bool m_done = false;
    bool m_freed = false;
    std::thread m_thread; // last, so that the read starts with the rest in place
};

// Runs read on a thread of its own; true when it ended by itself.
inline bool endsByItself(const QString& planted, std::function<void()> read)
{
    return PlantedFileRead(planted, std::move(read)).endsByItself();
}

// What read gives when it ends by itself; nothing when it had to be freed.
template <typename Read>
std::optional<std::invoke_result_t<Read&>> resultIfItEnds(const QString& planted, Read read)
{
    std::optional<std::invoke_result_t<Read&>> result;
    if (!endsByItself(planted, [&] { result.emplace(read()); }))
        return std::nullopt;
    return result;
}

} // namespace orlo::test
