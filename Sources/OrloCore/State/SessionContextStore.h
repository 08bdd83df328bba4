#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Indexing/ParsedEvent.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// Per session, the latest model, token usage and context window reported in its
// transcript: what the context meter of an agent panel shows. Lives on the main
// thread; record() and prune() may be called from any thread and are applied
// there, in the order they were called.
class SessionContextStore : public QObject {
    Q_OBJECT

public:
    struct Entry {
        std::optional<QString> model;
        std::optional<TokenUsage> usage;
        std::optional<qint64> contextWindow;
        // The time of the event that last changed the entry, or of the change
        // when the event had none.
        QDateTime at;

        // The model's short name where the catalog knows it, else the
        // identifier as reported; none without a model.
        std::optional<QString> displayModel() const;
        // The percent of the context window still free: none without usage,
        // or without a window (reported, else the catalog's for the model);
        // 0 when the usage exceeds the window.
        std::optional<int> contextRemaining() const;

        bool operator==(const Entry&) const = default;
    };

    explicit SessionContextStore(QObject* parent = nullptr, Clock clock = Clock::system());

    // Side-chain events (a sub-agent's requests), events without a session and
    // events that carry none of the three facts are ignored.
    void record(const ParsedEvent& event);
    // Main thread.
    std::optional<Entry> latest(const QString& sessionId) const;
    QHash<QString, Entry> entries() const { return m_entries; }
    // Keeps only the sessions in ids.
    void prune(const QSet<QString>& ids);

signals:
    void entriesChanged();

private:
    void apply(const ParsedEvent& event);
    void applyPrune(const QSet<QString>& ids);
    bool onOwnThread() const;

    Clock m_clock;
    QHash<QString, Entry> m_entries;
};

} // namespace orlo
