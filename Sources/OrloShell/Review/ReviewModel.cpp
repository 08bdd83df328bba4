/*
 * Keeps the review state of each target on the model's thread and moves the slow work off it:
 * diffs go through an entry's LatestOnlyWork, findings files through its watcher, and each second
 * opinion through a detached thread. Results come back as posted calls that look the entry up
 * again, since it may have been released meanwhile. m_inFlight, keyed by the path of a branch's
 * kept findings, decides which file is watched and whether a stream counts as still being written,
 * so it must change before watchFindings() is called. Reviews and reads are cached from the store
 * and refreshed by reload() after a write.
 */
#include "ReviewModel.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloCore/Review/EditorLink.h"
#include "OrloCore/Review/FindingsWatcher.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "OrloShell/Review/SecondOpinionRunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <thread>
#include <utility>

namespace orlo {

namespace {

// The store's records of one branch stay ordered by path: the record of the
// same path and author is replaced, else the new one goes in by its path.
void replaceFileRecord(QList<FileReviewRecord>& records, const FileReviewRecord& record)
{
    for (FileReviewRecord& existing : records) {
        if (existing.path == record.path && existing.author == record.author) {
            existing = record;
            return;
        }
    }
    // Needs the list sorted by path. With records for a.cpp and c.cpp, b.cpp goes in at index 1; a
    // path that another author already holds gets the new record in front of that one.
    const auto at = std::lower_bound(records.begin(), records.end(), record.path,
                                     [](const FileReviewRecord& r, const QString& path) { return r.path < path; });
    records.insert(at, record);
}

} // namespace

// What the model holds for one target. watchedPath names the file the watcher follows and lets
// received() tell a late delivery of an earlier watcher from a current one.
struct ReviewModel::Entry {
    ReviewTarget target;
    ReviewState state;
    int holders = 0;
    std::unique_ptr<LatestOnlyWork> work;
    std::unique_ptr<FindingsWatcher> watcher;
    QString watchedPath;
    // How a run that stopped or failed ended, over what the first read of the
    // kept copy after it says.
    std::optional<SecondOpinionState::RunState> endedAs;
};

ReviewModel::ReviewModel(std::shared_ptr<IntentStore> store, QPointer<IntentModel> intents, QString supportDir,
                         QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_intents(std::move(intents)), m_supportDir(std::move(supportDir))
{
    reload();
}

// Defaulted here because Entry, with the watcher and work it owns, is a complete type only from
// this file on.
ReviewModel::~ReviewModel() = default;

// A missing store or a failed read counts as no records. The comparison keeps recordsChanged quiet
// when nothing differs, so calling this after each write is cheap for listeners.
void ReviewModel::reload()
{
    QList<ReviewRecord> reviews;
    QList<ReviewReadRecord> reads;
    if (m_store) {
        if (auto current = m_store->currentReviews())
            reviews = std::move(*current);
        if (auto current = m_store->currentReads())
            reads = std::move(*current);
    }
    if (reviews == m_reviews && reads == m_reads)
        return;
    m_reviews = std::move(reviews);
    m_reads = std::move(reads);
    emit recordsChanged();
}

std::optional<ReviewRecord> ReviewModel::latestReview(const QString& repoPath, const QString& branch) const
{
    // The first match wins, which relies on the store listing one review per branch or the newest
    // first.
    for (const ReviewRecord& review : m_reviews) {
        if (review.repoPath == repoPath && review.branch == branch)
            return review;
    }
    return std::nullopt;
}

std::optional<QString> ReviewModel::watermark(const ReviewTarget& target) const
{
    const std::optional<ReviewRecord> review = latestReview(target.repoPath, target.branch);
    std::optional<ReviewReadRecord> read;
    for (const ReviewReadRecord& candidate : m_reads) {
        if (candidate.repoPath == target.repoPath && candidate.branch == target.branch) {
            read = candidate;
            break;
        }
    }
    // The later of the two events sets the mark, a tie going to the read. A verdict on A at 10:00
    // and a read of B at 11:00 give B; had the read been at 09:00, it would be A.
    if (read && review)
        return read->readAt >= review->createdAt ? read->sha : review->reviewedSha;
    if (read)
        return read->sha;
    if (review)
        return review->reviewedSha;
    return std::nullopt;
}

bool ReviewModel::hasOpenNext(const ReviewTarget& target) const
{
    if (!m_intents)
        return false;
    for (const ThreadNextRecord& next : m_intents->currentNexts()) {
        if (next.repoPath == target.repoPath && next.branch == target.branch && ThreadAuthor::isWorklist(next.author))
            return true;
    }
    return false;
}

void ReviewModel::setPullRequest(const std::optional<PRStatus>& pullRequest, const ReviewTarget& target)
{
    // One pull request is held at a time, together with its target: setting one for a second
    // target replaces the first, and pullRequest() then answers none for the first.
    if (pullRequest)
        m_pullRequestForTarget = std::make_pair(target, *pullRequest);
    else
        m_pullRequestForTarget.reset();
    emit pullRequestChanged();
}

std::optional<PRStatus> ReviewModel::pullRequest(const ReviewTarget& target) const
{
    if (m_pullRequestForTarget && m_pullRequestForTarget->first == target)
        return m_pullRequestForTarget->second;
    return std::nullopt;
}

void ReviewModel::recordSkip(const QString& repoPath, const QString& branch, const QString& sha)
{
    // A skip is stored as a read, so it moves the watermark as a real one does; the closing true
    // sets it apart from the reads that recordReadIfComplete() writes.
    if (m_store)
        (void)m_store->recordRead(ReviewReadRecord{repoPath, branch, sha, QDateTime::currentDateTimeUtc(), true});
    reload();
}

// ---- One target's review

ReviewModel::Entry& ReviewModel::entry(const ReviewTarget& target)
{
    return m_entries.entry(target, [this](Entry& made) { made.work = std::make_unique<LatestOnlyWork>(this); });
}

ReviewModel::Entry* ReviewModel::existing(const ReviewTarget& target) const
{
    return m_entries.existing(target);
}

const ReviewState& ReviewModel::state(const ReviewTarget& target) const
{
    // Gives the returned reference something lasting to point to when the target has no entry, and
    // asking for a state creates none.
    static const ReviewState empty;
    const Entry* e = existing(target);
    return e ? e->state : empty;
}

void ReviewModel::retain(const ReviewTarget& target)
{
    ++entry(target).holders;
}

void ReviewModel::release(const ReviewTarget& target)
{
    // A dropped entry has its work cancelled; a result that arrives anyway finds no entry in
    // load()'s callback and is ignored.
    m_entries.release(target, [](Entry& dropped) { dropped.work->cancel(); });
}

std::optional<QString> ReviewModel::inFlightHandoff(const QString& repoPath, const QString& branch) const
{
    // The key is the path of the kept copy, the value the hand-off file of the run now writing.
    const auto it = m_inFlight.constFind(ReviewFindingsPaths::file(m_supportDir, repoPath, branch));
    return it == m_inFlight.cend() ? std::nullopt : std::optional(*it);
}

void ReviewModel::refreshFileRecords(Entry& e)
{
    QList<FileReviewRecord> records;
    if (m_store) {
        if (auto read = m_store->fileReviews(e.target.repoPath, e.target.branch))
            records = std::move(*read);
    }
    // Replaces the whole list, also with an empty one after a failed read, so a mark shown early
    // stays only if the store returns it.
    e.state.fileRecords = std::move(records);
}

void ReviewModel::load(const ReviewTarget& target, bool force, DiffLayout layout)
{
    Entry& e = entry(target);
    // A page already drawn, an error page included, is kept unless the caller forces a reload.
    if (!force && e.state.html)
        return;
    refreshFileRecords(e);
    watchFindings(e);
    e.state.isLoading = true;
    emit stateChanged(target);

    // Everything the load needs is copied here on the model's thread, the git facts and renderer
    // too, so the work never reads the model while it runs.
    const ReviewLoad::Input input{target, pullRequest(target), watermark(target), e.state.wholeBatch, layout};
    QPointer<ReviewModel> self(this);
    e.work->submit([input, git = git, renderer = renderer] { return ReviewLoad::run(input, git, renderer); },
                   [self, target](ReviewLoad::Output out) {
                       // The entry is found anew by target: a reference taken before the work
                       // could point to an entry released since.
                       Entry* loaded = self ? self->existing(target) : nullptr;
                       if (!loaded)
                           return;
                       ReviewState& s = loaded->state;
                       s.html = std::move(out.html);
                       s.files = std::move(out.files);
                       s.loadedSha = out.loadedSha;
                       s.batchSize = out.failed ? std::nullopt : out.batchSize;
                       s.wholeBatchSize = out.wholeBatchSize;
                       s.batch = out.batch;
                       s.isLoading = false;
                       // Files marked on an earlier visit can make a diff complete the moment it
                       // loads. A failed load has no sha and records nothing.
                       if (s.loadedSha)
                           self->recordReadIfComplete(*loaded);
                       emit self->stateChanged(target);
                   });
}

void ReviewModel::setWholeBatch(const ReviewTarget& target, bool whole)
{
    Entry& e = entry(target);
    if (e.state.wholeBatch == whole)
        return;
    // Only the choice is stored; the page changes at the next load(), which has to be forced if
    // one is already drawn.
    e.state.wholeBatch = whole;
    emit stateChanged(target);
}

void ReviewModel::markSeen(const QString& path, const ReviewTarget& target)
{
    Entry* e = existing(target);
    // A mark names the commit it was made on, so without a loaded sha there is nothing to record.
    if (!e || !e->state.loadedSha || e->state.loadedSha->isEmpty())
        return;
    const FileReviewRecord mark{target.repoPath, target.branch, path, *e->state.loadedSha,
                                QString::fromUtf16(ReviewAuthor::human), QDateTime::currentDateTimeUtc()};
    // The page shows the mark at once; the store's write (which waits for the
    // disk) follows once the page has drawn it, then the records are read back
    // (a failed write takes the mark away again) and a diff read through
    // records its read.
    replaceFileRecord(e->state.fileRecords, mark);
    emit stateChanged(target);
    // Target and mark are captured by value, so the mark reaches the store even if the entry is
    // released before the timer fires. The model as context keeps the call from running after its
    // destruction.
    QTimer::singleShot(0, this, [this, target, mark] {
        if (m_store)
            (void)m_store->recordFileReview(mark);
        Entry* written = existing(target);
        if (!written)
            return;
        refreshFileRecords(*written);
        recordReadIfComplete(*written);
        emit stateChanged(target);
    });
}

void ReviewModel::unmarkSeen(const QString& path, const ReviewTarget& target)
{
    // Only the human's record goes; an agent's record of the same path stays, and so does a read
    // already recorded for the finished diff.
    if (m_store)
        (void)m_store->forgetFileReview(target.repoPath, target.branch, path, QString::fromUtf16(ReviewAuthor::human));
    if (Entry* e = existing(target)) {
        refreshFileRecords(*e);
        emit stateChanged(target);
    }
}

void ReviewModel::recordReadIfComplete(Entry& e)
{
    const ReviewProgress::Summary progress = e.state.progress();
    // The test on total comes first because an empty diff has seen 0 of 0 files and would
    // otherwise pass as read. With 5 files, 4 seen records nothing and 5 seen moves the watermark
    // to the loaded sha.
    if (progress.total <= 0 || progress.seen != progress.total || !e.state.loadedSha)
        return;
    if (m_store)
        (void)m_store->recordRead(ReviewReadRecord{e.target.repoPath, e.target.branch, *e.state.loadedSha,
                                                   QDateTime::currentDateTimeUtc(), false});
    reload();
}

Status ReviewModel::recordVerdict(ReviewVerdict verdict, const ReviewTarget& target)
{
    Status recorded;
    if (m_store) {
        const ReviewState& s = state(target);
        // The verdict is tied to the commit last loaded for the target, not to where the branch
        // stands now.
        recorded = m_store->recordReview(ReviewRecord{target.repoPath, target.branch, verdict,
                                                      s.loadedSha.value_or(QString()), std::nullopt,
                                                      QDateTime::currentDateTimeUtc()});
        if (!recorded)
            qWarning().noquote() << "Recording the review failed:" << recorded.reason();
    }
    reload();
    return recorded;
}

// ---- Second opinions

void ReviewModel::watchFindings(Entry& e)
{
    const QString durable = ReviewFindingsPaths::file(m_supportDir, e.target.repoPath, e.target.branch);
    // While a run is in flight this is its hand-off file; otherwise the default, the kept copy
    // itself.
    const QString path = m_inFlight.value(durable, durable);
    // Calling again with the same path is harmless: the running watcher stays and the file is not
    // read afresh.
    if (e.watcher && e.watchedPath == path)
        return;
    e.watcher.reset();
    e.watchedPath = path;
    QPointer<ReviewModel> self(this);
    const ReviewTarget target = e.target;
    e.watcher = std::make_unique<FindingsWatcher>(path, [self, target, path](const std::optional<FindingStream>& stream) {
        if (!self)
            return;
        // Called from the watcher's thread, this queues the stream for the model's thread, where
        // entries may be touched. The path travels along so that received() can check it.
        QMetaObject::invokeMethod(
            self.data(),
            [self, target, path, stream] {
                if (self)
                    self->received(target, path, stream);
            },
            Qt::AutoConnection);
    });
    e.watcher->start(); // reads the file first, on the watcher's thread
}

void ReviewModel::received(const ReviewTarget& target, const QString& path, const std::optional<FindingStream>& stream)
{
    Entry* e = existing(target);
    // After a run ends, a last reading of the hand-off file can still be queued while the entry
    // already follows the kept copy; its path no longer matches and it is dropped.
    if (!e || e->watchedPath != path)
        return;
    const bool inFlight = m_inFlight.contains(ReviewFindingsPaths::file(m_supportDir, target.repoPath, target.branch));
    ReviewState& s = e->state;
    using R = SecondOpinionState::RunState;
    if (!stream) {
        // During a run a missing file only means that the agent has not written yet, so the state
        // stays running. Without a run, nothing is left to complete it.
        if (s.runState.isRunning() && !inFlight)
            s.runState = R::unreadable();
        s.findings.clear();
    } else if (inFlight) {
        // The agent is still at work: its findings show as it writes them.
        s.findings = stream->findings;
        s.runState = R::running();
    } else {
        // The kept copy is written once the agent has exited: a stream
        // without its done record will never be finished.
        const FindingStream ended = stream->marking(true);
        s.findings = ended.findings;
        const qsizetype n = ended.findings.size();
        s.runState = ended.completion == FindingStream::Completion::finished ? R::finished(n) : R::abandoned(n);
        // Coverage is recorded only from an ended stream, so files named by an agent still at work
        // are not yet marked as seen.
        writeCoverage(*e, ended);
    }
    // The exchange uses the run's own outcome up on the first reading after it; later readings of
    // the kept copy speak for themselves. The findings set above are kept either way.
    if (e->endedAs && !inFlight)
        s.runState = *std::exchange(e->endedAs, std::nullopt);
    emit stateChanged(target);
}

void ReviewModel::writeCoverage(Entry& e, const FindingStream& stream)
{
    if (stream.covered.isEmpty())
        return;
    if (m_store) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The records carry the agent as author and the commit it reviewed, which may differ from
        // the one loaded on the page.
        for (const QString& path : stream.covered)
            (void)m_store->recordFileReview(
                FileReviewRecord{e.target.repoPath, e.target.branch, path, stream.sha, stream.author, now});
    }
    refreshFileRecords(e);
}

// Prepares the hand-off file, marks the branch as in flight, turns its entries to that file and
// starts the agent. Each failure before the mark leaves the target unreadable with its reason and
// the branch free for another try.
void ReviewModel::startSecondOpinion(const ReviewTarget& target, AgentID agentId, const std::optional<QString>& configDir,
                                     const std::optional<QString>& model)
{
    if (!target.worktreePath)
        return;
    const QString durable = ReviewFindingsPaths::file(m_supportDir, target.repoPath, target.branch);
    if (m_inFlight.contains(durable))
        return; // one run of a branch at a time
    using R = SecondOpinionState::RunState;
    const Result<QString> root = temporaryRoot ? temporaryRoot() : files::privateTemporaryRoot();
    if (!root) {
        entry(target).state.runState = R::unreadable(root.reason());
        emit stateChanged(target);
        return;
    }
    const Result<QString> folder = ReviewFindingsPaths::prepareHandoffDirectory(*root, target.repoPath, target.branch);
    if (!folder) {
        entry(target).state.runState = R::unreadable(folder.reason());
        emit stateChanged(target);
        return;
    }
    const QString handoff = ReviewFindingsPaths::handoff(*root, target.repoPath, target.branch);
    QFile::remove(handoff); // a previous run's leftovers never show as this one's
    // Must come before the loop below, where watchFindings() looks here to pick the hand-off file
    // instead of the kept copy.
    m_inFlight.insert(durable, handoff);
    entry(target).state.runState = R::running();
    // Several targets can share a repository and branch, and each of their pages shows the same
    // run. An outcome left from an earlier run is cleared, or it would replace this one's.
    m_entries.forEach([&](Entry& e) {
        if (e.target.repoPath == target.repoPath && e.target.branch == target.branch) {
            e.state.runState = R::running();
            e.state.findings.clear();
            e.endedAs.reset();
            watchFindings(e);
            emit stateChanged(e.target);
        }
    });
    emit runsChanged(target.repoPath, target.branch);

    const SecondOpinionRunner runner{agents};
    const QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QPointer<ReviewModel> self(this);
    // The agent may work for minutes: each run has a thread of its own.
    std::thread([runner, target, agentId, configDir, model, handoff, durable, runId, git = git, self,
                 app = QPointer<QCoreApplication>(QCoreApplication::instance())] {
        // Git is asked here, on the run's thread, so the page does not wait; without an answer the
        // base is "main".
        const QString base = git.currentBranch ? git.currentBranch(target.repoPath).value_or(QStringLiteral("main"))
                                               : QStringLiteral("main");
        const R result = runner.run(agentId, *target.worktreePath, configDir, {handoff, durable}, target.branch, base,
                                    runId, model);
        if (!app)
            return;
        // Posted to the application object, not the model, which may be gone by now: self is then
        // tested on the main thread, where the model lives.
        QMetaObject::invokeMethod(
            app.data(),
            [self, target, result] {
                if (self)
                    self->runEnded(target, result);
            },
            Qt::QueuedConnection);
    }).detach();
}

void ReviewModel::runEnded(const ReviewTarget& target, const SecondOpinionState::RunState& result)
{
    // Removed first, so that watchFindings() below turns to the kept copy and received() treats
    // its stream as ended.
    m_inFlight.remove(ReviewFindingsPaths::file(m_supportDir, target.repoPath, target.branch));
    using R = SecondOpinionState::RunState;
    m_entries.forEach([&](Entry& e) {
        if (e.target.repoPath != target.repoPath || e.target.branch != target.branch)
            return;
        watchFindings(e); // back to the kept copy, read on the watcher's thread
        // Shows the outcome at once, before the kept copy is read. That reading then sets the
        // state from the stream, unless endedAs holds the outcome in place.
        e.state.runState = result;
        // A stopped or failed run stays so also once the kept copy is read.
        if (std::holds_alternative<R::Abandoned>(result.value) || std::holds_alternative<R::Unreadable>(result.value))
            e.endedAs = result;
        emit stateChanged(e.target);
    });
    emit runsChanged(target.repoPath, target.branch);
}

} // namespace orlo
