/*
 * Keeps, for each review target, the walk through a reviewer's findings: the findings, the notes
 * on them, the current one and the state of a synthesis run. A `FindingsWatcher` delivers each
 * reading of the findings file to `received`, which brings the walk up to date. Decisions go into
 * the walk at once and to the store in the background; `written` then takes back what the store
 * refused. The walk keeps derived lists beside its inputs, so a change of input has to be followed
 * by `reckon`, `reorder` or `restate`. `walkChanged` tells views to read the walk again.
 */
#include "OrloShell/Review/AgentReviewModel.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Review/FindingsWatcher.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Review/SynthesisRunner.h"

#include <QCoreApplication>

#include <algorithm>

#include <thread>

namespace orlo {

namespace {

// The notes as the store holds them once the note is written: ordered by
// finding, the finding's note replaced, or gone when not recordable.
void applyNote(QList<FindingNote>& notes, const FindingNote& note)
{
    // Needs the notes sorted by finding id. The place found is either the finding's own note or
    // where a new one goes to keep that order.
    const auto at = std::lower_bound(notes.begin(), notes.end(), note.findingId,
                                     [](const FindingNote& n, const QString& id) { return n.findingId < id; });
    const bool present = at != notes.end() && at->findingId == note.findingId;
    // A note that is not recordable and was never there changes nothing.
    if (!isRecordable(note.disposition, note.text)) {
        if (present)
            notes.erase(at);
    } else if (present) {
        *at = note;
    } else {
        notes.insert(at, note);
    }
}

// The rungs' places in the walk order: those about files in the diff first,
// each group in ladder order. Places, not copies: a walk holds thousands.
QList<qsizetype> walkOrderOf(const QList<LadderProgress::Rung>& rungs, const QSet<QString>& knownPaths)
{
    // With rungs about files a, b and c, and only b in the diff, the places come out as [1, 0, 2].
    QList<qsizetype> order;
    QList<qsizetype> others;
    order.reserve(rungs.size());
    for (qsizetype i = 0; i < rungs.size(); ++i)
        (knownPaths.contains(rungs[i].finding().path) ? order : others).append(i);
    order += others;
    return order;
}

// The finding's decision as the notes hold it, ordered by finding: its
// note's disposition when it is recordable.
std::optional<FindingDisposition> decisionIn(const QList<FindingNote>& notes, const QString& findingId)
{
    const auto at = std::lower_bound(notes.cbegin(), notes.cend(), findingId,
                                     [](const FindingNote& n, const QString& id) { return n.findingId < id; });
    if (at == notes.cend() || at->findingId != findingId || !isRecordable(at->disposition, at->text))
        return std::nullopt;
    return at->disposition;
}

} // namespace

// ---- The walk

void AgentReviewWalk::reckon()
{
    // Builds everything anew from the stream, notes and current id, so it is due when the stream
    // or the list of notes is replaced. Without a stream the walk is empty.
    m_rungs = stream ? LadderProgress::rungs(*stream, notes, currentId) : QList<LadderProgress::Rung>{};
    m_places.clear();
    m_places.reserve(m_rungs.size());
    // A finding id may occur on several rungs, so each id keeps a list of places.
    for (qsizetype i = 0; i < m_rungs.size(); ++i)
        m_places[m_rungs[i].id()].append(i);
    reorder();
}

// Known paths affect only the order and not a rung's state, so the rungs themselves stay as they
// are. Call it after `m_rungs` is in place.
void AgentReviewWalk::reorder()
{
    m_order = walkOrderOf(m_rungs, knownPaths);
    // The inverse of `m_order`: an order of [2, 0, 1] gives [1, 2, 0], so rung 0 is second in the
    // walk. Each rung is in the order exactly once, so every element gets a value.
    m_orderOf.resize(m_rungs.size());
    for (qsizetype i = 0; i < m_order.size(); ++i)
        m_orderOf[m_order[i]] = i;
}

// Renews the state of one finding's rungs in place, which spares a full `reckon` on each decision
// or step. It reads the notes and `currentId`, so both must hold their new values before the call.
void AgentReviewWalk::restate(const QString& findingId)
{
    const auto places = m_places.constFind(findingId);
    if (!stream || places == m_places.cend())
        return;
    const LadderProgress::RungState state =
        LadderProgress::state(decisionIn(notes, findingId), currentId == findingId, stream->completion);
    for (const qsizetype at : *places)
        m_rungs[at].state = state;
}

std::optional<qsizetype> AgentReviewWalk::placeInOrder(const QString& findingId) const
{
    const auto places = m_places.constFind(findingId);
    if (places == m_places.cend())
        return std::nullopt;
    // Past every real place, so the first rung looked at always lowers it. Of several rungs with
    // this id, the earliest in the walk counts.
    qsizetype first = m_order.size();
    for (const qsizetype at : *places)
        first = std::min(first, m_orderOf[at]);
    return first;
}

QList<LadderProgress::Rung> AgentReviewWalk::rungs() const
{
    return m_rungs;
}

QList<LadderProgress::Rung> AgentReviewWalk::walkOrder() const
{
    QList<LadderProgress::Rung> out;
    out.reserve(m_order.size());
    for (const qsizetype at : m_order)
        out.append(m_rungs[at]);
    return out;
}

// With several rungs of the current id, this is the first in ladder order, not in walk order. None
// when the current id is unset or names a finding no longer in the stream.
std::optional<LadderProgress::Rung> AgentReviewWalk::current() const
{
    const auto places = currentId ? m_places.constFind(*currentId) : m_places.cend();
    if (places == m_places.cend())
        return std::nullopt;
    return m_rungs[places->first()];
}

// With A, B, C in order and A and C undecided, standing on B gives C, and standing on C gives A.
// When C alone is undecided and current, there is none. A current id without a rung starts from
// the top.
std::optional<QString> AgentReviewWalk::nextUndecided() const
{
    // After the current one in the order, never wrapping around ...
    if (const std::optional<qsizetype> from = currentId ? placeInOrder(*currentId) : std::nullopt) {
        for (qsizetype i = *from + 1; i < m_order.size(); ++i) {
            if (LadderProgress::isUndecided(m_rungs[m_order[i]].state))
                return m_rungs[m_order[i]].id();
        }
    }
    // ... else the first undecided one but the current.
    for (const qsizetype at : m_order) {
        if (LadderProgress::isUndecided(m_rungs[at].state) && (!currentId || m_rungs[at].id() != *currentId))
            return m_rungs[at].id();
    }
    return std::nullopt;
}

qsizetype AgentReviewWalk::undecidedCount() const
{
    qsizetype n = 0;
    for (const LadderProgress::Rung& rung : m_rungs)
        n += LadderProgress::isUndecided(rung.state);
    return n;
}

// A walk without findings does not count as complete.
bool AgentReviewWalk::isWalkComplete() const
{
    return !m_rungs.isEmpty() && undecidedCount() == 0;
}

AgentReviewWalk::Overview AgentReviewWalk::overview() const
{
    Overview o;
    o.rungs = m_rungs;
    o.current = current();
    o.undecidedCount = undecidedCount();
    // Uses the count just taken, since `isWalkComplete` would go through the rungs a second time.
    o.isWalkComplete = !o.rungs.isEmpty() && o.undecidedCount == 0;
    o.nextUndecided = nextUndecided();
    return o;
}

// ---- The model

struct AgentReviewModel::Entry {
    ReviewTarget target;
    AgentReviewWalk walk;
    int holders = 0;
    // Null until `load`; its presence is what makes a second `load` do nothing.
    std::unique_ptr<FindingsWatcher> watcher;
    // The path the watcher reads; `received` compares it to tell a late reading of an earlier path
    // from a current one.
    QString watchedPath;
    // Written to the walk, not yet to the store, oldest first.
    QList<FindingNote> unwritten;
};

AgentReviewModel::AgentReviewModel(std::shared_ptr<IntentStore> store, QPointer<ReviewModel> reviews, QString supportDir,
                                   QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_reviews(std::move(reviews))
    , m_supportDir(std::move(supportDir))
    , m_writes(std::make_unique<SerialQueue>())
{
    if (m_reviews) {
        // A run starting or ending moves the watch between the hand-off file
        // and the kept copy.
        connect(m_reviews, &ReviewModel::runsChanged, this, [this](const QString& repoPath, const QString& branch) {
            // The signal names only a repository and a branch, so each entry is compared by those
            // two.
            m_entries.forEach([&](Entry& e) {
                if (e.target.repoPath == repoPath && e.target.branch == branch)
                    watch(e);
            });
        });
    }
}

// Results of these last writes are posted to the application object and find the model gone, so
// they are dropped; the failure log is written before that.
AgentReviewModel::~AgentReviewModel()
{
    // Every decision taken reaches the store, also at quit.
    m_writes->waitForDone();
}

AgentReviewModel::Entry& AgentReviewModel::entry(const ReviewTarget& target)
{
    return m_entries.entry(target);
}

AgentReviewModel::Entry* AgentReviewModel::existing(const ReviewTarget& target) const
{
    return m_entries.existing(target);
}

const AgentReviewWalk& AgentReviewModel::walk(const ReviewTarget& target) const
{
    // Static, so the reference returned for a target without an entry stays valid.
    static const AgentReviewWalk empty;
    const Entry* e = existing(target);
    return e ? e->walk : empty;
}

void AgentReviewModel::retain(const ReviewTarget& target)
{
    ++entry(target).holders;
}

void AgentReviewModel::release(const ReviewTarget& target)
{
    m_entries.release(target);
}

void AgentReviewModel::load(const ReviewTarget& target)
{
    Entry& e = entry(target);
    if (e.watcher)
        return;
    // Stays set until the first reading arrives in `received`, also when that reading holds no
    // findings.
    e.walk.isReading = true;
    watch(e);
}

void AgentReviewModel::watch(Entry& e)
{
    // While a review run is in flight its hand-off file is watched, otherwise the kept copy under
    // the support folder.
    const std::optional<QString> handoff = m_reviews ? m_reviews->inFlightHandoff(e.target.repoPath, e.target.branch)
                                                     : std::nullopt;
    const QString path = handoff.value_or(ReviewFindingsPaths::file(m_supportDir, e.target.repoPath, e.target.branch));
    // Keeping the watcher when the path is unchanged avoids a needless second reading.
    if (e.watcher && e.watchedPath == path)
        return;
    // The old watcher goes before the new path is set. A reading of its that is still queued
    // carries the old path, and `received` drops it.
    e.watcher.reset();
    e.watchedPath = path;
    QPointer<AgentReviewModel> self(this);
    // Copied, because the callback may run after the entry `e` refers to is gone.
    const ReviewTarget target = e.target;
    e.watcher = std::make_unique<FindingsWatcher>(path, [self, target, path](const std::optional<FindingStream>& stream) {
        if (!self)
            return;
        // Hands the reading over to the model's thread: queued when the callback runs on another
        // thread, called directly when on the same one. The pointer is tested again there, as the
        // model may go while the call waits.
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

void AgentReviewModel::received(const ReviewTarget& target, const QString& path,
                                const std::optional<FindingStream>& incoming)
{
    Entry* e = existing(target);
    if (!e || e->watchedPath != path)
        return;
    std::optional<FindingStream> stream = incoming;
    const bool inFlight = m_reviews && m_reviews->inFlightHandoff(target.repoPath, target.branch);
    // The kept copy is written once the reviewer has exited.
    if (stream && !inFlight)
        stream = stream->marking(true);
    AgentReviewWalk& w = e->walk;
    w.isReading = false;
    // Compared as optionals, so a stream that appears or disappears also counts as a change of
    // run. The id before has to be taken before the stream is replaced.
    const std::optional<QString> before = w.stream ? std::optional(w.stream->runId) : std::nullopt;
    const std::optional<QString> after = stream ? std::optional(stream->runId) : std::nullopt;
    w.stream = std::move(stream);
    // Notes, current finding and synthesis belong to one run. While a run only adds findings its
    // id stays the same, and the user's place and notes are kept.
    if (before != after) {
        w.currentId.reset();
        w.synthesisRun = SynthesisState::RunState::notRun();
        reloadNotes(*e);
    }
    // Also needed when the run is unchanged, since the findings themselves may be new.
    w.reckon();
    // The start is the first rung in walk order, which exists only after `reckon`. Its state
    // depends on being current, hence the `restate`. A current finding already chosen is left
    // alone.
    if (!w.currentId && !w.m_order.isEmpty()) {
        w.currentId = w.m_rungs[w.m_order.first()].id();
        w.restate(*w.currentId);
    }
    emit walkChanged(target);
}

// Replaces the walk's notes with the store's for this run. Without a store or stream, or when the
// read fails, the list ends up empty.
void AgentReviewModel::reloadNotes(Entry& e)
{
    QList<FindingNote> notes;
    if (m_store && e.walk.stream) {
        if (auto read = m_store->findingNotes(e.target.repoPath, e.target.branch, e.walk.stream->runId))
            notes = std::move(*read);
    }
    // Ordered by finding as the walk keeps them (the store's order is its
    // own collation's).
    std::stable_sort(notes.begin(), notes.end(),
                     [](const FindingNote& a, const FindingNote& b) { return a.findingId < b.findingId; });
    e.walk.notes = std::move(notes);
    e.walk.reckon();
}

void AgentReviewModel::setKnownPaths(const ReviewTarget& target, const QSet<QString>& paths)
{
    Entry& e = entry(target);
    if (e.walk.knownPaths == paths)
        return;
    // Only the order changes: the current finding stays current, though its place in the walk may
    // move.
    e.walk.knownPaths = paths;
    e.walk.reorder();
    emit walkChanged(target);
}

void AgentReviewModel::setCurrentId(const ReviewTarget& target, const std::optional<QString>& findingId)
{
    Entry& e = entry(target);
    if (e.walk.currentId == findingId)
        return;
    // The new id is set before either `restate`, which compares against it. Both findings need
    // one: the old to stop showing as current, the new to start.
    const std::optional<QString> was = std::exchange(e.walk.currentId, findingId);
    if (was)
        e.walk.restate(*was);
    if (findingId)
        e.walk.restate(*findingId);
    emit walkChanged(target);
}

QString AgentReviewModel::note(const ReviewTarget& target, const QString& findingId) const
{
    // The notes are ordered by finding.
    const QList<FindingNote>& notes = walk(target).notes;
    const auto at = std::lower_bound(notes.cbegin(), notes.cend(), findingId,
                                     [](const FindingNote& n, const QString& id) { return n.findingId < id; });
    // Empty text is returned both for a finding without a note and for a note without text.
    return at != notes.cend() && at->findingId == findingId ? at->text : QString();
}

// Records a decision or text on a finding. The walk shows it straight away, the store is written
// on the queue, and `written` hears how it went. Without a stream there is no run to file the note
// under, so the call does nothing.
void AgentReviewModel::write(const ReviewTarget& target, const QString& text, std::optional<FindingDisposition> disposition,
                             const QString& findingId)
{
    Entry* e = existing(target);
    if (!e || !e->walk.stream)
        return;
    const FindingNote note{target.repoPath, target.branch, e->walk.stream->runId, findingId,
                           text,            disposition,   QDateTime::currentDateTimeUtc()};
    if (!m_store) {
        reloadNotes(*e); // no store keeps no notes
        emit walkChanged(target);
        return;
    }
    // The walk holds the note as the store will, without reading them all
    // back: a long walk holds thousands.
    applyNote(e->walk.notes, note);
    // After `applyNote`, because the rung's state is worked out from the notes.
    e->walk.restate(findingId);
    // Listed before the write is queued; `written` takes it off again and uses the rest to rebuild
    // the walk after a failure.
    e->unwritten.append(note);
    QPointer<AgentReviewModel> self(this);
    // The job holds its own share of the store and copies of the note and target. The application
    // object receives the result, so `self` is tested on that object's thread, where a model
    // already gone is simply skipped.
    m_writes->run([store = m_store, target, note, self, app = QPointer<QCoreApplication>(QCoreApplication::instance())] {
        const Status status = store->recordFindingNote(note);
        if (!status)
            log::failure(log::category("review"), QStringLiteral("Recording a finding's note"), status.reason());
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app.data(),
            [self, target, note, status] {
                if (self)
                    self->written(target, note, status);
            },
            Qt::QueuedConnection);
    });
    emit walkChanged(target);
}

void AgentReviewModel::written(const ReviewTarget& target, const FindingNote& note, const Status& status)
{
    Entry* e = existing(target);
    if (!e)
        return;
    // Off the list before the rebuild below, or the refused note would be applied again.
    e->unwritten.removeOne(note);
    using Failure = AgentReviewWalk::WriteFailure;
    // None on success, so a later write that succeeds clears the failure shown before.
    const std::optional<Failure> failure = status ? std::nullopt : std::optional(Failure{note, status.reason()});
    // A failure for an earlier run is still reported, but leaves the notes of the run now shown
    // alone.
    const bool sameRun = e->walk.stream && e->walk.stream->runId == note.runId;
    // If the note on A is refused while one on B is still queued, A goes back to what the store
    // holds and B keeps its new decision.
    if (failure && sameRun) {
        // The store's notes, with the writes still on their way.
        reloadNotes(*e);
        for (const FindingNote& later : std::as_const(e->unwritten)) {
            if (later.runId == note.runId)
                applyNote(e->walk.notes, later);
        }
        // `reloadNotes` has reckoned already, but before the waiting notes were put back.
        e->walk.reckon();
    }
    // A successful write with no failure to clear changes nothing on view. A rebuild is always
    // announced, even when the same failure was there before.
    if (e->walk.writeFailure == failure && !(failure && sameRun))
        return;
    e->walk.writeFailure = failure;
    emit walkChanged(target);
}

void AgentReviewModel::startSynthesis(const ReviewTarget& target, AgentID agentId, const std::optional<QString>& configDir,
                                      const std::optional<QString>& model)
{
    // Needs a worktree to run in and at least one finding, and refuses a second start while one is
    // running.
    Entry* e = existing(target);
    if (!e || !target.worktreePath || !e->walk.stream || e->walk.stream->findings.isEmpty()
        || e->walk.synthesisRun.isRunning())
        return;
    const Result<QString> root = temporaryRoot ? temporaryRoot() : files::privateTemporaryRoot();
    if (!root) {
        e->walk.synthesisRun = SynthesisState::RunState::failed(root.reason());
        emit walkChanged(target);
        return;
    }
    const SynthesisRunner::Destination destination{
        ReviewFindingsPaths::synthesisHandoff(*root, target.repoPath, target.branch),
        ReviewFindingsPaths::synthesis(m_supportDir, target.repoPath, target.branch)};
    // Copies, because the walk can change while the thread works on them.
    const QList<ReviewFinding> findings = e->walk.stream->findings;
    const QList<FindingNote> notes = e->walk.notes;
    const QString runId = e->walk.stream->runId;
    // Set before the thread starts, so a further call is refused from here on.
    e->walk.synthesisRun = SynthesisState::RunState::running();
    emit walkChanged(target);

    const SynthesisRunner runner{agents};
    QPointer<AgentReviewModel> self(this);
    // The thread is detached and may outlast the model. It therefore works on copies and holds the
    // model only through `self`, which is tested once the result is back on the application's
    // thread.
    std::thread([runner, target, agentId, configDir, model, destination, findings, notes, runId, git = git, self,
                 app = QPointer<QCoreApplication>(QCoreApplication::instance())] {
        // The base is the branch checked out in the repository folder, or "main" when there is no
        // way to ask or no answer.
        const QString base = git.currentBranch ? git.currentBranch(target.repoPath).value_or(QStringLiteral("main"))
                                               : QStringLiteral("main");
        const SynthesisState::RunState result = runner.run(target.branch, base, findings, notes, agentId, configDir, model,
                                                           *target.worktreePath, destination);
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app.data(),
            [self, target, runId, result] {
                // If the run has changed meanwhile, `received` has already set the synthesis state
                // back to not run, and this late result must not overwrite it.
                Entry* e = self ? self->existing(target) : nullptr;
                // Only for the review run it was started for.
                if (!e || !e->walk.stream || e->walk.stream->runId != runId)
                    return;
                e->walk.synthesisRun = result;
                emit self->walkChanged(target);
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace orlo
