#pragma once

#include "Orlo/UI/Frame/FrameServices.h"
#include "OrloCore/Intent/ThreadNextRecord.h"
#include "OrloCore/Memory/MemoryCards.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <atomic>
#include <memory>
#include <optional>

namespace orlo {

class IntentStore;
class SessionIndex;

// What a stopped agent panel says of its session: how it opened, where it
// left off, when it was last active.
struct DormantSummary {
    std::optional<QString> opening;
    std::optional<QString> leftOff;
    QDateTime lastActivityAt;
    bool operator==(const DormantSummary&) const = default;

    struct Scrape {
        QString opening;
        QString leftOff;
        bool operator==(const Scrape&) const = default;
    };

    // A card or Next item written after the session's last activity wins over
    // the lines taken from its transcript; an older one is ignored.
    static std::optional<DormantSummary> make(const QDateTime& lastActivityAt, const std::optional<Scrape>& scrape,
                                              const std::optional<ThreadNextRecord>& next,
                                              const std::optional<MemoryCardRecord>& card);
    // The headline from the first user messages (else the latest), where it
    // left off from the latest messages newest first, else "—". The request
    // for a hand-off note Orlo typed, and what followed it, are not the
    // session's own words: the scrape ends before the newest one.
    static std::optional<Scrape> scrape(const QStringList& firstUserMessages, const QStringList& latestMessages);
    // The first prompt of a fresh session seeded with the old session's card.
    static QString freshPrompt(const QString& cardMarkdown);
};

// The transcript-side facts of dormant sessions, read off the main thread once
// per change and kept: the session record, the scrape (kept while the
// session's last activity is unchanged) and the newest memory card. Frames ask
// for a session; the answer comes with `ready`. One per application.
class DormantSummarySource : public QObject {
    Q_OBJECT

public:
    struct Facts {
        std::optional<SessionRecord> record;
        std::optional<DormantSummary::Scrape> scrape;
        std::optional<MemoryCardRecord> card;
        // When the session's transcript was last written; none without a
        // file. The index's activity time is when Orlo read a line that
        // carried no time of its own.
        std::optional<QDateTime> lastWrite;
        bool operator==(const Facts&) const = default;

        // The last activity to show: the transcript's last write, else the index's.
        QDateTime lastActivityAt() const;
    };

    explicit DormantSummarySource(DormantReads reads, QObject* parent = nullptr);

    // The reads over the session index, the intent store's cards and the card
    // files; each may be missing.
    static DormantReads readsOver(std::shared_ptr<SessionIndex> index, std::shared_ptr<IntentStore> store,
                                  QPointer<MemoryCards> cards);
    ~DormantSummarySource() override;

    // The facts read last for the session; none before the first read ended.
    // Asks for a read when there is none yet (and none on its way).
    std::optional<Facts> facts(const QString& sessionId);
    // The session changed (new transcript lines, a new card): read it again
    // when a frame next asks. Sessions nobody showed are only forgotten.
    void invalidate(const QString& sessionId);
    void invalidateAll();
    // Reads the newest card's text off the main thread; done on the main thread.
    void cardMarkdown(const QString& sessionId, std::function<void(std::optional<QString>)> done);

    // How many reads of each kind ran (the benchmark and tests count them).
    struct Counts {
        int sessions = 0;
        int scrapes = 0;
        int cards = 0;
    };
    Counts counts() const;

signals:
    void ready(const QString& sessionId);

private:
    void read(const QString& sessionId);

    struct Shared;
    std::shared_ptr<Shared> m_shared;
    QHash<QString, Facts> m_facts;
    // The scrape cache: kept per session with the activity time it was read at.
    QHash<QString, std::pair<QDateTime, std::optional<DormantSummary::Scrape>>> m_scrapes;
    QSet<QString> m_inFlight;
    QSet<QString> m_stale;
};

} // namespace orlo
