#pragma once

// For tests of readers that must never wait on a FIFO: watches the thread
// that makes it (a timer beats on its event loop) and, when that thread
// stalls longer than the patience, opens the FIFO for writing again and again
// until it runs, so that a reader stuck on the FIFO gets free and a faulty
// reader fails the test instead of hanging it. finish() tells whether that
// was needed. With make, the FIFO is made at the path; without, whatever an
// agent makes there is freed.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo::test {

class FifoRescue {
public:
    using Clock = std::chrono::steady_clock;

    FifoRescue(const QString& path, std::chrono::milliseconds patience, bool make = true)
        : m_path(QFile::encodeName(path))
    {
        m_made = !make || ::mkfifo(m_path.constData(), 0600) == 0;
        m_beat.store(Clock::now().time_since_epoch().count());
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_beat.store(Clock::now().time_since_epoch().count()); });
        m_timer.start(50);
        m_thread = std::thread([this, patience] {
            std::unique_lock lock(m_mutex);
            while (!m_finished) {
                const Clock::time_point beat{Clock::duration(m_beat.load())};
                if (Clock::now() - beat > patience) {
                    m_needed = true;
                    // Each open for writing lets every waiting reader's open return.
                    const int fd = ::open(m_path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
                m_done.wait_for(lock, std::chrono::milliseconds(100));
            }
        });
    }
    ~FifoRescue() { finish(); }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    bool isMade() const { return m_made; }
    // Ends the watch; true when the thread stalled and a reader was freed.
    bool finish()
    {
        m_timer.stop();
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_needed;
    }

private:
    QByteArray m_path;
    bool m_made = false;
    QTimer m_timer;
    std::atomic<Clock::rep> m_beat;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_needed = false;
    std::thread m_thread;
};

} // namespace orlo::test
