#pragma once

#include "Orlo/Environment/LiveFacts.h"
#include "Orlo/UI/Home/ReviewRow.h"
#include "Orlo/UI/Memory/RailSpine.h"
#include "OrloCore/Models/Project.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace orlo {

// A Next item that is not a thread: a queued item or a tangent, or a queue
// item listed under earlier runs.
struct ParkedRow {
    enum class Source { queue, tangent };

    // "q" or "t" followed directly by the item's own id.
    QString id;
    QString text;
    Source source = Source::queue;
    // Queue items only.
    std::optional<QString> title;
    QDateTime createdAt;
    // The panel the queue item was last started in; never for tangents and earlier runs.
    std::optional<QString> runningPanelId;
    // The queue item's last run ended without finishing it.
    bool lastRunEnded = false;
    bool operator==(const ParkedRow&) const = default;

    // The stored item's id, without the source letter.
    QString itemId() const { return id.mid(1); }
};

// One row of a project's Next list.
struct BlockRow {
    // The project's dormant panels, summed up in one row.
    struct Dormant {
        int count = 0;
        bool operator==(const Dormant&) const = default;
    };
    // The project's memory rail, shown as one row.
    struct MemoryRail {
        QList<RailSpine> spines;
        bool operator==(const MemoryRail&) const = default;
    };

    std::variant<ThreadBoardRow, ParkedRow, Dormant, MemoryRail> kind;

    const ThreadBoardRow* thread() const { return std::get_if<ThreadBoardRow>(&kind); }
    const ParkedRow* parked() const { return std::get_if<ParkedRow>(&kind); }

    // The row's identity in lists: "thread", "parked" or "memory", U+0001 and
    // the thread's, item's or first card's id; "dormant" alone.
    QString id() const;
    // What Next is ordered by: the item's creation time; the far past for the
    // dormant row and the rail.
    QDateTime sortTime() const;

    bool operator==(const BlockRow&) const = default;
};

// One project's block on the home screen.
struct ProjectBlock {
    QString projectId;
    QString name;
    QString path;
    QList<LiveRow> now;
    // The first four rows of Next, and the rest.
    QList<BlockRow> next;
    QList<BlockRow> hiddenNext;
    // The first four rows owed a review, and how many more there are.
    QList<ReviewRow> toReview;
    int hiddenToReviewCount = 0;
    // Accepted threads whose branch and worktree remain, with no live panel.
    QList<ThreadBoardRow> settled;
    // The first eight spines of the memory rail.
    QList<RailSpine> memory;
    int dormantCount = 0;
    // lastTouched, for a block with nothing to show and no handoff waiting for its git facts.
    std::optional<QDateTime> quietSince;
    std::optional<QDateTime> lastTouched;
    // Handoff threads whose git facts have not arrived yet.
    int checkingReviewCount = 0;
    QList<ParkedRow> earlierRuns;
    // The project's own id when it is a workstream.
    std::optional<QString> workstreamId;
    // "in " and the parent's name, for a workstream whose parent is among the projects.
    std::optional<QString> parentName;

    // Nothing live, next, on the rail, to review, settled, being checked or run earlier.
    bool isQuiet() const
    {
        return now.isEmpty() && next.isEmpty() && memory.isEmpty() && toReview.isEmpty() && settled.isEmpty()
               && checkingReviewCount == 0 && earlierRuns.isEmpty();
    }

    bool operator==(const ProjectBlock&) const = default;
};

// The pure core of the home screen: from one snapshot of facts, one block per
// project of the active space, and the space header's summary.
namespace HomeField {

struct Summary {
    // "3 projects · 2 live · 5 to review".
    QString line;
    // "1 need you"; none when no live row waits on the user.
    std::optional<QString> needYou;
    bool operator==(const Summary&) const = default;
};

// The sort time of every pull-request review row: later than any real time.
QDateTime prSortDate();

// One block per project, in display order: blocks with more live panels
// first, then busy before quiet, then the most recently touched, then by name.
QList<ProjectBlock> blocks(const QList<Project>& projects, const Facts& facts);

Summary summary(const QList<ProjectBlock>& blocks);

// When the project was last worked on: its workstream sessions' latest
// activity, or the activity under its path.
std::optional<QDateTime> lastTouched(const Project& project, const Facts& facts);
// Whether a review or read of the branch's current tip has caught up with the
// thread's handoff note.
bool isDischarged(const QString& repoPath, const QString& branch, const std::optional<QDateTime>& noteAt,
                  const Facts& facts);
// The project's memory cards; spokenFor holds the card sessions of the
// thread rows the block shows.
QList<RailSpine> railSpines(const Project& project, const Facts& facts, const QSet<QString>& spokenFor);

} // namespace HomeField

} // namespace orlo
