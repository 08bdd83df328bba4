#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

namespace orlo {

// Whether an agent panel may drive a browser panel right now.
struct ArmingDecision {
    enum class Kind { blockedNotArmed, blockedOtherDriver, allow };
    Kind kind = Kind::allow;
    // The browser panel when it is not armed; the driving agent panel when
    // another agent drives it.
    QString panelId;
    QString agentPanelId;
    bool operator==(const ArmingDecision&) const = default;
};

// Which agent panel drives which browser panel. An agent panel drives at most
// one browser panel and a browser panel has at most one driver. Safe to use
// from any thread: every operation holds the table's lock for its whole run.
class BrowserArming {
public:
    // Records the pair; another browser panel the same agent drove is
    // released, and its id returned.
    std::optional<QString> arm(const QString& browserPanelId, const QString& agentPanelId);
    // Forgets the browser panel's driver.
    void disarm(const QString& browserPanelId);
    bool isArmed(const QString& browserPanelId) const;
    std::optional<QString> driver(const QString& browserPanelId) const;
    std::optional<QString> panelDriven(const QString& agentPanelId) const;
    // Every driven browser panel, in ascending order of id.
    QStringList drivenPanels() const;
    void clear();
    // Allowed when the panel's driver is this agent panel.
    ArmingDecision decide(const QString& browserPanelId, const QString& agentPanelId) const;

private:
    mutable std::mutex m_lock;
    QHash<QString, QString> m_driverByPanel;
};

// A browser panel's pin: the addresses it may show are held to one scope.
struct PanelPin {
    enum class Scope { credentialFree };
    Scope scope = Scope::credentialFree;
    // Whether the pinned panel may show the address.
    bool admits(const QUrl& url) const;
    bool operator==(const PanelPin&) const = default;
};

} // namespace orlo
