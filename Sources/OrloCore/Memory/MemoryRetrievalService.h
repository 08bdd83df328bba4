#pragma once

#include "OrloCore/Foundation/FileTimes.h"
#include "OrloCore/Foundation/Sqlite.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Memory/MemoryRetrievalDocument.h"
#include "OrloCore/Memory/MemoryRetrievalRanker.h"
#include "OrloCore/Memory/MemoryRetrievalRequest.h"

#include <QHash>
#include <QObject>

#include <memory>
#include <variant>

namespace orlo {

class IntentStore;
class MemoryCards;

// Answers the memory tools agents call: memory_search ranks the cards of the
// caller's repository and workstream (or of another repository named by
// `repo`), memory_read gives one card file in full. Every answer, refusal or
// failure is an outcome with the exact text for the agent; a store that fails
// gives an error outcome, never an empty answer. Keeps the narratives of card
// files it has read, by path and modification time, and each searched scope's
// rows and documents while the store's file is unchanged (a document is made
// again when its row or narrative changed). Main thread; synchronous.
class MemoryRetrievalService : public QObject {
    Q_OBJECT

public:
    // Rows read per search: the newest card of each session, newest first.
    static constexpr int rowsPerSearch = 400;
    static constexpr int defaultLimit = 5;
    static constexpr int maxLimit = 20;

    MemoryRetrievalService(std::shared_ptr<IntentStore> store, MemoryCards* cards, QObject* parent = nullptr);

    MemoryRetrievalOutcome perform(const MemoryRetrievalRequest& request);

    // The searchable document of a card row (its narrative read through the cache).
    MemoryRetrievalDocument document(const MemoryCardRecord& card);

    // The "Decisions" and "Gotchas" of a card file; read again only when its
    // modification time changed (or cannot be had). Empty when unreadable.
    QString narrative(const QString& path);

private:
    struct Scope {
        QString repoPath;
        std::optional<QString> workstreamId;
    };

    MemoryRetrievalOutcome search(const MemoryRetrievalRequest::Search& request);
    MemoryRetrievalOutcome read(const MemoryRetrievalRequest::Read& request);
    std::variant<Scope, MemoryRetrievalOutcome> resolve(const std::optional<QString>& repo, const Scope& caller);

    struct CachedNarrative {
        qint64 modified = 0;
        QString text;
    };
    // One row of a scope as last read and the document made of it.
    struct Entry {
        MemoryCardRecord row;
        FileTimes::Location file;
        // The narrative the document was made from (none: not made yet).
        std::optional<QString> narrative;
        // The file's modification time when the narrative cache last gave
        // that narrative for it.
        std::optional<qint64> confirmedAt;
    };
    // A scope's rows as last read, under the store's stamp, and their
    // documents in the same order.
    struct Corpus {
        sqlite::DataStamp stamp;
        QList<Entry> entries;
        QList<MemoryRetrievalRanker::Prepared> documents;
        // m_narrativeChanges when every entry was last confirmed.
        quint64 confirmedAtChange = 0;
    };

    // The scope's documents, made again where the rows or a narrative changed.
    Result<const QList<MemoryRetrievalRanker::Prepared>*> documentsOf(const Scope& scope);
    MemoryRetrievalDocument document(const MemoryCardRecord& card, const QString& narrative) const;
    // The narrative through the cache, given the file's modification time;
    // cached tells whether the cache now holds it for that time.
    QString narrative(const QString& path, std::optional<qint64> modified, bool& cached);

    std::shared_ptr<IntentStore> m_store;
    MemoryCards* m_cards;
    QHash<QString, CachedNarrative> m_fileCache;
    // Counts the changes of m_fileCache.
    quint64 m_narrativeChanges = 0;
    FileTimes m_fileTimes;
    // By repository and workstream.
    QHash<QString, Corpus> m_corpora;
};

} // namespace orlo
