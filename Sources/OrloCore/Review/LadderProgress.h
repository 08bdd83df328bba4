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

// A rung refers to its finding in the stream's list, which it shares rather
// than copies: a walk of thousands of findings makes its rungs at every
// decision.
struct Rung {
    Rung() = default;
    Rung(QList<ReviewFinding> findings, qsizetype index, RungState state);
    // A rung of a finding of its own.
    Rung(const ReviewFinding& finding, RungState state);

    QList<ReviewFinding> findings;
    qsizetype index = 0;
    RungState state = RungState::unread;

    // An empty finding for a rung made without one.
    const ReviewFinding& finding() const;
    const QString& id() const { return finding().id; }
    // Whether the two refer to the very same finding of one list.
    bool isSameFinding(const Rung& other) const;
    // The same state and an equal finding, wherever each is held.
    bool operator==(const Rung& other) const;
};

QList<Rung> rungs(const FindingStream& stream, const QList<FindingNote>& notes, const std::optional<QString>& currentId);
// A rung's state: its finding's decision, else whether it is the current
// one, else whether the stream is still being written.
RungState state(std::optional<FindingDisposition> decided, bool isCurrent, FindingStream::Completion completion);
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
