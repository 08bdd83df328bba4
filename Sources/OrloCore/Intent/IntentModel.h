#pragma once

#include "OrloCore/Indexing/HandoffCapture.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCard.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class MemoryCards;

// The main-thread view of the intent store that the home screen, the inbox,
// the panes, the panel frames and the windows read: the current next step of
// every thread, the open queue items, the earlier runs, the open tangents and
// which workstream each session belongs to.
//
// It re-reads the store only when reload() is called; it never watches the
// store. Whoever writes next steps, queue items, tangents, cards or workstream
// assignments calls reload() afterwards. One instance lives for the life of the
// application; the application environment fills its three hooks.
class IntentModel : public QObject {
    Q_OBJECT

public:
    // Keeps the store and reads it once, so the lists are filled on return.
    explicit IntentModel(std::shared_ptr<IntentStore> store, QObject* parent = nullptr);

    const std::shared_ptr<IntentStore>& store() const { return m_store; }

    // The current next step of each thread (repository, branch, effective
    // workstream), newest first.
    const QList<ThreadNextRecord>& currentNexts() const { return m_currentNexts; }
    // Open queue items, oldest first.
    const QList<QueueItem>& queueItems() const { return m_queueItems; }
    // Items dispatched to a session and not dismissed, newest first.
    const QList<QueueItem>& earlierRuns() const { return m_earlierRuns; }
    // Tangents not dismissed.
    const QList<TangentItem>& tangentItems() const { return m_tangentItems; }
    // Session id -> workstream id.
    const QHash<QString, QString>& sessionWorkstreams() const { return m_sessionWorkstreams; }

    // Re-reads the five values. A failing read keeps the value read before
    // and marks it stale (staleReason), and the other reads still run. The
    // four lists announce a change on every reload; the workstream map only
    // when its content changed.
    void reload();

    // Why the last reload could not read a value, for each value it could
    // not; none when every value is current.
    std::optional<QString> staleReason() const;
    // Why the queue items (the Next list) could not be read last time.
    const std::optional<QString>& queueReadFailure() const { return m_queueFailure; }

    // The newest current next step the session wrote; none when it wrote none.
    std::optional<ThreadNextRecord> latestNext(const QString& sourceSessionId) const;

    // Records the card's next step, trimmed, as a next step of its thread
    // (author "agent", the session as source, at the given time) and gives
    // the text recorded. None when the card has no next step; the store's
    // failure when the write failed. Reloads in every case.
    Result<std::optional<QString>> handedOff(const MemoryCard& card, const QString& sessionId, const QDateTime& at);

    // Deletes the session's newest memory card (file and row) and reloads.
    // Nothing happens, and nothing is reloaded, without memory cards or
    // without a card of the session.
    void discardCard(const QString& sessionId);

    // ---- Hooks the application environment fills

    // Told when a session's hand-off arrived (with the note) or was declined
    // (without one).
    std::function<void(const std::optional<QString>& sessionId, const std::optional<QString>& cwd,
                       const std::optional<HandoffNote>& note)>
        onCapture;
    // The card files and rows; absent until the environment sets it.
    QPointer<MemoryCards> memoryCards;
    // Called after a panel's checkpoint was filed as a card.
    std::function<void()> onCardFiled;

signals:
    void currentNextsChanged();
    void queueItemsChanged();
    void earlierRunsChanged();
    void tangentItemsChanged();
    void sessionWorkstreamsChanged();
    // A read failed, or every value is current again.
    void staleChanged();

private:
    std::shared_ptr<IntentStore> m_store;
    QList<ThreadNextRecord> m_currentNexts;
    QList<QueueItem> m_queueItems;
    QList<QueueItem> m_earlierRuns;
    QList<TangentItem> m_tangentItems;
    QHash<QString, QString> m_sessionWorkstreams;
    // The failure of each value's last read, in the order reload() reads them.
    std::optional<QString> m_nextsFailure;
    std::optional<QString> m_queueFailure;
    std::optional<QString> m_runsFailure;
    std::optional<QString> m_tangentsFailure;
    std::optional<QString> m_workstreamsFailure;
};

// A hand-off block an agent wrote, as the scanner saw it.
struct HandoffSighting {
    std::optional<QString> sessionId;
    std::optional<QString> cwd;
    std::optional<QString> model;
    HandoffOutcome outcome;
    // The line was replayed from history (see ParsedEvent::isHistory).
    bool isHistory = false;
    // When the agent wrote it, when the line says.
    std::optional<QDateTime> writtenAt;

    bool operator==(const HandoffSighting&) const = default;
};

// The transcript-event consumer that notices hand-off blocks in the agents'
// replies: for an assistant line that is not a side chain and whose text holds
// "```orlo-handoff", the outcome of HandoffCapture::outcome(); nothing when the
// text yields none, and nothing for a session isCompanion() names (the
// application's own headless runs). A line without a session is reported, and
// never asked about. Keeps no state; may be called from any thread, and calls
// both functions on the calling thread.
std::function<void(const ParsedEvent&)> makeHandoffScanner(std::function<bool(const QString& sessionId)> isCompanion,
                                                           std::function<void(const HandoffSighting&)> onOutcome);

} // namespace orlo
