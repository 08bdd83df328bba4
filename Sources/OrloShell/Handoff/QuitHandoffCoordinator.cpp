/*
 * Asks several agents for their notes in one round under a shared deadline and calls onAllSettled
 * when the round ends. Answers and skipped panels shrink m_outstanding; the last one out, skip()
 * or a tick() past the deadline leads to settle(). A set m_deadline is what marks a round as
 * running.
 */
#include "OrloShell/Handoff/QuitHandoffCoordinator.h"

namespace orlo {

QuitHandoffCoordinator::QuitHandoffCoordinator(QObject* parent)
    : QObject(parent), m_asker(new HandoffAsker(this))
{
    m_asker->useHooksOf(this);
}

void QuitHandoffCoordinator::setTypingSettleMs(int milliseconds) { m_asker->services().settleMs = milliseconds; }

void QuitHandoffCoordinator::begin(const QList<Ask>& asks, const QDateTime& now)
{
    // A new round replaces one still running, and onAllSettled is not called for the old one.
    m_asker->cancelAll();
    // With nobody to ask, onAllSettled runs before begin() returns.
    if (asks.isEmpty()) {
        settle();
        return;
    }
    m_outstanding = asks;
    m_deadline = now.addSecs(deadlineSeconds);
    for (const Ask& ask : asks)
        m_asker->ask(ask.panelId);
    emit changed();
}

void QuitHandoffCoordinator::noteCaptured(const std::optional<QString>& panelId,
                                          const std::optional<QString>& sessionId, const std::optional<QString>& cwd)
{
    if (!m_deadline || m_outstanding.isEmpty())
        return;
    // Counted before anything is removed. With two panels without a session in the same directory
    // the count is 2, and the directory decides for neither.
    int byDirectory = 0;
    if (cwd)
        for (const Ask& ask : std::as_const(m_outstanding))
            if (!ask.sessionId && ask.cwd == cwd)
                ++byDirectory;
    const qsizetype before = m_outstanding.size();
    m_outstanding.removeIf([&](const Ask& ask) {
        const bool answered = (panelId && ask.panelId == *panelId) || (sessionId && ask.sessionId == sessionId)
                              || (byDirectory == 1 && !ask.sessionId && ask.cwd == cwd);
        if (answered)
            m_asker->cancel(ask.panelId);
        return answered;
    });
    if (before > 0 && m_outstanding.isEmpty())
        settle();
    else if (m_outstanding.size() != before)
        emit changed();
}

void QuitHandoffCoordinator::skip()
{
    if (m_deadline)
        settle();
}

void QuitHandoffCoordinator::clearAndAsk(const QString& panelId)
{
    if (!m_deadline || !m_asker->isAsking(panelId))
        return;
    if (clearLine)
        clearLine(panelId);
    // Polls at once, so the panel is looked at again without waiting for the next tick().
    m_asker->poll();
    emit changed();
}

void QuitHandoffCoordinator::skipPanel(const QString& panelId)
{
    if (!m_deadline)
        return;
    const qsizetype before = m_outstanding.size();
    m_outstanding.removeIf([&](const Ask& ask) { return ask.panelId == panelId; });
    if (m_outstanding.size() == before)
        return;
    m_asker->cancel(panelId);
    if (m_outstanding.isEmpty())
        settle();
    else
        emit changed();
}

bool QuitHandoffCoordinator::wasAsked(const QString& panelId) const
{
    const std::optional<HandoffAsker::Stage> stage = m_asker->stage(panelId);
    // A panel without a stage counts as not asked, like one still waiting.
    return stage && *stage != HandoffAsker::Stage::waiting;
}

void QuitHandoffCoordinator::tick(const QDateTime& now)
{
    if (m_deadline && now > *m_deadline)
        settle();
    else
        poll();
}

void QuitHandoffCoordinator::poll()
{
    if (m_deadline)
        m_asker->poll();
}

void QuitHandoffCoordinator::settle()
{
    // Reset before the signal and the hook, so a skip() or tick() made from them finds no round
    // and cannot settle it twice.
    m_deadline.reset();
    m_outstanding.clear();
    m_asker->cancelAll();
    emit changed();
    if (onAllSettled)
        onAllSettled();
}

} // namespace orlo
