#pragma once

#include "OrloCore/Layout/PaneGrid.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// A project's grids under their ids, most recently added first, and the id of
// the live one. Every grid holds two panes or more, a panel is in at most one
// grid, and liveId names an entry or nothing. A plain value.
struct GridSet {
    struct Entry {
        QString id{};
        PaneGrid grid{};
        bool operator==(const Entry&) const = default;
    };

    QList<Entry> entries{};
    std::optional<QString> liveId{};

    bool operator==(const GridSet&) const = default;

    static GridSet empty() { return {}; }

    std::optional<Entry> entry(const QString& id) const;
    QSet<QString> panelIds() const;
    std::optional<QString> gridId(const QString& containingPanel) const;
    // The live entry, when liveId names one.
    std::optional<Entry> liveEntry() const;

    GridSet settingLive(const QString& id) const;
    // In front and live; unchanged for a grid of fewer than two panes, a taken
    // id or a panel another grid shows.
    GridSet adding(const PaneGrid& grid, const QString& id) const;
    // The entry's grid replaced, or the entry removed when the grid holds fewer
    // than two panes.
    GridSet replacing(const QString& gridId, const PaneGrid& grid) const;
    GridSet removingPanel(const QString& panelId) const;
    // The panel in a new pane of that grid (taken out of any other), which
    // becomes live.
    GridSet insertingPanel(const QString& panelId, const QString& gridId, const QString& paneId) const;
    GridSet reconciling(const QSet<QString>& panelIds) const;
};

} // namespace orlo
