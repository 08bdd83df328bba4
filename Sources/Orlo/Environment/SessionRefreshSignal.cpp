/*
 * Restarts one single-shot timer for each request, on the object's own thread, and measures the
 * ceiling from the request that started the wait.
 */
#include "SessionRefreshSignal.h"

#include <algorithm>

namespace orlo {

SessionRefreshSignal::SessionRefreshSignal(int delayMs, int ceilingMs, QObject* parent)
    : QObject(parent), m_delayMs(delayMs), m_ceilingMs(std::max(delayMs, ceilingMs))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_handler)
            m_handler();
    });
}

void SessionRefreshSignal::request()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_timer.isActive()) {
                m_pendingSince.start();
                m_timer.start(m_delayMs);
                return;
            }
            // With 150 and 1000, a request 900 ms in restarts the timer for 100.
            const qint64 left = m_ceilingMs - m_pendingSince.elapsed();
            m_timer.start(int(std::clamp<qint64>(left, 0, m_delayMs)));
        },
        Qt::QueuedConnection);
}

} // namespace orlo
