#include "OrloCore/Review/LadderProgress.h"

#include <QHash>

#include <algorithm>

namespace orlo::LadderProgress {

bool isUndecided(RungState state)
{
    return state == RungState::streaming || state == RungState::unread || state == RungState::current;
}

std::optional<FindingDisposition> decision(const QString& findingId, const QList<FindingNote>& notes)
{
    for (const FindingNote& note : notes) {
        if (note.findingId != findingId)
            continue;
        if (note.disposition && isRecordable(note.disposition, note.text))
            return note.disposition;
        return std::nullopt;
    }
    return std::nullopt;
}

QList<Rung> rungs(const FindingStream& stream, const QList<FindingNote>& notes, const std::optional<QString>& currentId)
{
    QList<const ReviewFinding*> ordered;
    ordered.reserve(stream.findings.size());
    for (const ReviewFinding& finding : stream.findings)
        ordered.append(&finding);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ReviewFinding* a, const ReviewFinding* b) { return a->priority < b->priority; });
    const RungState undecided =
        stream.completion == FindingStream::Completion::running ? RungState::streaming : RungState::unread;
    // Each finding's decision looked up once, not by a walk through every
    // note per finding: a long walk holds a note for most of its findings.
    QHash<QString, std::optional<FindingDisposition>> decisions;
    decisions.reserve(notes.size());
    for (const FindingNote& note : notes) {
        if (!decisions.contains(note.findingId))
            decisions.insert(note.findingId, note.disposition && isRecordable(note.disposition, note.text)
                                                 ? note.disposition
                                                 : std::nullopt);
    }
    QList<Rung> out;
    out.reserve(ordered.size());
    for (const ReviewFinding* finding : ordered) {
        RungState state = undecided;
        if (const auto decided = decisions.value(finding->id))
            state = *decided == FindingDisposition::worklist ? RungState::worklisted : RungState::dismissed;
        else if (currentId && *currentId == finding->id)
            state = RungState::current;
        out.append(Rung{*finding, state});
    }
    return out;
}

QList<Rung> walkable(const QList<Rung>& rungs, const QSet<QString>& knownPaths)
{
    QList<Rung> out;
    for (const Rung& rung : rungs) {
        if (knownPaths.contains(rung.finding.path))
            out.append(rung);
    }
    return out;
}

QList<Rung> unresolved(const QList<Rung>& rungs, const QSet<QString>& knownPaths)
{
    QList<Rung> out;
    for (const Rung& rung : rungs) {
        if (!knownPaths.contains(rung.finding.path))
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
