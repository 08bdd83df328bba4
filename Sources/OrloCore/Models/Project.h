#pragma once

#include "OrloCore/Models/ClosedBrowserPage.h"
#include "OrloCore/Models/FavoritePage.h"
#include "OrloCore/Models/Panel.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// A project: a folder with its panels. A workstream is a project that names a
// parent project and shares its folder.
struct Project {
    QString id{};
    QString name{};
    QString path{};
    QList<Panel> panels{};
    std::optional<QString> activePanelId{};
    QList<ClosedBrowserPage> recentlyClosedPages{};
    QList<FavoritePage> favoritePages{};
    // Present only on a workstream.
    std::optional<QString> parentProjectId{};

    bool operator==(const Project&) const = default;

    // True exactly when parentProjectId is present (an empty id counts).
    bool isWorkstream() const { return parentProjectId.has_value(); }
};

} // namespace orlo
