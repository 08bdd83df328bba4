#pragma once

#include <QDateTime>

#include <functional>

namespace orlo {

// Everything that reads the time takes a Clock, so tests can fix or move it.
// A default-constructed clock reads the system time.
class Clock {
public:
    Clock() = default;
    explicit Clock(std::function<QDateTime()> now) : m_now(std::move(now)) {}

    static Clock system() { return Clock(); }
    // A clock that always answers the given time.
    static Clock fixed(const QDateTime& time)
    {
        return Clock([time] { return time; });
    }

    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTimeUtc(); }
    // Seconds since 1970, with a fraction: the unit the databases store.
    double secondsSince1970() const { return now().toMSecsSinceEpoch() / 1000.0; }

private:
    std::function<QDateTime()> m_now;
};

// A clock whose time the owner sets and advances; copies share the time.
class ManualClock {
public:
    explicit ManualClock(const QDateTime& start) : m_time(std::make_shared<QDateTime>(start)) {}
    Clock clock() const
    {
        auto time = m_time;
        return Clock([time] { return *time; });
    }
    void set(const QDateTime& time) { *m_time = time; }
    void advance(qint64 milliseconds) { *m_time = m_time->addMSecs(milliseconds); }
    QDateTime now() const { return *m_time; }

private:
    std::shared_ptr<QDateTime> m_time;
};

} // namespace orlo
