/*
 * Runs a memory-card refresh on a thread of its own and brings its outcome back as a state change
 * on the main thread. start() gives each pass a new generation, and the queued delivery publishes
 * only while that generation is still current. reset() therefore drops a running pass just by
 * replacing the generation.
 */
#include "SessionSummaryRefreshModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <thread>

namespace orlo {

SessionSummaryRefreshModel::SessionSummaryRefreshModel(Run run, QObject* parent)
    : QObject(parent), m_run(std::move(run))
{
    if (!m_run)
        m_run = [](const SessionSummaryRefreshInput& input) { return SessionSummaryRefreshRunner::standard().run(input); };
}

void SessionSummaryRefreshModel::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void SessionSummaryRefreshModel::reset()
{
    m_generation = QUuid::createUuid();
    setState(Idle{});
}

void SessionSummaryRefreshModel::start(const SessionSummaryRefreshInput& input)
{
    if (isRunning())
        return;
    m_generation = QUuid::createUuid();
    const QUuid generation = m_generation;
    setState(Running{});
    QPointer<SessionSummaryRefreshModel> self(this);
    // The agent may run for minutes and a stale pass is left to finish: each
    // pass has a thread of its own rather than one the shared pool needs.
    std::thread([run = m_run, input, generation, self, app = QPointer(QCoreApplication::instance())] {
        const SessionSummaryRefreshResult result = run(input);
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, generation, result] {
                // Tested here, not on the worker, because the model may be destroyed or reset on
                // the main thread while the agent runs; the queued call has the application as its
                // context, so it arrives even when the model is gone.
                if (!self || self->m_generation != generation)
                    return;
                if (const auto* card = std::get_if<MemoryCard>(&result.value))
                    self->setState(Ready{*card});
                else
                    self->setState(Failed{std::get<SessionSummaryRefreshResult::Failed>(result.value).message});
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace orlo
