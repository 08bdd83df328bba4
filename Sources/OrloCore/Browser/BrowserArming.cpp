/*
 * Keeps the table of which agent panel drives which browser panel and answers from it whether an
 * agent may drive. The table is keyed by browser panel, so a second driver for one panel cannot be
 * stored; the other rule, one panel per agent, holds because arm removes the agent's other entry
 * before it inserts. Lookups by agent therefore search the values and can stop at the first match.
 */
#include "OrloCore/Browser/BrowserArming.h"

#include "OrloCore/Browser/CredentialFreeScope.h"

#include <QStringList>

#include <algorithm>

namespace orlo {

std::optional<QString> BrowserArming::arm(const QString& browserPanelId, const QString& agentPanelId)
{
    std::lock_guard guard(m_lock);
    std::optional<QString> released;
    for (auto it = m_driverByPanel.begin(); it != m_driverByPanel.end();) {
        // The panel being armed is passed over, so arming the same pair again releases nothing and
        // returns none.
        if (it.value() == agentPanelId && it.key() != browserPanelId) {
            released = it.key();
            it = m_driverByPanel.erase(it);
        } else {
            ++it;
        }
    }
    // Replaces a former driver of this panel, whom the return value does not mention.
    m_driverByPanel.insert(browserPanelId, agentPanelId);
    return released;
}

void BrowserArming::disarm(const QString& browserPanelId)
{
    std::lock_guard guard(m_lock);
    m_driverByPanel.remove(browserPanelId);
}

bool BrowserArming::isArmed(const QString& browserPanelId) const
{
    std::lock_guard guard(m_lock);
    return m_driverByPanel.contains(browserPanelId);
}

std::optional<QString> BrowserArming::driver(const QString& browserPanelId) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_driverByPanel.constFind(browserPanelId);
    return it == m_driverByPanel.constEnd() ? std::nullopt : std::optional(*it);
}

std::optional<QString> BrowserArming::panelDriven(const QString& agentPanelId) const
{
    std::lock_guard guard(m_lock);
    for (auto it = m_driverByPanel.constBegin(); it != m_driverByPanel.constEnd(); ++it)
        if (it.value() == agentPanelId)
            return it.key();
    return std::nullopt;
}

QStringList BrowserArming::drivenPanels() const
{
    std::lock_guard guard(m_lock);
    QStringList ids = m_driverByPanel.keys();
    // QHash gives its keys in no fixed order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void BrowserArming::clear()
{
    std::lock_guard guard(m_lock);
    m_driverByPanel.clear();
}

ArmingDecision BrowserArming::decide(const QString& browserPanelId, const QString& agentPanelId) const
{
    // Takes no lock here: driver() locks the same non-recursive mutex, so holding it already would
    // deadlock.
    const std::optional<QString> current = driver(browserPanelId);
    if (!current)
        return {ArmingDecision::Kind::blockedNotArmed, browserPanelId, {}};
    if (*current != agentPanelId)
        return {ArmingDecision::Kind::blockedOtherDriver, {}, *current};
    return {ArmingDecision::Kind::allow, {}, {}};
}

bool PanelPin::admits(const QUrl& url) const
{
    switch (scope) {
    case Scope::credentialFree:
        return CredentialFreeScope::isCredentialFree(url);
    }
    return false;
}

} // namespace orlo
