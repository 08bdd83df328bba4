/*
 * Joins a stream's findings with the user's notes into an ordered list of rungs, and finds which
 * of them still wait for an answer. rungs() builds the list, walkable() and unresolved() split it
 * by whether a finding's path is known, and nextUnanswered() and firstUnanswered() search
 * whichever list they are given. Nothing is kept between calls, so the rungs must be built again
 * once a note, the current finding or the stream changes.
 */
#include "OrloCore/Review/LadderProgress.h"

#include <QHash>

#include <algorithm>

namespace orlo::LadderProgress {

bool isUndecided(RungState state)
{
    return state == RungState::streaming || state == RungState::unread || state == RungState::current;
}

Rung::Rung(QList<ReviewFinding> findings, qsizetype index, RungState state)
    : findings(std::move(findings))
    , index(index)
    , state(state)
{
}

Rung::Rung(const ReviewFinding& finding, RungState state)
    : findings{finding}
    , state(state)
{
}

const ReviewFinding& Rung::finding() const
{
    // Static because a reference is returned and must outlive the call. A default-made rung has
    // index 0 and an empty list, so the range check sends it here.
    static const ReviewFinding none;
    return index >= 0 && index < findings.size() ? findings.at(index) : none;
}

bool Rung::isSameFinding(const Rung& other) const
{
    // Lists that share one buffer have the same data pointer, so this costs nothing per finding. A
    // list parsed again has another buffer and is not the same, even with equal contents.
    return index == other.index && findings.constData() == other.findings.constData();
}

bool Rung::operator==(const Rung& other) const
{
    // The cheap identity test comes first and spares comparing the findings field by field when
    // both rungs come from one list.
    return state == other.state && (isSameFinding(other) || finding() == other.finding());
}

std::optional<FindingDisposition> decision(const QString& findingId, const QList<FindingNote>& notes)
{
    for (const FindingNote& note : notes) {
        if (note.findingId != findingId)
            continue;
        if (note.disposition && isRecordable(note.disposition, note.text))
            return note.disposition;
        // The first note with this id ends the search even when it is not recordable; a later note
        // for the same finding is not consulted.
        return std::nullopt;
    }
    return std::nullopt;
}

QList<Rung> rungs(const FindingStream& stream, const QList<FindingNote>& notes, const std::optional<QString>& currentId)
{
    const QList<ReviewFinding>& findings = stream.findings;
    QList<qsizetype> ordered;
    ordered.reserve(findings.size());
    for (qsizetype i = 0; i < findings.size(); ++i)
        ordered.append(i);
    // Sorts indexes rather than findings, so the shared list stays untouched. Stability keeps the
    // written order among equals: priorities 2, 1, 2 give the indexes 1, 0, 2.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&findings](qsizetype a, qsizetype b) { return findings.at(a).priority < findings.at(b).priority; });
    // Each finding's decision looked up once, not by a walk through every
    // note per finding: a long walk holds a note for most of its findings.
    QHash<QString, std::optional<FindingDisposition>> decisions;
    decisions.reserve(notes.size());
    for (const FindingNote& note : notes) {
        // The check keeps the first note of each finding, also when it is stored as no decision,
        // so the result matches decision().
        if (!decisions.contains(note.findingId))
            decisions.insert(note.findingId, note.disposition && isRecordable(note.disposition, note.text)
                                                 ? note.disposition
                                                 : std::nullopt);
    }
    QList<Rung> out;
    out.reserve(ordered.size());
    for (const qsizetype at : std::as_const(ordered)) {
        const QString& id = findings.at(at).id;
        out.append(Rung{findings, at, state(decisions.value(id), currentId && *currentId == id, stream.completion)});
    }
    return out;
}

RungState state(std::optional<FindingDisposition> decided, bool isCurrent, FindingStream::Completion completion)
{
    // A decision outranks being current: the current finding turns worklisted or dismissed as soon
    // as its note is recordable.
    if (decided)
        return *decided == FindingDisposition::worklist ? RungState::worklisted : RungState::dismissed;
    if (isCurrent)
        return RungState::current;
    return completion == FindingStream::Completion::running ? RungState::streaming : RungState::unread;
}

QList<Rung> walkable(const QList<Rung>& rungs, const QSet<QString>& knownPaths)
{
    QList<Rung> out;
    for (const Rung& rung : rungs) {
        if (knownPaths.contains(rung.finding().path))
            out.append(rung);
    }
    return out;
}

QList<Rung> unresolved(const QList<Rung>& rungs, const QSet<QString>& knownPaths)
{
    QList<Rung> out;
    for (const Rung& rung : rungs) {
        if (!knownPaths.contains(rung.finding().path))
            out.append(rung);
    }
    return out;
}

std::optional<QString> nextUnanswered(const std::optional<QString>& after, const QList<Rung>& rungs)
{
    if (!after)
        return std::nullopt;
    qsizetype i = 0;
    while (i < rungs.size() && rungs[i].id() != *after)
        ++i;
    // Steps past the named rung before looking. When the id was not found, the index is already at
    // the end, so the loop does not run and the answer is none.
    for (++i; i < rungs.size(); ++i) {
        if (isUndecided(rungs[i].state))
            return rungs[i].id();
    }
    return std::nullopt;
}

std::optional<QString> firstUnanswered(const QList<Rung>& rungs, const std::optional<QString>& excluding)
{
    for (const Rung& rung : rungs) {
        if (isUndecided(rung.state) && (!excluding || rung.id() != *excluding))
            return rung.id();
    }
    return std::nullopt;
}

} // namespace orlo::LadderProgress
