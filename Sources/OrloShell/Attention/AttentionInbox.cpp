/*
 * Turns flagged sessions, next-step records and pull requests with failing checks into one ordered
 * list of rows. Sessions go first, because the threads they cover are remembered and hold back a
 * review row for the same work. Each next-step record then runs through a chain of exclusions
 * based on the git facts, sharing its route and review lookups with the rest of the pass. The sort
 * at the end mixes the three groups.
 */
#include "AttentionInbox.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloShell/Workspace/ProjectRouting.h"

#include <algorithm>

namespace orlo::AttentionInbox {

namespace {

// Empty parts still get their separator, so a repository with an empty workstream part has a
// different key from the repository alone.
QString key(std::initializer_list<QString> parts)
{
    QString text;
    bool first = true;
    for (const QString& part : parts) {
        if (!first)
            text += keySeparator;
        text += part;
        first = false;
    }
    return text;
}

QString nameOf(const QString& projectId, const QString& repoPath, const Facts& facts)
{
    const auto it = facts.projectNames.constFind(projectId);
    return it != facts.projectNames.constEnd() ? *it : PathComponents::last(repoPath);
}

// What one rebuild looks up for every next step, found once.
struct Lookups {
    // Repository + branch -> the time of the first review record of it.
    QHash<QString, QDateTime> reviewedAt;
    // Repository + workstream -> the project routed to.
    QHash<QString, std::optional<QString>> projects;
};

// The first check that fails ends the record without a row. Routes found here are stored in
// lookups for the records that follow.
std::optional<InboxRow> reviewRow(const ThreadNextRecord& next, const QSet<QString>& flaggedThreads,
                                  Lookups& lookups, const Facts& facts)
{
    if (!ThreadAuthor::isHandoff(next.author))
        return std::nullopt;
    // The third part tells a missing workstream id from an empty one, since both leave the second
    // part empty. A route that came out as none is stored too, so it is not worked out again.
    const QString routeKey = key({next.repoPath, next.workstreamId.value_or(QString()), next.workstreamId ? "1" : ""});
    auto routed = lookups.projects.find(routeKey);
    if (routed == lookups.projects.end())
        routed = lookups.projects.insert(
            routeKey, ProjectRouting::projectId(next.repoPath, next.workstreamId, facts.spaces, facts.activeSpaceId));
    const std::optional<QString> projectId = *routed;
    if (!projectId)
        return std::nullopt;
    // The workstream id is kept only when the record was routed to that very project. A record of
    // workstream w1 routed to p2 continues with none and looks for busy agents under the empty
    // workstream part.
    const std::optional<QString> workstreamId =
        next.workstreamId == projectId ? next.workstreamId : std::optional<QString>();
    if (flaggedThreads.contains(key({next.repoPath, next.branch, *projectId})))
        return std::nullopt;
    if (facts.liveAgentBranchesByRepo.value(key({next.repoPath, workstreamId.value_or(QString())}))
            .contains(next.branch))
        return std::nullopt;
    if (const auto current = facts.currentBranchByRepo.constFind(next.repoPath);
        current != facts.currentBranchByRepo.constEnd() && *current == next.branch)
        return std::nullopt;
    if (facts.mergedBranchesByRepo.value(next.repoPath).contains(next.branch))
        return std::nullopt;
    // A repository without an entry has unknown branches and keeps its row; only a known set that
    // lacks the branch drops it.
    if (const auto branches = facts.branchesByRepo.constFind(next.repoPath);
        branches != facts.branchesByRepo.constEnd() && !branches->contains(next.branch))
        return std::nullopt;
    // A review at 10:00 hides a next step created at 09:55 or at 10:00, but one created at 10:05
    // gets a row again.
    const auto reviewed = lookups.reviewedAt.constFind(key({next.repoPath, next.branch}));
    if (reviewed != lookups.reviewedAt.cend() && *reviewed >= next.createdAt)
        return std::nullopt;

    InboxRow row;
    row.kind = InboxRow::Kind::awaitingReview;
    row.projectId = *projectId;
    row.projectName = nameOf(*projectId, next.repoPath, facts);
    row.repoPath = next.repoPath;
    row.branch = next.branch;
    row.since = next.createdAt;
    row.detail = next.status;
    row.workstreamId = workstreamId;
    return row;
}

} // namespace

QList<InboxRow> rows(const QList<FlaggedSession>& sessions, const QList<ThreadNextRecord>& nexts,
                     const QList<ReviewRecord>& reviews, const Facts& facts)
{
    QList<InboxRow> result;
    QSet<QString> flaggedThreads;
    for (const FlaggedSession& session : sessions) {
        InboxRow row;
        row.kind = session.isErrored ? InboxRow::Kind::errored : InboxRow::Kind::blocked;
        row.projectId = session.projectId;
        row.projectName = session.projectName;
        row.repoPath = session.repoPath;
        row.branch = session.branch;
        if (!session.sessionId.isEmpty())
            row.sessionId = session.sessionId;
        else
            row.panelId = session.panelId;
        row.since = session.since;
        row.detail = session.detail;
        row.agentName = session.agentName;
        row.isQuestion = session.isQuestion && !session.isErrored;
        result.append(row);
        // A session without a known branch covers no thread and holds back no review row.
        if (session.branch)
            flaggedThreads.insert(key({session.repoPath, *session.branch, session.projectId}));
    }

    Lookups lookups;
    for (auto review = reviews.crbegin(); review != reviews.crend(); ++review) // the first record wins
        lookups.reviewedAt.insert(key({review->repoPath, review->branch}), review->createdAt);
    for (const ThreadNextRecord& next : nexts) {
        if (auto row = reviewRow(next, flaggedThreads, lookups, facts))
            result.append(*row);
    }

    const QHash<QString, QString> idsByPath = ProjectRouting::idsByPath(facts.spaces, facts.activeSpaceId);
    for (auto repo = facts.prStatusByRepo.cbegin(); repo != facts.prStatusByRepo.cend(); ++repo) {
        const auto projectId = idsByPath.constFind(repo.key());
        if (projectId == idsByPath.constEnd())
            continue;
        for (auto pr = repo->cbegin(); pr != repo->cend(); ++pr) {
            // The row's age comes from the time the checks began to fail, so without that time
            // there is no row.
            if (pr->state != QLatin1String("OPEN") || pr->checksState != ChecksState::failing ||
                !pr->checksFailingSince)
                continue;
            InboxRow row;
            row.kind = InboxRow::Kind::checksFailed;
            row.projectId = *projectId;
            row.projectName = nameOf(*projectId, repo.key(), facts);
            row.repoPath = repo.key();
            row.branch = pr.key();
            row.since = *pr->checksFailingSince;
            // The title is filled in last, so a "%1" inside it stays as written.
            row.detail = QStringLiteral("#%1 %2").arg(pr->number).arg(pr->title);
            result.append(row);
        }
    }

    // Ids are computed once: the sort compares them often.
    QList<std::pair<QString, InboxRow>> keyed;
    keyed.reserve(result.size());
    // The braces evaluate left to right, so the id is read before the row is moved from.
    for (InboxRow& row : result)
        keyed.append({row.id(), std::move(row)});
    // A lower urgency number sorts first whatever the age. Within one number, a row from 09:00
    // precedes one from 09:30, and the id decides between equal times.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int ra = InboxRow::urgency(a.second.kind);
        const int rb = InboxRow::urgency(b.second.kind);
        if (ra != rb)
            return ra < rb;
        if (a.second.since != b.second.since)
            return a.second.since < b.second.since;
        return a.first < b.first;
    });
    result.clear();
    for (auto& entry : keyed)
        result.append(std::move(entry.second));
    return result;
}

} // namespace orlo::AttentionInbox
