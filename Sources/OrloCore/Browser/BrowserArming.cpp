#include "OrloCore/Browser/BrowserArming.h"

#include <QStringList>

#include <algorithm>

namespace orlo {

std::optional<QString> BrowserArming::arm(const QString& browserPanelId, const QString& agentPanelId)
{
    std::lock_guard guard(m_lock);
    std::optional<QString> released;
    for (auto it = m_driverByPanel.begin(); it != m_driverByPanel.end();) {
        if (it.value() == agentPanelId && it.key() != browserPanelId) {
            released = it.key();
            it = m_driverByPanel.erase(it);
        } else {
            ++it;
        }
    }
    m_driverByPanel.insert(browserPanelId, agentPanelId);
    return released;
}

void BrowserArming::disarm(const QString& browserPanelId)
{
    std::lock_guard guard(m_lock);
    m_driverByPanel.remove(browserPanelId);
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
    std::sort(ids.begin(), ids.end());
    return ids;
}

void BrowserArming::clear()
{
    std::lock_guard guard(m_lock);
    m_driverByPanel.clear();
}

} // namespace orlo
