#pragma once

#include "OrloCore/Models/Panel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// One panel's activity facts, as the workspace controller knows them.
struct PanelActivity {
    PanelKind kind = PanelKind::shell;
    std::optional<QString> sessionId;
    bool hasController = false; // a live terminal controller holds the panel
    bool isBusy = false;
    bool isRunning = false;
    bool operator==(const PanelActivity&) const = default;
};

namespace ProjectActivity {

// What a project card's activity badge shows.
struct Summary {
    int runningShells = 0;
    int liveAgents = 0;
    bool hasFlagged = false; // some panel's session waits on the user
    bool operator==(const Summary&) const = default;
};

// Running shells; agents busy in their terminal, or live by their session
// when no terminal holds them; browsers never count. Any panel whose session
// is flagged raises the flag, counted or not.
Summary summary(const QList<PanelActivity>& panels, const QSet<QString>& liveSessionIds,
                const QSet<QString>& flaggedSessionIds);

} // namespace ProjectActivity

} // namespace orlo
