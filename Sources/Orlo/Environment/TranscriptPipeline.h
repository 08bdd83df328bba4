#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloCore/State/SessionStateChange.h"

#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

namespace orlo {

class SessionIndex;
class SessionIngestor;
class SessionStateMonitor;

using EventHandler = std::function<void(const ParsedEvent&)>;

// What the session-state pipeline hands on, on the main thread: the agent
// state store's fold of every event, the attention flags and turn state of
// each change, and the lifecycle cues. The attention, inbox and notch pieces
// supply them; a missing function drops what it would receive.
struct SessionStateSinks {
    // Every event with its time (the agent state store's record).
    std::function<void(const ParsedEvent&, const QSet<QString>& completedTypes, const QDateTime& at)> recordWork;
    // A change to the session's attention flag and pending error.
    std::function<void(const SessionStateChange&, const QDateTime& at)> recordAttention;
    // A change to the session's turn state.
    std::function<void(const SessionStateChange&, const QDateTime& at)> recordTurn;
    // The lifecycle cues of one pipeline: greeting on a session's first event,
    // the turn-finished cue at an end of turn.
    std::function<void(const QString& sessionId, bool isEndTurn, const QDateTime& at)> observeCue;
};

// The watcher's change function: ingests the file, dropping errors.
std::function<void(const QString& path)> makeIngestionHandler(std::shared_ptr<SessionIngestor> ingestor);

// Calls every handler, in order, with the same event.
EventHandler composedIngestHandler(QList<EventHandler> handlers);

// Session state from one agent's events, on the ingestor's queue: every event
// goes to recordWork; a change the monitor reads marks a finished session not
// live in the index (before anything else learns of it), then reaches the
// turn state, and, unless the event is replayed history, the attention flags.
// Everything but the monitor and the index runs on the main thread, in order.
EventHandler makeEventHandler(std::shared_ptr<SessionStateMonitor> monitor, std::shared_ptr<SessionIndex> index,
                              SessionStateSinks sinks, QSet<QString> completedTypes, QObject* mainThread);

// The lifecycle cues of one pipeline; history never sounds.
EventHandler makeCueHandler(SessionStateSinks sinks, AgentSignalMap signalMap, QObject* mainThread);

// Files a hand-off an agent wrote: a next step of its thread and a memory
// card, then tells the intent model's capture hook. Runs on the main thread
// (the branch is read with git off it).
//
// The session's panel gives the working directory when the line has none,
// and the fallback branch; a sighting without a session matches no panel.
// Without a working directory nothing is recorded. The card names the
// pipeline's agent.
// Replayed history is filed only when it is newer than the session's newest
// card, and with the time it was written, so a backfill run twice (or over a
// rewound index) files nothing twice; it never reaches the capture hook.
std::function<void(const HandoffSighting&)> makeHandoffCaptureHandler(AgentID agent,
                                                                     std::function<Workspace()> workspace,
                                                                     QPointer<IntentModel> intentModel,
                                                                     QObject* mainThread);

} // namespace orlo
