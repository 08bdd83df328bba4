/*
 * Builds the handlers that carry parsed transcript events and hand-off notes to the main thread. A
 * handler does its work on the calling thread first, such as the state monitor and the index, then
 * posts copies of what the sinks need to the main thread's event queue, which keeps them in order.
 * Hand-offs go further: from the main thread to a background read of the git branch, and back to
 * be stored in the intent model. Handlers hold the main object and the model through guarded
 * pointers, so they do nothing once these are gone.
 */
#include "TranscriptPipeline.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Memory/HandoffCard.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Models/ThreadAuthor.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QMetaObject>

namespace orlo {

namespace {

// Queued even when the caller is already on the main thread, so work never runs inside the caller
// and keeps the order it was posted in. Whatever the work captures must be owned by it, since the
// caller has returned by then.
void onMain(QObject* mainThread, std::function<void()> work)
{
    QMetaObject::invokeMethod(mainThread, std::move(work), Qt::QueuedConnection);
}

// One "event" line of the notch trace.
void traceChange(const SessionStateChange& change, const ParsedEvent& event, const QDateTime& now)
{
    const QString session = change.sessionId.isEmpty() ? QStringLiteral("-") : change.sessionId.left(8);
    const QString wrote = event.timestamp ? text::formatIso8601(*event.timestamp, true) : QStringLiteral("-");
    const double lag = event.timestamp ? event.timestamp->msecsTo(now) / 1000.0 : 0.0;
    qCDebug(log::category("notch")).noquote() << QStringLiteral("stage=event session=%1 change=%2 wrote=%3 lag=%4s")
                                                     .arg(session, SessionStateChange::kindName(change.kind), wrote)
                                                     .arg(lag, 0, 'f', 1);
}

// The pointer leads into the given workspace, so it is valid only as long as that workspace lives
// and is unchanged. Null when no panel holds the session.
const Panel* panelOfSession(const Workspace& workspace, const QString& sessionId)
{
    const Panel* found = nullptr;
    forEachPanel(workspace, [&](const Project&, const Panel& panel) {
        if (panel.sessionId == sessionId)
            found = &panel;
        // False ends the walk, so the first match is kept.
        return !found;
    });
    return found;
}

} // namespace

std::function<void(const QString&)> makeIngestionHandler(std::shared_ptr<SessionIngestor> ingestor)
{
    return [ingestor = std::move(ingestor)](const QString& path) { (void)ingestor->ingest(path); };
}

EventHandler composedIngestHandler(QList<EventHandler> handlers)
{
    return [handlers = std::move(handlers)](const ParsedEvent& event) {
        for (const EventHandler& handler : handlers) {
            // An empty function in the list is skipped; calling it would throw.
            if (handler)
                handler(event);
        }
    };
}

EventHandler makeEventHandler(std::shared_ptr<SessionStateMonitor> monitor, std::shared_ptr<SessionIndex> index,
                              SessionStateSinks sinks, QSet<QString> completedTypes, QObject* mainThread)
{
    QPointer<QObject> main(mainThread);
    return [monitor = std::move(monitor), index = std::move(index), sinks = std::move(sinks),
            completedTypes = std::move(completedTypes), main](const ParsedEvent& event) {
        if (!main)
            return;
        // An event without a time counts as happening now.
        const QDateTime at = event.timestamp.value_or(QDateTime::currentDateTimeUtc());
        // Posted before the monitor sees the event, so recordWork runs ahead of recordAttention
        // and recordTurn for the same event, and also runs for events that bring no change.
        onMain(main, [sinks, event, completedTypes, at] {
            if (sinks.recordWork)
                sinks.recordWork(event, completedTypes, at);
        });
        const std::optional<SessionStateChange> change = monitor->process(event);
        if (!change)
            return;
        // Done here on the calling thread, before the change is posted, so recordAttention and
        // recordTurn find the index already updated. A failed write does not hold the change back.
        if (change->kind == SessionStateChange::Kind::completed)
            (void)index->markSessionEnded(change->sessionId);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        traceChange(*change, event, now);
        const QDateTime changeAt = event.timestamp.value_or(now);
        const bool isHistory = event.isHistory;
        onMain(main, [sinks, change = *change, changeAt, isHistory] {
            if (!isHistory && sinks.recordAttention)
                sinks.recordAttention(change, changeAt);
            if (sinks.recordTurn)
                sinks.recordTurn(change, changeAt);
        });
    };
}

EventHandler makeCueHandler(SessionStateSinks sinks, AgentSignalMap signalMap, QObject* mainThread)
{
    QPointer<QObject> main(mainThread);
    return [sinks = std::move(sinks), completed = signalMap.completedTypes, main](const ParsedEvent& event) {
        // Cues are kept per session, so an event without a session id gives none.
        if (!main || !event.sessionId || event.isHistory || !sinks.observeCue)
            return;
        const bool isEndTurn = event.type && completed.contains(*event.type);
        onMain(main, [sinks, sessionId = *event.sessionId, isEndTurn] {
            // The time is taken when the cue runs on the main thread, not from the event.
            sinks.observeCue(sessionId, isEndTurn, QDateTime::currentDateTimeUtc());
        });
    };
}

namespace {

struct CaptureContext {
    HandoffSighting sighting;
    QString cwd;
    QString repoPath;
    QString agentLabel;
    std::optional<QString> fallbackBranch;
};

// Whether a replayed hand-off was filed before: the session's newest card is
// no older than the hand-off (to the second; cards are named by seconds).
bool filedBefore(IntentModel& model, const HandoffSighting& sighting)
{
    // True means skip: without a session or a card store there is nothing to compare with, so the
    // replay is not filed.
    if (!sighting.sessionId || !model.memoryCards)
        return true;
    Result<std::optional<MemoryCardRecord>> latest = model.memoryCards->latestCard(*sighting.sessionId);
    // A failed read also counts as filed, since filing blindly could store the same hand-off
    // twice.
    if (!latest)
        return true;
    if (!*latest)
        return false;
    if (!sighting.writtenAt)
        return true;
    // A hand-off written at 10:00:05.700 and a card made at 10:00:05 are equal here, so it counts
    // as filed; comparing milliseconds would file it again.
    return (*latest)->createdAt.toSecsSinceEpoch() >= sighting.writtenAt->toSecsSinceEpoch();
}

void record(IntentModel& model, const CaptureContext& context, const HandoffNote& note, const QString& branch)
{
    const HandoffSighting& sighting = context.sighting;
    // A replayed hand-off keeps its own time, cut to whole seconds, so the card stored now is the
    // one filedBefore finds equal on the next replay. A live one, or one without a time, gets the
    // current time.
    const QDateTime now = sighting.isHistory && sighting.writtenAt
                              ? QDateTime::fromSecsSinceEpoch(sighting.writtenAt->toSecsSinceEpoch(), Qt::UTC)
                              : QDateTime::currentDateTimeUtc();
    ThreadNextRecord next;
    next.repoPath = context.repoPath;
    next.branch = branch;
    next.status = note.status;
    next.next = note.next;
    next.author = QString::fromUtf16(ThreadAuthor::agent);
    next.sourceSessionId = sighting.sessionId;
    next.createdAt = now;
    (void)model.store()->recordNext(next);
    if (sighting.sessionId && model.memoryCards) {
        const MemoryCard card = HandoffCard::fromNote(note, {*sighting.sessionId, context.repoPath, branch,
                                                             context.agentLabel, QString::fromUtf16(ThreadAuthor::agent),
                                                             sighting.model, now});
        (void)model.memoryCards->capture(card);
    }
    // Comes after both writes, so the model reads the new step and card before the capture hook is
    // called.
    model.reload();
    if (!sighting.isHistory && model.onCapture)
        model.onCapture(sighting.sessionId, context.cwd, note);
}

} // namespace

std::function<void(const HandoffSighting&)> makeHandoffCaptureHandler(AgentID agent,
                                                                     std::function<Workspace()> workspace,
                                                                     QPointer<IntentModel> intentModel,
                                                                     QObject* mainThread)
{
    QPointer<QObject> main(mainThread);
    return [agent, workspace = std::move(workspace), intentModel, main](const HandoffSighting& sighting) {
        if (!main)
            return;
        onMain(main, [agent, workspace, intentModel, sighting] {
            // The model can be destroyed while this call waits in the queue, so it is checked here
            // and not when the sighting arrives.
            if (!intentModel)
                return;
            const HandoffNote* note = sighting.outcome.noteIfAny();
            // The note and session id are tested first, which spares the card lookup for replays
            // that could not be filed anyway.
            if (sighting.isHistory && (!note || !sighting.sessionId || filedBefore(*intentModel, sighting)))
                return;
            // Only live sightings reach this point without a note; the hook still hears of them,
            // with no note, and nothing is stored.
            if (!note) {
                if (intentModel->onCapture)
                    intentModel->onCapture(sighting.sessionId, sighting.cwd, std::nullopt);
                return;
            }
            // Held in a local because the panel found below points into it.
            const Workspace current = workspace ? workspace() : Workspace{};
            const Panel* panel = sighting.sessionId ? panelOfSession(current, *sighting.sessionId) : nullptr;
            const std::optional<QString> cwd = sighting.cwd ? sighting.cwd
                                               : panel     ? std::optional<QString>(panel->cwd)
                                                           : std::nullopt;
            if (!cwd || cwd->isEmpty())
                return;
            // Copies everything the later steps need, since the workspace, the panel and the
            // sighting end with this call while the branch is still being read.
            CaptureContext context{sighting, *cwd, ThreadKey::repoPath(*cwd),
                                   HandoffCard::agentLabel(agent == AgentID::codex),
                                   panel ? panel->worktreeBranch : std::nullopt};
            const HandoffNote copy = *note;
            runInBackground(
                intentModel.data(),
                [cwd = context.cwd, fallback = context.fallbackBranch] {
                    // The branch checked out in the directory wins, then the panel's worktree
                    // branch, then main.
                    return WorktreeManager::currentBranch(cwd).value_or(fallback.value_or(QStringLiteral("main")));
                },
                [intentModel, context, copy](QString branch) {
                    // Checked again, as the model may have gone while git ran.
                    if (intentModel)
                        record(*intentModel, context, copy, branch);
                });
        });
    };
}

} // namespace orlo
