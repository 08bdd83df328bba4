/*
 * Declares the read side for messages and the plain value types it returns, which compare member
 * by member. Every query returns a Result, so a database failure stays distinct from an empty
 * answer such as a zero count, an empty list or an absent optional.
 */
#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

class SessionIndexDatabase;

struct SearchResult {
    QString sessionId;
    QString snippet;
    // Present only for a hit on the session's custom title; then snippet holds the same text.
    std::optional<QString> title;
    bool operator==(const SearchResult&) const = default;
};

struct TurnCounts {
    int user = 0;
    int assistant = 0;
    bool operator==(const TurnCounts&) const = default;
};

struct SessionWork {
    TurnCounts turns;
    int toolCalls = 0;
    bool operator==(const SessionWork&) const = default;
};

struct TranscriptMessage {
    QString role;
    QString text;
    bool operator==(const TranscriptMessage&) const = default;
};

struct TranscriptPage {
    // Oldest first.
    QList<TranscriptMessage> messages;
    // All messages of the session.
    int totalCount = 0;
    bool operator==(const TranscriptPage&) const = default;
};

// Reads messages, tool calls and full-text search.
class MessageQueries {
public:
    explicit MessageQueries(SessionIndexDatabase& database) : m_database(database) {}

    Result<TurnCounts> turnCounts(const QString& sessionId);
    Result<int> toolCallCount(const QString& sessionId);
    Result<SessionWork> sessionWork(const QString& sessionId);
    // Succeeds without a value when the session has no user message, as lastUserTurnAt does.
    Result<std::optional<QString>> firstUserMessage(const QString& sessionId);
    Result<std::optional<QDateTime>> lastUserTurnAt(const QString& sessionId);
    Result<QList<TranscriptMessage>> messages(const QString& sessionId, int skipping);
    // The newest messages up to limit, while totalCount still counts the whole session.
    Result<TranscriptPage> transcriptTail(const QString& sessionId, int limit);
    Result<QStringList> latestMessages(const QString& sessionId, int limit);
    Result<QHash<QString, QStringList>> earliestUserMessages(const QStringList& sessionIds, int limit);
    Result<QList<SearchResult>> search(const QString& query);

private:
    bool metaCoversEveryMessage() const;

    // Held by reference, so the database must outlive this object.
    SessionIndexDatabase& m_database;
};

} // namespace orlo
