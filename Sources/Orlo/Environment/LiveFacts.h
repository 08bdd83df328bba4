#pragma once

#include "OrloCore/Attention/NotchChipState.h"
#include "OrloCore/Git/PRStatus.h"
#include "OrloCore/Git/ThreadGitFacts.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Intent/QueueItem.h"
#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Intent/ThreadBoardRow.h"
#include "OrloCore/Models/PanelKind.h"
#include "OrloCore/State/NotchActivityItem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// What the home screen shows of one live panel: its latest activity phrase,
// its model's display name, the percent of its context window still free,
// the seconds of its last turn (or since its latest activity) and the colour
// of its dot.
struct LiveFacts {
    std::optional<QString> activity;
    std::optional<QString> model;
    std::optional<int> context;
    std::optional<double> elapsed;
    NotchChipState::Tint tint = NotchChipState::Tint::working;
    bool operator==(const LiveFacts&) const = default;

    // The dot's colour. An agent panel that waits, works, failed or stalled
    // shows that; otherwise (at rest, no state, or not an agent panel) a
    // flagged session needs the user, a stopped process is idle, and a
    // running one works only when it is an agent panel whose session is live.
    static NotchChipState::Tint tintFor(PanelKind kind, const std::optional<NotchActivityItem::State>& state,
                                        bool running, bool live, bool flagged);
};

// One live agent panel as the home screen and the sky view list it.
struct LiveRow {
    QString panelId;
    QString label;
    int forkCount = 0;
    std::optional<QString> activity;
    std::optional<QString> model;
    std::optional<int> contextRemaining;
    std::optional<double> elapsed;
    NotchChipState::Tint tint = NotchChipState::Tint::working;
    bool operator==(const LiveRow&) const = default;
};

namespace SkyField {

// What the sky view shows across every space: the live agent panels of each
// project, which of them wait for the user, each one's agent symbol, the
// account of each space that is not the home one, and the active space.
struct Facts {
    QMap<QString, QList<LiveRow>> live;
    QSet<QString> attentionPanelIds;
    QHash<QString, QString> agentSymbols;
    QMap<QString, QString> identityLabels;
    std::optional<QString> activeSpaceId;
    bool operator==(const Facts&) const = default;
};

} // namespace SkyField

namespace HomeField {

// One snapshot of everything the home screen shows of the active space.
struct Facts {
    // Every thread of the workspace, each with the project it routes to.
    QList<ThreadBoardRow> threads;
    // Project id -> its live agent panels, in panel order.
    QHash<QString, QList<LiveRow>> live;
    // Open queue items: neither dismissed nor dispatched.
    QList<QueueItem> queue;
    // Queue items a run took off Next and that are not dismissed.
    QList<QueueItem> earlierRuns;
    QList<TangentItem> tangents;
    // Project id -> its panels that are neither running nor live.
    QHash<QString, int> dormantCounts;
    // Project path -> the last session activity under it.
    QHash<QString, QDateTime> lastTouchedByPath;
    // The newest card of each repository, branch and workstream, newest first.
    QList<MemoryCardRecord> cards;
    // The latest review of each repository and branch, newest first.
    QList<ReviewRecord> reviews;
    // Newest first.
    QList<ReviewReadRecord> reads;
    // The branches of the memory cards' repositories; a repository absent
    // here has not been scanned yet.
    QHash<QString, QSet<QString>> branchesByRepo;
    // Repository path -> the pull requests waiting for the user; a repository
    // with none may be absent.
    QHash<QString, QList<PRStatus>> pullRequestsByRepo;
    // Branch key -> the facts gathered so far; no entry: not looked at yet.
    QHash<QString, ThreadGitFacts> gitFacts;
    // Session id -> workstream id.
    QHash<QString, QString> sessionWorkstreams;
    // Session id -> its last activity.
    QHash<QString, QDateTime> sessionLastActivity;
    bool operator==(const Facts&) const = default;
};

} // namespace HomeField

} // namespace orlo
