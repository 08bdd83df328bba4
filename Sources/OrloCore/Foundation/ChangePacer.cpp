/*
 * Limits how often a callback runs, using the time since its last run and a single-shot timer that
 * stands for a change still held.
 */
#include "ChangePacer.h"

namespace orlo {

ChangePacer::ChangePacer(std::function<void()> announce, int intervalMs, QObject* parent)
    : QObject(parent)
    , m_announce(std::move(announce))
    , m_interval(intervalMs)
{
    m_held.setSingleShot(true);
    connect(&m_held, &QTimer::timeout, this, &ChangePacer::announce);
}

void ChangePacer::changed()
{
    if (m_held.isActive())
        return;
    // With an interval of 200, a change 50 ms after the last announcement waits 150 ms.
    const qint64 since = m_last.isValid() ? m_last.elapsed() : m_interval;
    if (since >= m_interval)
        announce();
    else
        m_held.start(int(m_interval - since));
}

void ChangePacer::flush()
{
    if (m_held.isActive())
        announce();
}

void ChangePacer::announce()
{
    // Both timers are reset before the callback, so a change it reports itself is paced as well.
    m_held.stop();
    m_last.start();
    m_announce();
}

} // namespace orlo
