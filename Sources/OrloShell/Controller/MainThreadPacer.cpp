/*
 * Queues closures and runs them first in, first out from a zero-interval, single-shot timer that
 * is started again while work is left over.
 */
#include "OrloShell/Controller/MainThreadPacer.h"

#include <QElapsedTimer>

namespace orlo {

MainThreadPacer::MainThreadPacer(int budgetMilliseconds, QObject* parent) : QObject(parent), m_budget(budgetMilliseconds)
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    connect(&m_turn, &QTimer::timeout, this, &MainThreadPacer::drain);
}

void MainThreadPacer::post(std::function<void()> work)
{
    m_queue.push_back(std::move(work));
    if (!m_turn.isActive())
        m_turn.start();
}

void MainThreadPacer::drain()
{
    QElapsedTimer slice;
    slice.start();
    while (!m_queue.empty() && slice.elapsed() < m_budget) {
        // Moved out and popped before it runs, so the work may itself call post() without
        // disturbing the item being run.
        std::function<void()> work = std::move(m_queue.front());
        m_queue.pop_front();
        work();
    }
    if (!m_queue.empty())
        m_turn.start();
}

} // namespace orlo
