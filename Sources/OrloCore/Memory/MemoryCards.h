#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Memory/MemoryCard.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class IntentStore;

// The memory cards of all sessions: one Markdown file per card in a folder
// (MemoryCardFiles) and one row per card in the intent store. A card is filed
// as its file first and its row second, and deleted in the same order; when
// the table is empty at start-up the rows are rebuilt from the files. Keeps no
// cache: every query goes to the store, every text to the file. Main thread.
class MemoryCards : public QObject {
    Q_OBJECT

public:
    MemoryCards(std::shared_ptr<IntentStore> store, QString root, QObject* parent = nullptr);

    const QString& root() const { return m_root; }

    // Writes the card's file, then its row (fresh id, no workstream). A failed
    // row leaves the file, to be indexed by a later rebuild. A session id that
    // cannot name a file is refused and logged.
    Result<MemoryCardRecord> capture(const MemoryCard& card);

    // Removes the row's file (when there is one), then the row.
    Status remove(const MemoryCardRecord& card);

    // When the table has no rows, indexes every readable card file (fresh ids)
    // in one transaction. Nothing is written when there are no card files.
    // Reads the files on the calling thread.
    Status rebuildIfEmpty();
    // The same with the files read off the main thread; done follows on this
    // thread. Rows filed meanwhile win: the table is then left as it is.
    void rebuildIfEmptyInBackground(std::function<void(Status)> done = {});

    // The newest card row of each thread (repository, branch, workstream).
    Result<QList<MemoryCardRecord>> latestCards();
    // The newest card row of each thread and agent: where Claude Code and
    // Codex worked on one branch, each one's hand-off.
    Result<QList<MemoryCardRecord>> latestCardsOfEachAgent();
    // The newest card row of the session; absent when it has none.
    Result<std::optional<MemoryCardRecord>> latestCard(const QString& sessionId);

    // The card of the row's file as Orlo writes it (what was captured and
    // nothing else); absent when the file cannot be read (see
    // MemoryCardFiles::readText) or parsed.
    std::optional<QString> cardMarkdown(const MemoryCardRecord& card) const;
    // The text of the session's newest card file; absent also on a store
    // failure or when the session has no card.
    std::optional<QString> cardMarkdown(const QString& sessionId);

signals:
    // A card was filed or deleted, or the rows were rebuilt.
    void cardsChanged();

private:
    Status replaceRows(const QList<MemoryCardRecord>& rows);

    std::shared_ptr<IntentStore> m_store;
    QString m_root;
};

// The application's own one-turn headless sessions (reaper and summary runs),
// whose hand-off blocks are not the user's.
namespace CompanionTranscript {

// True when the session has exactly one user turn and its first message,
// trimmed, begins with one of the non-empty signatures.
bool isCompanion(const std::optional<QString>& firstUserMessage, int userTurns, const QStringList& signatures);

} // namespace CompanionTranscript

// Whether a card carries anything worth keeping.
namespace HandoffSubstance {

// A next step, decisions, gotchas or a touched file; objective, status and
// title alone do not count.
bool carriesKnowledge(const MemoryCard& card);
// A next step.
bool carriesKnowledge(const MemoryCardRecord& card);

} // namespace HandoffSubstance

} // namespace orlo
