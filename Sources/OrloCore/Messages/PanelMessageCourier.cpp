/*
 * Wakes agents that have stored messages waiting by typing a short notice into their terminals. A
 * pass of pump asks the store for the waiting recipients, moves earlier notices along in
 * advanceInFlight, then types at most one notice for a panel that meets the conditions, and a
 * timer sends Return afterwards. userInput and processStarted fill the maps those conditions read,
 * so they take effect from the next pass on.
 */
#include "PanelMessageCourier.h"

#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloCore/Messages/PanelMessageText.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace orlo {

namespace {

const QLoggingCategory& messagingLog()
{
    return log::category("panel-messaging");
}

} // namespace

PanelMessageCourier::PanelMessageCourier(std::shared_ptr<PanelMessageStore> store, Services services, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_services(std::move(services))
{
}

void PanelMessageCourier::post(const PanelMessageDraft& draft)
{
    if (Result<PanelMessage> posted = m_store->post(draft, m_services.clock.now()); !posted)
        log::failure(messagingLog(), QStringLiteral("post"), posted.reason());
    if (onTrafficChanged)
        onTrafficChanged();
}

bool PanelMessageCourier::isQuiet(const QString& panelId, const QDateTime& now) const
{
    // A panel with no recorded input counts as quiet. After input at 12:00:00.000, 12:00:09.999 is
    // still too early and 12:00:10.000 is quiet.
    const auto last = m_lastInput.constFind(panelId);
    return last == m_lastInput.cend() || last->msecsTo(now) >= qint64(quietSeconds) * 1000;
}

void PanelMessageCourier::pump(const QHash<QString, NotchActivityItem::State>& states)
{
    Result<QStringList> pending = m_store->pendingRecipients();
    if (!pending)
        return;
    // Runs before the candidates are looked at, so a notice whose agent has just finished no
    // longer blocks the next one in this same pass.
    advanceInFlight(states);

    QStringList candidates = *pending;
    // Panels with nothing pending are visited too, so that a hold is lifted once their messages
    // were read elsewhere.
    candidates += m_notices.keys();
    candidates += QStringList(m_held.cbegin(), m_held.cend());
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const QSet<QString> pendingSet(pending->cbegin(), pending->cend());

    bool typed = false;
    for (const QString& panelId : std::as_const(candidates)) {
        QList<PanelMessage> messages;
        if (pendingSet.contains(panelId))
            messages = m_store->unnotified(panelId).valueOr({});
        const int count = m_notices.value(panelId);
        const auto state = states.constFind(panelId);
        const QDateTime now = m_services.clock.now();

        if (messages.isEmpty()) {
            m_held.remove(panelId);
            continue;
        }
        // The count is of notices since the last user input: 0 to 4 let another one out, 5 holds
        // the panel, whether its agent is at rest or not.
        if (count > noticeLimit) {
            m_held.insert(panelId);
            continue;
        }
        if (state == states.cend() || !state->isAtRest()) {
            m_held.remove(panelId);
            continue;
        }
        m_held.remove(panelId);
        if (!isQuiet(panelId, now) || m_dirty.contains(panelId) || m_inFlight.contains(panelId)
            || (m_services.isHandingOff && m_services.isHandingOff(panelId)))
            continue;
        const QString notice = PanelMessageText::notice(messages);
        if (notice.isEmpty())
            continue;
        // Marked before it is typed: if the mark fails, nothing is typed and the messages stay
        // pending for the next pass. Once marked, they are not announced again unless
        // resetNotified clears the mark.
        if (!m_store->markNotified(panelId, now))
            continue;
        if (m_services.type)
            m_services.type(panelId, notice);
        m_inFlight.insert(panelId, PanelMessageDelivery::Flight{PanelMessageDelivery::Flight::Stage::awaitingPickup,
                                                                m_services.clock.now()});
        // User input within the delay raises the epoch, and Return is then not sent, since it
        // would submit the user's text along with the notice.
        const quint64 epoch = m_inputEpoch.value(panelId);
        QTimer::singleShot(m_services.submitDelayMs, this, [this, panelId, epoch] {
            if (m_inputEpoch.value(panelId) != epoch)
                return;
            // The state passed to pump is older by the delay, so it is asked for afresh; an
            // unknown state means no Return.
            const std::optional<NotchActivityItem::State> state =
                m_services.stateNow ? m_services.stateNow(panelId) : std::nullopt;
            if (!state || !state->isAtRest())
                return;
            if (m_services.isHandingOff && m_services.isHandingOff(panelId))
                return;
            if (m_services.submit)
                m_services.submit(panelId);
        });
        m_notices.insert(panelId, count + 1);
        typed = true;
    }
    if (typed && onTrafficChanged)
        onTrafficChanged();
}

// A flight leaves the map in two ways. Not picked up, it is dropped at the first pass 600 s or
// more after typing that finds the agent at rest or unknown. Picked up, it has no time limit and
// ends once the agent is known to be at rest; an unknown state keeps it.
void PanelMessageCourier::advanceInFlight(const QHash<QString, NotchActivityItem::State>& states)
{
    using Stage = PanelMessageDelivery::Flight::Stage;
    const QDateTime now = m_services.clock.now();
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        const auto state = states.constFind(it.key());
        const bool atRestOrUnknown = state == states.cend() || state->isAtRest();
        if (it->stage == Stage::awaitingPickup) {
            if (atRestOrUnknown) {
                if (it->since.secsTo(now) >= pickupTimeoutSeconds) {
                    it = m_inFlight.erase(it);
                    continue;
                }
            } else {
                it->stage = Stage::pickedUp;
            }
        } else if (state != states.cend() && state->isAtRest()) {
            it = m_inFlight.erase(it);
            continue;
        }
        ++it;
    }
}

void PanelMessageCourier::userInput(const QString& panelId, DraftEffect effect)
{
    if (effect == DraftEffect::none)
        return;
    m_notices.insert(panelId, 0);
    m_inputEpoch[panelId] += 1;
    m_lastInput.insert(panelId, m_services.clock.now());
    m_held.remove(panelId);
    // An effect other than these two leaves the unfinished-line mark as it was.
    if (effect == DraftEffect::ends)
        m_dirty.remove(panelId);
    else if (effect == DraftEffect::typing)
        m_dirty.insert(panelId);
}

void PanelMessageCourier::processStarted(const QString& panelId)
{
    // The unfinished line and the followed notice belonged to the process before, and would
    // otherwise hold back the notice to the new one.
    m_dirty.remove(panelId);
    m_inFlight.remove(panelId);
    if (Status reset = m_store->resetNotified(panelId); !reset)
        log::failure(messagingLog(), QStringLiteral("resetNotified"), reset.reason());
}

} // namespace orlo
