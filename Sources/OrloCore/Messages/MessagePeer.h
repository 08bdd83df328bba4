#pragma once

#include <QString>

#include <optional>

namespace orlo {

// One agent panel as message addressing sees it.
struct MessagePeer {
    QString id;
    // The project (or workstream) that holds the panel.
    QString projectId;
    bool isAgent = false;
    // The panel's process is running.
    bool isLive = false;
    // The panel this one was forked from.
    std::optional<QString> parentPanelId;
    // The panel's agent identifier.
    std::optional<QString> agent;

    bool operator==(const MessagePeer&) const = default;
};

// What one panel is to another: the second panel's parent, a child of it, a
// child of the same parent, or none of these.
enum class PanelRelation { parent, child, sibling, none };

// "parent", "child", "sibling", "none".
QString panelRelationText(PanelRelation relation);

} // namespace orlo
