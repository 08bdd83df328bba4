#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SessionChildKind.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace orlo {

class SessionIndexDatabase;

// What ingesting writes: sessions and their changes, messages, tool calls,
// file edits and how far each transcript has been read.
class SessionIndexWriter {
public:
    explicit SessionIndexWriter(SessionIndexDatabase& database);

    // A message's row id is its time in milliseconds times this, plus its
    // place among the messages of that millisecond (past this many, the next
    // millisecond's ids): search walks the matches from the highest row id
    // down, so it meets the newest messages first.
    static constexpr qint64 rowidsPerMillisecond = 4096;
    // Messages a transaction holds back before writing them: the full-text
    // table writes one segment per write.
    static constexpr size_t messagesPerWrite = 8192;

    Status upsertSession(const QString& id, const QString& projectPath, const QDateTime& at,
                         const std::optional<QString>& parentSessionId, const std::optional<QString>& cwd,
                         const std::optional<QString>& sourcePath, const std::optional<SessionChildKind>& childKind);
    Status markSessionEnded(const QString& id);
    Status recordSessionEnd(const QString& id, const QString& cause);
    Status updateProjectPath(const QString& sessionId, const QString& projectPath);
    Status updateSourcePath(const QString& sessionId, const QString& sourcePath);
    Status setCustomTitle(const QString& sessionId, const QString& title);

    Status insertMessage(const QString& sessionId, const std::optional<QString>& role, const QString& text,
                         const QDateTime& at);
    Status recordToolCall(const QString& sessionId, const QString& toolUseId, const QDateTime& at);
    Status recordFileEdit(const QString& path, const QString& sessionId, const QDateTime& at);

    Result<quint64> offset(const QString& path);
    Status setOffset(const QString& path, quint64 offset);
    Status deleteOffset(const QString& path);

    Result<bool> hasBackfilledFileEdits(const QString& rootPath);
    Status markFileEditsBackfilled(const QString& rootPath);

    // Messages written through this writer since the index was opened (those
    // of a transaction rolled back count too).
    qint64 messagesWritten() const { return m_messagesWritten.load(); }
    // Merges the full-text index into one segment.
    Status optimizeSearch();

private:
    struct PendingMessage {
        QByteArray sessionId;
        QByteArray role;
        QByteArray text;
        double time;
        qint64 rowid = 0;
    };
    // Writes the messages held back in the open transaction.
    Status flushPendingMessages();
    // Gives each message its row id, which follows the message's time.
    Status assignRowids(std::vector<PendingMessage>& pending);

    SessionIndexDatabase& m_database;
    // Messages of the open transaction, written together in row id order: the
    // full-text table writes out what it holds whenever it is given a row id
    // lower than the one before.
    std::vector<PendingMessage> m_pendingMessages;
    std::atomic<qint64> m_messagesWritten{0};
};

} // namespace orlo
