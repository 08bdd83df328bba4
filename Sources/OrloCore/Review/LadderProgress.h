#pragma once

#include "OrloCore/Intent/ReviewRecord.h"
#include "OrloCore/Review/FindingStream.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// The walk through a second opinion's findings: the ladder of rungs (one per
// finding, most urgent first, then in the order written), each rung's state
// from the user's notes, and the moves along it. Pure.
namespace LadderProgress {

enum class RungState { streaming, unread, current, worklisted, dismissed };

// Undecided: streaming, unread or current.
bool isUndecided(RungState state);

struct Rung {
    ReviewFinding finding;
    RungState state = RungState::unread;
    const QString& id() const { return finding.id; }
    bool operator==(const Rung&) const = default;
};

QList<Rung> rungs(const FindingStream& stream, const QList<FindingNote>& notes, const std::optional<QString>& currentId);
// The rungs about files in the diff, and the others; both keep the order.
QList<Rung> walkable(const QList<Rung>& rungs, const QSet<QString>& knownPaths);
QList<Rung> unresolved(const QList<Rung>& rungs, const QSet<QString>& knownPaths);
// The next undecided rung after the one named, never wrapping around.
std::optional<QString> nextUnanswered(const std::optional<QString>& after, const QList<Rung>& rungs);
std::optional<QString> firstUnanswered(const QList<Rung>& rungs, const std::optional<QString>& excluding);
// The first note of the finding decides: its disposition when it is recordable.
std::optional<FindingDisposition> decision(const QString& findingId, const QList<FindingNote>& notes);

} // namespace LadderProgress

} // namespace orlo
