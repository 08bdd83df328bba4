#pragma once

// What the benchmarks measure with: samples and their order statistics, the
// main thread's longest hold, and a private X server for a run.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTimer>

#include "Support/Xvfb.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace orlo::bench {

struct Samples {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    // The value below which this fraction of the samples lie.
    double at(double fraction)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(double(values.size()) * fraction))];
    }
    double median() { return at(0.5); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// The main thread's longest hold: a zero-interval timer's largest gap.
class MainThreadProbe {
public:
    MainThreadProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_last = -1;
        m_clock.start();
        m_timer.start();
    }
    double stopMs()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};

// The longest stretch the main thread stays away from its event loop while
// `until` is false, at most `limitMs`, sampled by a 1 ms timer.
inline double longestGap(const std::function<bool()>& until, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    tick.start();
    while (!until() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

// The user + system time of one process so far, in clock ticks, with that of
// the children it has waited for (the programs it ran that have ended) when
// withChildren is true; -1 when it is gone.
inline qint64 processTicks(qint64 pid, bool withChildren = false)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    qint64 ticks = 0;
    for (int field = 11; field <= (withChildren ? 14 : 12); ++field)
        ticks += fields.value(field).toLongLong();
    return ticks;
}

// A private X server of 1920×1080 for the run; with DISPLAY set and
// allowed, that display instead.
struct PrivateDisplay {
    QProcess server;
    QString name;

    bool start(bool takeGivenDisplay = false)
    {
        if (const QString given = qEnvironmentVariable("DISPLAY"); takeGivenDisplay && !given.isEmpty()) {
            name = given;
            return true;
        }
        name = test::startXvfb(server, QSize(1920, 1080));
        return !name.isEmpty();
    }
    ~PrivateDisplay()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
        }
    }
};

} // namespace orlo::bench
