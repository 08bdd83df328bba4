/*
 * Turns one snapshot of facts into the home screen's blocks, without widgets. blocks() indexes the
 * snapshot twice, by project or path for the items and by repository and branch for the review
 * records, makes one block per project from its own share, and then sorts the blocks. Within a
 * block, threads are split into settled, next and to-review rows, parked items join the next rows,
 * and the sorted lists are cut to their shown lengths. The indexes hold pointers into the
 * snapshot, so it has to outlive them. summary() counts over the finished blocks.
 */
#include "Orlo/UI/Home/HomeField.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloShell/Workspace/ProjectRouting.h"
#include "OrloShell/Workspace/WorkstreamCreation.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <vector>

namespace orlo {

namespace {

constexpr int shownNext = 4;
constexpr int shownReviews = 4;
constexpr int shownSpines = 8;

// Times as sort keys: an absent or invalid time is the far past.
qint64 sortKey(const std::optional<QDateTime>& time)
{
    // The smallest value rather than zero, so that an undated item also sorts behind dates before
    // 1970, whose milliseconds are negative.
    return time && time->isValid() ? time->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

qint64 sortKey(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The latest review and read of each branch, looked up instead of scanning
// the lists for every handoff; made on the first look.
class Coverage {
public:
    explicit Coverage(const HomeField::Facts& facts) : m_facts(facts) {}

    const ReviewRecord* review(const QString& repoPath, const QString& branch) const
    {
        build();
        return m_reviews.value(Key(repoPath, branch));
    }
    const ReviewReadRecord* read(const QString& repoPath, const QString& branch) const
    {
        build();
        return m_reads.value(Key(repoPath, branch));
    }

private:
    void build() const
    {
        if (m_built)
            return;
        m_built = true;
        m_reviews.reserve(m_facts.reviews.size());
        // The first record of a branch is kept and later ones are skipped, so this is the latest
        // one as long as the facts list the newest first.
        for (const ReviewRecord& review : m_facts.reviews)
            if (const Key key(review.repoPath, review.branch); !m_reviews.contains(key))
                m_reviews.insert(key, &review);
        m_reads.reserve(m_facts.reads.size());
        for (const ReviewReadRecord& read : m_facts.reads)
            if (const Key key(read.repoPath, read.branch); !m_reads.contains(key))
                m_reads.insert(key, &read);
    }

    // A repository and a branch, compared and hashed without joining them.
    using Key = std::pair<QString, QString>;

    const HomeField::Facts& m_facts;
    mutable bool m_built = false;
    mutable QHash<Key, const ReviewRecord*> m_reviews;
    mutable QHash<Key, const ReviewReadRecord*> m_reads;
};

// The snapshot's items filed by the project or path they can belong to, so
// that each block looks only at its own.
struct Filed {
    QHash<QString, QList<const ThreadBoardRow*>> threadsByProject;
    QHash<QString, QList<const QueueItem*>> queueByPath;
    QHash<QString, QList<const QueueItem*>> earlierRunsByPath;
    QHash<QString, QList<const TangentItem*>> tangentsByPath;
    QHash<QString, QList<const MemoryCardRecord*>> cardsByPath;

    explicit Filed(const HomeField::Facts& facts)
    {
        // A thread without a project, like a queue item without a path below, can belong to no
        // block and is left out. Within a key the snapshot's order is kept, which later decides
        // ties in the stable sorts.
        for (const ThreadBoardRow& row : facts.threads)
            if (row.projectId)
                threadsByProject[*row.projectId].append(&row);
        for (const QueueItem& item : facts.queue)
            if (item.repoPath)
                queueByPath[*item.repoPath].append(&item);
        for (const QueueItem& item : facts.earlierRuns)
            if (item.repoPath)
                earlierRunsByPath[*item.repoPath].append(&item);
        for (const TangentItem& tangent : facts.tangents)
            tangentsByPath[tangent.originRepoPath].append(&tangent);
        for (const MemoryCardRecord& card : facts.cards)
            cardsByPath[card.repoPath].append(&card);
    }
};

// Makes the rail from whichever cards it is handed: makeBlock() gives those filed under the
// project's path, railSpines() the whole snapshot. ProjectScope::owns() makes the final choice, so
// a wider list costs time but adds no foreign spine.
template <class Cards>
QList<RailSpine> spines(const Project& project, const Cards& cards, const HomeField::Facts& facts,
                        const QSet<QString>& spokenFor)
{
    QList<RailSpine> result;
    for (const MemoryCardRecord* card : cards) {
        if (!ProjectScope::owns(project, card->repoPath, card->workstreamId))
            continue;
        RailSpine spine;
        spine.record = *card;
        const auto branches = facts.branchesByRepo.constFind(card->repoPath);
        // A repository with no entry in branchesByRepo counts the branch as existing; it is
        // reported gone when its repository is listed and the list lacks it.
        spine.branchExists = branches == facts.branchesByRepo.cend() || branches->contains(card->branch);
        spine.authoredVisibleRow = spokenFor.contains(card->sessionId);
        result.append(spine);
    }
    return result;
}

// Decides in two steps whether a handoff is done with. First a review or a read must have been
// made at the branch's current tip; then, if the thread has a note time, the later of the two
// records must be no older than the note. With the tip covered by a review from 10:00 and no read,
// a note from 09:30 is discharged and one from 10:15 is not.
bool discharged(const QString& repoPath, const QString& branch, const std::optional<QDateTime>& noteAt,
                const HomeField::Facts& facts, const Coverage& coverage)
{
    const auto found = facts.gitFacts.constFind(ThreadGitFacts::branchKey(repoPath, branch));
    // Without a known tip there is nothing to compare with, so the branch still counts as owed.
    // Returning here also spares the coverage index from being built.
    if (found == facts.gitFacts.cend() || !found->tipSha)
        return false;
    const QString& tip = *found->tipSha;
    const ReviewRecord* review = coverage.review(repoPath, branch);
    const ReviewReadRecord* read = coverage.read(repoPath, branch);
    const bool covered = (review && review->reviewedSha == tip) || (read && read->sha == tip);
    if (!covered)
        return false;
    if (!noteAt)
        return true;
    qint64 latest = std::numeric_limits<qint64>::min();
    if (review)
        latest = std::max(latest, sortKey(review->createdAt));
    if (read)
        latest = std::max(latest, sortKey(read->readAt));
    return latest >= sortKey(*noteAt);
}

// Size and tip of a branch shown in the block, filed under the project's path.
void takeGitFacts(ReviewRow& row, const QString& projectPath, const HomeField::Facts& facts)
{
    const auto found = facts.gitFacts.constFind(ThreadGitFacts::branchKey(projectPath, row.branch));
    if (found == facts.gitFacts.cend())
        return;
    row.tipSha = found->tipSha;
    if (found->size && found->size->fileCount >= 1)
        row.size = found->size;
}

// With withRun false, as for earlier runs, the row keeps its defaults: no running panel and
// lastRunEnded false, whatever the item says.
ParkedRow queueRow(const QueueItem& item, bool withRun)
{
    ParkedRow row;
    // Exactly one letter, because ParkedRow::itemId() cuts one character off to get the stored id
    // back.
    row.id = QStringLiteral("q") + item.id;
    row.text = item.text;
    row.source = ParkedRow::Source::queue;
    row.title = item.title;
    row.createdAt = item.createdAt;
    if (withRun) {
        row.runningPanelId = item.runPanelId;
        row.lastRunEnded = item.lastRunEndedAt.has_value();
    }
    return row;
}

// Sorts in place, newest first; undated rows go to the end and rows with equal times keep their
// order.
template <class Row, class Time>
void sortLaterFirst(QList<Row>& rows, Time time)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [&time](const Row& a, const Row& b) { return sortKey(time(a)) > sortKey(time(b)); });
}

ProjectBlock makeBlock(const Project& project, const HomeField::Facts& facts, const QList<Project>& among,
                       const Filed& filed, const Coverage& coverage)
{
    ProjectBlock block;
    block.projectId = project.id;
    block.name = project.name;
    block.path = project.path;

    QList<ThreadBoardRow> settled;
    QList<ThreadBoardRow> handoffs;
    QList<BlockRow> next;
    int handoffsWithFacts = 0;
    QList<ReviewRow> reviews;
    for (const ThreadBoardRow* filedRow : filed.threadsByProject.value(project.id)) {
        ThreadBoardRow row = *filedRow;
        const QString key = ThreadGitFacts::branchKey(row.repoPath, row.branch);
        const auto gitFacts = facts.gitFacts.constFind(key);
        const bool hasFacts = gitFacts != facts.gitFacts.cend();
        row.isDirty = hasFacts && gitFacts->isDirty;
        // An accepted thread ends here either way: it is settled while its branch and worktree
        // remain and no panel runs, and otherwise gets no row in the block.
        if (row.reviewState == ThreadReviewState::accepted) {
            if (row.hasWorktree && row.branchExists && !row.livePanelId)
                settled.append(row);
            continue;
        }
        if (!ThreadAuthor::isHandoff(row.author)) {
            next.append(BlockRow{row});
            continue;
        }
        if (!row.branchExists)
            continue;
        // Counted before the facts are looked at: handoffs.size() minus handoffsWithFacts is the
        // number still being checked. With five handoffs and facts for three, checkingReviewCount
        // is 2.
        handoffs.append(row);
        if (!hasFacts)
            continue;
        ++handoffsWithFacts;
        if (discharged(row.repoPath, row.branch, row.createdAt, facts, coverage))
            continue;
        ReviewRow review{row, row.branch, row.status, std::nullopt, std::nullopt, row.createdAt};
        takeGitFacts(review, project.path, facts);
        reviews.append(review);
    }
    block.settled = settled;

    for (const QueueItem* item : filed.queueByPath.value(project.path))
        if (ProjectScope::owns(project, item->repoPath, item->workstreamId))
            next.append(BlockRow{queueRow(*item, true)});
    for (const TangentItem* tangent : filed.tangentsByPath.value(project.path)) {
        ParkedRow row;
        row.id = QStringLiteral("t") + tangent->id;
        row.text = tangent->text;
        row.source = ParkedRow::Source::tangent;
        row.createdAt = tangent->createdAt;
        next.append(BlockRow{row});
    }
    sortLaterFirst(next, [](const BlockRow& row) { return row.sortTime(); });

    block.now = facts.live.value(project.id);
    // Seven rows give four here and three hidden; with four or fewer, mid() gives an empty list
    // for the rest.
    block.next = next.mid(0, shownNext);
    block.hiddenNext = next.mid(shownNext);

    // Gathered from the visible rows alone: a thread in hiddenNext does not mark its memory card
    // as spoken for. Next therefore has to be sorted and cut before the rail is made.
    QSet<QString> spokenFor;
    for (const BlockRow& row : std::as_const(block.next))
        if (const ThreadBoardRow* thread = row.thread(); thread && thread->cardSessionId)
            spokenFor.insert(*thread->cardSessionId);
    const QList<RailSpine> rail = spines(project, filed.cardsByPath.value(project.path), facts, spokenFor);
    block.memory = rail.mid(0, shownSpines);

    for (const PRStatus& pr : facts.pullRequestsByRepo.value(project.path)) {
        // Pull requests take the far future as their sort date, so they come ahead of the
        // handoffs; among themselves they share one key and keep the snapshot's order.
        ReviewRow review{pr, pr.headRefName, std::nullopt, std::nullopt, std::nullopt, HomeField::prSortDate()};
        takeGitFacts(review, project.path, facts);
        reviews.append(review);
    }
    sortLaterFirst(reviews, [](const ReviewRow& row) { return row.sortedAt; });
    block.toReview = reviews.mid(0, shownReviews);
    block.hiddenToReviewCount = std::max(0, int(reviews.size()) - shownReviews);

    block.lastTouched = HomeField::lastTouched(project, facts);
    block.dormantCount = facts.dormantCounts.value(project.id);
    // Tested on the uncut lists, and only once the facts of all handoffs are in, since a handoff
    // still being checked may yet turn into a review.
    if (next.isEmpty() && block.now.isEmpty() && reviews.isEmpty() && rail.isEmpty() && settled.isEmpty()
        && handoffsWithFacts == handoffs.size())
        block.quietSince = block.lastTouched;
    block.checkingReviewCount = int(handoffs.size()) - handoffsWithFacts;

    for (const QueueItem* item : filed.earlierRunsByPath.value(project.path))
        if (ProjectScope::owns(project, item->repoPath, item->workstreamId))
            block.earlierRuns.append(queueRow(*item, false));
    sortLaterFirst(block.earlierRuns, [](const ParkedRow& row) { return row.createdAt; });

    block.workstreamId = ProjectScope::workstreamId(project);
    block.parentName = WorkstreamCreation::parentLabel(project, among);
    return block;
}

// What a block is ordered by, read once: blocks with more live panels
// first, then busy before quiet, then the most recently touched, then by name.
struct Order {
    qsizetype live = 0;
    bool quiet = false;
    qint64 touched = 0;
    // Points into the block that was measured, so that block must stay where it is until the
    // sorting is over.
    const QString* name = nullptr;

    explicit Order(const ProjectBlock& block)
        : live(block.now.size())
        , quiet(block.now.isEmpty() && block.isQuiet())
        , touched(sortKey(block.lastTouched))
        , name(&block.name)
    {
    }

    bool operator<(const Order& other) const
    {
        if (live != other.live)
            return live > other.live;
        // Reached with equal live counts. The block that is not quiet goes first, and that is this
        // one exactly when the other is quiet.
        if (quiet != other.quiet)
            return other.quiet;
        if (touched != other.touched)
            return touched > other.touched;
        return text::codePointLess(*name, *other.name);
    }
};

} // namespace

QString BlockRow::id() const
{
    const QChar separator(0x1);
    if (const ThreadBoardRow* row = thread())
        return QStringLiteral("thread") + separator + row->id();
    if (const ParkedRow* row = parked())
        return QStringLiteral("parked") + separator + row->id;
    if (std::holds_alternative<Dormant>(kind))
        return QStringLiteral("dormant");
    const QList<RailSpine>& spines = std::get<MemoryRail>(kind).spines;
    return QStringLiteral("memory") + separator + (spines.isEmpty() ? QString() : spines.first().id());
}

QDateTime BlockRow::sortTime() const
{
    if (const ThreadBoardRow* row = thread())
        return row->createdAt;
    if (const ParkedRow* row = parked())
        return row->createdAt;
    return {};
}

namespace HomeField {

QDateTime prSortDate()
{
    static const QDateTime farFuture(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    return farFuture;
}

QList<ProjectBlock> blocks(const QList<Project>& projects, const Facts& facts)
{
    const Coverage coverage(facts);
    const Filed filed(facts);
    QList<ProjectBlock> made;
    made.reserve(projects.size());
    for (const Project& project : projects)
        made.append(makeBlock(project, facts, projects, filed, coverage));
    // Sorted by keys read once, each block then moved once: a space of
    // thousands of projects sorts in a few milliseconds.
    std::vector<std::pair<Order, qsizetype>> order;
    order.reserve(made.size());
    for (qsizetype i = 0; i < made.size(); ++i)
        order.emplace_back(Order(made[i]), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ProjectBlock> result;
    result.reserve(made.size());
    // The order entries point at names inside made, so blocks are moved out only now that no
    // comparison is left.
    for (const auto& [key, index] : order)
        result.append(std::move(made[index]));
    return result;
}

Summary summary(const QList<ProjectBlock>& blocks)
{
    qsizetype live = 0;
    qsizetype toReview = 0;
    bool checking = false;
    int needYou = 0;
    for (const ProjectBlock& block : blocks) {
        live += block.now.size();
        toReview += block.toReview.size() + block.hiddenToReviewCount;
        checking = checking || block.checkingReviewCount > 0;
        for (const LiveRow& row : block.now)
            if (row.tint == NotchChipState::Tint::needsYou || row.tint == NotchChipState::Tint::askingQuestion)
                ++needYou;
    }
    QStringList parts;
    parts.append(blocks.size() == 1 ? QStringLiteral("1 project")
                                    : QString::number(blocks.size()) + QStringLiteral(" projects"));
    if (live > 0)
        parts.append(QString::number(live) + QStringLiteral(" live"));
    // Pending checks are mentioned only while no review is known: one project with nothing live
    // and one unchecked handoff gives "1 project · checking reviews".
    if (toReview >= 1)
        parts.append(QString::number(toReview) + QStringLiteral(" to review"));
    else
        parts.append(checking ? QStringLiteral("checking reviews") : QStringLiteral("nothing owed"));
    Summary result;
    result.line = parts.join(QStringLiteral(" \u00B7 "));
    if (needYou != 0)
        result.needYou = QString::number(needYou) + QStringLiteral(" need you");
    return result;
}

// A project without a parent is looked up by its path. A workstream is dated from its sessions
// instead, by walking the session table and keeping the latest activity; sessions with no recorded
// activity are passed over, and none at all gives no time.
std::optional<QDateTime> lastTouched(const Project& project, const Facts& facts)
{
    if (!project.parentProjectId) {
        const auto found = facts.lastTouchedByPath.constFind(project.path);
        if (found == facts.lastTouchedByPath.cend())
            return std::nullopt;
        return *found;
    }
    std::optional<QDateTime> latest;
    for (auto it = facts.sessionWorkstreams.cbegin(); it != facts.sessionWorkstreams.cend(); ++it) {
        if (it.value() != project.id)
            continue;
        const auto activity = facts.sessionLastActivity.constFind(it.key());
        if (activity != facts.sessionLastActivity.cend() && (!latest || sortKey(*activity) > sortKey(*latest)))
            latest = *activity;
    }
    return latest;
}

// Indexes the reviews and reads afresh in each call that gets as far as looking them up. blocks()
// shares one index over its threads, which suits many branches better.
bool isDischarged(const QString& repoPath, const QString& branch, const std::optional<QDateTime>& noteAt,
                  const Facts& facts)
{
    return discharged(repoPath, branch, noteAt, facts, Coverage(facts));
}

// Relies on spines() to drop the cards the project does not own. Unlike a block's memory list, the
// result is not cut to eight.
QList<RailSpine> railSpines(const Project& project, const Facts& facts, const QSet<QString>& spokenFor)
{
    QList<const MemoryCardRecord*> cards;
    cards.reserve(facts.cards.size());
    for (const MemoryCardRecord& card : facts.cards)
        cards.append(&card);
    return spines(project, cards, facts, spokenFor);
}

} // namespace HomeField

} // namespace orlo
