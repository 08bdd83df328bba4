/*
 * Declares the read side of the session index. Answers come as a Result, which keeps a failed
 * query apart from an empty one. Calls that return session records take the current time, because
 * whether a session is live is worked out at reading.
 */
#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SessionRecord.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

class SessionIndexDatabase;

// Reads the sessions table (newest first) and the file edits.
class SessionQueries {
public:
    // Only a reference is kept, so the database must outlive this object.
    explicit SessionQueries(SessionIndexDatabase& database) : m_database(database) {}

    Result<std::optional<SessionRecord>> session(const QString& id, const QDateTime& now);
    Result<QList<SessionRecord>> allSessions(const QDateTime& now);
    Result<QList<SessionRecord>> activeSessions(double withinSeconds, const QDateTime& now);
    Result<QList<SessionRecord>> childSessions(const QString& parentId, const QDateTime& now);
    Result<QList<SessionRecord>> sessionsOwedANote(const QDateTime& now);
    Result<QList<SessionRecord>> sessionsWithoutEndCause(const QDateTime& now);
    // Also returns sessions in the worktrees of the given projects.
    Result<QList<SessionRecord>> sessions(const QStringList& projectPaths, const QDateTime& now);
    Result<QMap<QString, int>> endCauseCounts();
    Result<std::optional<QString>> lastEditingSession(const QString& path, const QDateTime& since);
    // Keyed by working folder, with worktrees merged into their repository.
    Result<QMap<QString, ProjectSessionTotals>> sessionTotalsByProjectPath();

private:
    Result<QList<SessionRecord>> sessionQuery(const QString& where, const QStringList& parameters,
                                              const QDateTime& now);

    SessionIndexDatabase& m_database;
};

} // namespace orlo
