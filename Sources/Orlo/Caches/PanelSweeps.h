#pragma once

#include "OrloCore/Indexing/MessageQueries.h"
#include "OrloCore/Models/PanelKind.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// The agent panels one sweep can close without losing anything: stopped, not
// in a worktree, and without a session that is still live or waits for the user.
namespace IdleSweep {

struct Candidate {
    QString id;
    PanelKind kind = PanelKind::agent;
    std::optional<QString> sessionId;
    bool isRunning = false;
    std::optional<QString> worktreeBranch;
    bool operator==(const Candidate&) const = default;
};

// The closable candidates' ids, in input order.
QStringList closable(const QList<Candidate>& candidates, const QSet<QString>& liveSessionIds,
                     const QSet<QString>& flaggedSessionIds);

} // namespace IdleSweep

// The panels whose agents still run, so quitting or removing their project or
// space would lose their hand-off notes.
namespace NotesAtRisk {

struct Candidate {
    QString id;
    QString title;
    PanelKind kind = PanelKind::agent;
    bool isRunning = false;
    std::optional<SessionWork> work; // for the caller's message only
    bool operator==(const Candidate&) const = default;
};

// The running agent panels, in input order, unchanged.
QList<Candidate> among(const QList<Candidate>& candidates);

} // namespace NotesAtRisk

// The live agent panels by repository and workstream, and which panel works on
// each branch.
namespace LivePanelIndex {

struct Entry {
    QString panelId;
    QString repoPath;
    std::optional<QString> liveBranch;
    std::optional<QString> launchBranch;
    std::optional<QString> workstreamId;
    bool operator==(const Entry&) const = default;
};

// The group key of a repository and workstream: the path, U+0001, the
// workstream id (nothing without one).
QString groupKey(const QString& repoPath, const std::optional<QString>& workstreamId);
// Group key -> branch -> panel id. An entry's branch is its live branch, else
// its launch branch, else the repository's current branch; entries with none
// are left out, and the later of two panels on one branch of a group wins.
QHash<QString, QHash<QString, QString>> byRepo(const QList<Entry>& entries,
                                               const QHash<QString, QString>& currentBranchByRepo);

} // namespace LivePanelIndex

} // namespace orlo
