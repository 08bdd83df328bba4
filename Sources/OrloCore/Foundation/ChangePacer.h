#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace orlo {

// Announces a source's changes when they may come many times a second (the
// first scans of thousands of repositories, landing one by one): a change
// after a quiet spell is announced at once; while changes keep coming, at
// most once an interval, each announcement covering every change before it.
// The views that rebuild on each announcement then take a bounded share of
// the main thread however fast the changes come. Main thread.
class ChangePacer : public QObject {
public:
    ChangePacer(std::function<void()> announce, int intervalMs, QObject* parent = nullptr);

    // Announces now, or once the interval since the last announcement is over.
    void changed();
    // Announces a change still held, now (a caller waits on it).
    void flush();

private:
    void announce();

    std::function<void()> m_announce;
    int m_interval;
    QElapsedTimer m_last;
    QTimer m_held;
};

} // namespace orlo
