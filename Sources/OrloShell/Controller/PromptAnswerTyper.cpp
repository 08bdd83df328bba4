/*
 * Keeps one pending answer per panel and moves it on through advance(), first from answer() itself
 * and then from a poll timer that stops once nothing is pending. An answer waits for a settled
 * screen, is typed, then watches the change count. It ends when the screen changes, the menu goes
 * or the retypes run out.
 */
#include "OrloShell/Controller/PromptAnswerTyper.h"

namespace orlo {

PromptAnswerTyper::PromptAnswerTyper(QObject* parent)
    : QObject(parent)
{
    connect(&m_poll, &QTimer::timeout, this, &PromptAnswerTyper::poll);
}

void PromptAnswerTyper::answer(const QString& panelId, const QString& key, std::function<bool()> stands)
{
    Pending pending;
    pending.key = key;
    pending.stands = std::move(stands);
    pending.askedAt.start();
    if (!advance(panelId, pending)) {
        // An earlier answer for this panel may still be pending, and it must not outlive the new
        // one.
        m_pending.remove(panelId);
        return;
    }
    m_pending.insert(panelId, std::move(pending));
    if (!m_poll.isActive())
        m_poll.start(m_services.pollMs);
}

bool PromptAnswerTyper::advance(const QString& panelId, Pending& pending)
{
    const std::optional<Screen> screen = m_services.screen ? m_services.screen(panelId) : std::nullopt;
    // The panel is gone, or its menu went (answered, or another in its place).
    if (!screen || !pending.stands || !pending.stands())
        return false;
    if (!pending.typed) {
        if (screen->stillMilliseconds >= m_services.settleMs || pending.askedAt.elapsed() >= m_services.longestWaitMs)
            typeNow(panelId, pending, *screen);
        return true;
    }
    // The agent drew something after the key: it has it.
    if (screen->changeCount != pending.changeCountWhenTyped)
        return false;
    // With the defaults, an unchanged screen gets the key again after 2500 ms, which takes
    // `retypes` from 1 to 0; another 2500 ms without change ends the answer.
    if (pending.typedAt.elapsed() < m_services.confirmMs)
        return true;
    if (pending.retypes <= 0)
        return false;
    --pending.retypes;
    typeNow(panelId, pending, *screen);
    return true;
}

void PromptAnswerTyper::typeNow(const QString& panelId, Pending& pending, const Screen& screen)
{
    pending.typed = true;
    pending.changeCountWhenTyped = screen.changeCount;
    pending.typedAt.start();
    if (m_services.type)
        m_services.type(panelId, pending.key);
}

void PromptAnswerTyper::poll()
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (advance(it.key(), it.value()))
            ++it;
        else
            it = m_pending.erase(it);
    }
    if (m_pending.isEmpty())
        m_poll.stop();
}

} // namespace orlo
