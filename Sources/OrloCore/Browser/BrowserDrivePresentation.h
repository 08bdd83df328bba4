#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// Who drives a browser panel, its badges and the menu that hands it to one of
// the project's agents, computed from the facts about the panel.
struct BrowserDrivePresentation {
    struct State {
        enum class Kind { driven, idle, inspected };
        Kind kind = Kind::idle;
        QString agentTitle; // driven
        static State driven(QString title) { return {Kind::driven, std::move(title)}; }
        bool operator==(const State&) const = default;
    };
    struct Agent {
        QString id;
        QString title;
        bool operator==(const Agent&) const = default;
    };
    struct MenuItem {
        QString agentPanelId;
        QString title;
        bool isEnabled = true;
        std::optional<QString> disabledReason;
        bool operator==(const MenuItem&) const = default;
    };

    State state;
    QList<MenuItem> items;
    bool showsStopDriving = false;
    bool openedByAgent = false;
    bool isPinned = false;

    static BrowserDrivePresentation make(const std::optional<QString>& driverAgentPanelId, bool hasDevToolsChannel,
                                         const QList<Agent>& agents, bool openedByAgent, bool isPinned);

    // "Driven by <agent>", "Inspecting", or none while idle.
    std::optional<QString> badgeText() const;
    std::optional<QString> provenanceText() const;
    std::optional<QString> scopeText() const;
    bool operator==(const BrowserDrivePresentation&) const = default;
};

} // namespace orlo
