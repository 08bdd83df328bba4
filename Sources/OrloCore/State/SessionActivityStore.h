#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Indexing/ParsedEvent.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace orlo {

// The latest activity phrase of every session. Recorded from the ingestors'
// threads, read from the main thread; every operation is atomic under one lock.
class SessionActivityStore {
public:
    struct Entry {
        // What the agent is doing.
        QString phrase;
        // The event's time, or the time of recording when it had none.
        QDateTime at;
        // The event was the agent's question to the user.
        bool isAskingQuestion = false;
        // The phrase of a tool use not yet followed by a phraseless event.
        std::optional<QString> pendingTool;
        // The answer options of the question; empty otherwise.
        QStringList questionOptions;

        bool operator==(const Entry&) const = default;
    };

    explicit SessionActivityStore(Clock clock = Clock::system());

    // Folds one event in; events without a session id change nothing.
    void record(const ParsedEvent& event);
    std::optional<Entry> latest(const QString& sessionId) const;
    // Drops every session not in ids.
    void prune(const QSet<QString>& ids);

private:
    Clock m_clock;
    mutable std::mutex m_lock;
    QHash<QString, Entry> m_entries;
};

} // namespace orlo
