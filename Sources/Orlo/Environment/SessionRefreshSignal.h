#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace orlo {

// Coalesced requests to refresh the session list: any number of requests
// within the delay of each other give one call of the handler, the delay after
// the last, but no later than the ceiling after the first, so an agent writing
// steadily still refreshes the list every second. request() may be called from
// any thread; the handler runs on the thread the signal lives on (the main
// thread).
class SessionRefreshSignal : public QObject {
    Q_OBJECT

public:
    explicit SessionRefreshSignal(int delayMs = 150, int ceilingMs = 1000, QObject* parent = nullptr);

    void request();
    // Main thread.
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

private:
    QTimer m_timer;
    QElapsedTimer m_pendingSince;
    int m_delayMs;
    int m_ceilingMs;
    std::function<void()> m_handler;
};

// Every `every`-th call answers true, starting with the first.
struct TickDivider {
    int every = 5;
    qint64 count = 0;
    bool advance() { return count++ % every == 0; }
};

} // namespace orlo
