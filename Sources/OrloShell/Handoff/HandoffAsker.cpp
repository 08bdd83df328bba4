/*
 * Drives a small state machine per panel that types the hand-off request and later presses Return.
 * An ask goes from waiting to typed to submitted, and readiness is asked again before each of the
 * two steps. The owner must call poll repeatedly, since a blocked or settling ask has no timer of
 * its own; the one timer here covers the pause between text and Return. Tokens tie that timer to
 * the ask that started it.
 */
#include "OrloShell/Handoff/HandoffAsker.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace orlo {

namespace HandoffPrompt {

QString text()
{
    return QStringLiteral(
        "Before we close: call the orlo-panels tool `memory_capture` with what this session worked out \u2014 `title`, "
        "plus `decisions` (key choices, one per line), `gotchas` (surprises the next person needs), `touched` "
        "(important files, one per line), and `objective`/`status` if useful. Include `next` ONLY if this "
        "conversation explicitly agreed on one \u2014 you said you would do something later, or we agreed to tackle "
        "it separately. If you would only be inferring what logically comes next, leave `next` out. No reply text "
        "is needed. If this session did no real work and there is nothing to hand over, call the same tool with "
        "`nothing: true` and no other fields. Answer with the tool either way, not with a reply.");
}

QString waitText(HandoffWait wait)
{
    switch (wait) {
    case HandoffWait::agentWorking:
        return QStringLiteral("Waiting for the agent to finish its turn before asking");
    case HandoffWait::promptOnScreen:
        return QStringLiteral("Waiting for the question on screen to be answered before asking");
    case HandoffWait::userTyping:
        return QStringLiteral("Waiting for your unfinished line to be sent or cleared before asking");
    }
    return {};
}

// Looks at the last six non-empty lines, from the bottom up, so dialog wording further up in the
// scrollback does not count. "Enter to confirm" matches in any case, while "center to select" does
// not, because the key must start a word.
bool dialogOnScreen(const QString& screen)
{
    static const QRegularExpression footer(
        QStringLiteral("\\b(enter|return) to (confirm|select|continue|submit)\\b|\\besc to (cancel|decline|go back|exit)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = screen.split(QLatin1Char('\n'));
    int seen = 0;
    for (qsizetype i = lines.size() - 1; i >= 0 && seen < 6; --i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        ++seen;
        if (footer.match(line).hasMatch())
            return true;
    }
    return false;
}

} // namespace HandoffPrompt

HandoffAsker::HandoffAsker(QObject* parent)
    : QObject(parent)
{
}

std::optional<HandoffWait> HandoffAsker::readiness(const QString& panelId) const
{
    return m_services.readiness ? m_services.readiness(panelId) : std::nullopt;
}

// Replaces any earlier ask of the panel, and the new token makes that ask's pending Return timer
// void.
void HandoffAsker::ask(const QString& panelId)
{
    Ask ask;
    ask.token = m_nextToken++;
    m_asks.insert(panelId, ask);
    advance(panelId);
}

void HandoffAsker::cancel(const QString& panelId) { m_asks.remove(panelId); }

void HandoffAsker::cancelAll() { m_asks.clear(); }

void HandoffAsker::poll()
{
    // Works on a copy of the ids, because the callbacks run by advance may add or remove asks. An
    // id removed meanwhile is skipped there.
    const QStringList ids = m_asks.keys();
    for (const QString& id : ids)
        advance(id);
}

std::optional<HandoffAsker::Stage> HandoffAsker::stage(const QString& panelId) const
{
    const auto it = m_asks.constFind(panelId);
    return it == m_asks.cend() ? std::nullopt : std::optional(it->stage);
}

std::optional<HandoffWait> HandoffAsker::waitingFor(const QString& panelId) const
{
    const auto it = m_asks.constFind(panelId);
    return it == m_asks.cend() || it->stage == Stage::submitted ? std::nullopt : it->blockedBy;
}

void HandoffAsker::advance(const QString& panelId)
{
    auto it = m_asks.find(panelId);
    if (it == m_asks.end() || it->stage == Stage::submitted || it->returnScheduled)
        return;
    it->blockedBy = readiness(panelId);
    if (it->blockedBy) {
        // Any block restarts the settling time from zero, so the panel must accept typing without
        // a break between polls.
        it->readyFor.invalidate();
        return;
    }
    if (it->stage == Stage::waiting) {
        // With a settling time, the first ready check just starts the clock. At 500 ms and polls
        // at 0, 300 and 600 ms, the text is typed at the third.
        if (m_services.settleMs > 0) {
            if (!it->readyFor.isValid())
                it->readyFor.start();
            if (it->readyFor.elapsed() < m_services.settleMs)
                return;
        }
        it->stage = Stage::typed;
        if (m_services.type)
            m_services.type(panelId, HandoffPrompt::text());
        scheduleReturn(panelId);
        return;
    }
    // Typed earlier, Return held back: the panel accepts typing again.
    pressReturn(panelId, it->token);
}

void HandoffAsker::scheduleReturn(const QString& panelId)
{
    auto it = m_asks.find(panelId);
    // Keeps poll from pressing Return before the delay has passed; advance skips the ask while
    // this is set.
    it->returnScheduled = true;
    const quint64 token = it->token;
    QPointer<HandoffAsker> self = this;
    QTimer::singleShot(m_services.submitDelayMs, this, [self, panelId, token] {
        if (!self)
            return;
        auto ask = self->m_asks.find(panelId);
        if (ask == self->m_asks.end() || ask->token != token)
            return;
        // Cleared before readiness is checked, so that a Return held back here can be pressed by a
        // later poll.
        ask->returnScheduled = false;
        ask->blockedBy = self->readiness(panelId);
        if (!ask->blockedBy)
            self->pressReturn(panelId, token);
    });
}

void HandoffAsker::pressReturn(const QString& panelId, quint64 token)
{
    auto it = m_asks.find(panelId);
    if (it == m_asks.end() || it->token != token || it->stage != Stage::typed)
        return;
    // The stage changes before the callbacks run, so a poll from inside them cannot submit the
    // same ask twice.
    it->stage = Stage::submitted;
    if (m_services.submit)
        m_services.submit(panelId);
    if (m_services.onSubmitted)
        m_services.onSubmitted(panelId);
}

} // namespace orlo
