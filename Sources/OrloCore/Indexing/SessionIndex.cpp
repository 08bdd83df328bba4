/*
 * Gives callers one object for the whole index and hands each call to the part that does the work.
 * Writes and ingest offsets go to the writer, session lists and totals to the session queries, and
 * transcripts, counts and search to the message queries. All three parts work on the one database
 * object created here, so they share its write lock, its transaction state and its read
 * connections. Only the two text helpers at the end compute anything themselves; they prepare user
 * text for a full-text match and for a LIKE pattern.
 */
#include "SessionIndex.h"

#include "OrloCore/Indexing/SessionIndexDatabase.h"
#include "OrloCore/Indexing/SessionIndexWriter.h"

namespace orlo {

// Members are initialised in the order the class declares them, not the order written here, so
// m_database must stay declared first: the writer and both query objects are given a reference to
// it. Destruction runs in reverse, so the database also outlives everything that refers to it.
SessionIndex::SessionIndex(const QString& path, bool inMemory)
    : m_database(std::make_unique<SessionIndexDatabase>(path, inMemory)),
      m_writer(std::make_unique<SessionIndexWriter>(*m_database)), m_sessions(*m_database), m_messages(*m_database)
{
}

// Defaulted here and not in the header, because the header only forward-declares the database and
// writer classes and unique_ptr needs the complete types to delete them.
SessionIndex::~SessionIndex() = default;

// Can change during a run: an index opened on a file answers true after the database has moved to
// memory, and path() then gives ":memory:".
bool SessionIndex::isInMemory() const
{
    return m_database->isInMemory();
}

const QString& SessionIndex::path() const
{
    return m_database->path();
}

// An atomic read that takes no lock, so it never waits for a transaction. The database sets the
// flag back to false when it leaves its file for memory.
bool SessionIndex::metaCoversEveryMessage() const
{
    return m_database->metaCoversEveryMessage.load();
}

// Calls may nest on one thread. An inner call becomes a savepoint, so when its body fails only its
// own writes are undone, and the outer body decides from the returned status whether to go on.
Status SessionIndex::transaction(const std::function<Status()>& body)
{
    return m_database->transaction(body);
}

// ---------------------------------------------------------------- writes

Status SessionIndex::upsertSession(const QString& id, const QString& projectPath, const QDateTime& at,
                                   const std::optional<QString>& parentSessionId, const std::optional<QString>& cwd,
                                   const std::optional<QString>& sourcePath,
                                   const std::optional<SessionChildKind>& childKind)
{
    return m_writer->upsertSession(id, projectPath, at, parentSessionId, cwd, sourcePath, childKind);
}

Status SessionIndex::markSessionEnded(const QString& id)
{
    return m_writer->markSessionEnded(id);
}

Status SessionIndex::recordSessionEnd(const QString& id, const QString& cause)
{
    return m_writer->recordSessionEnd(id, cause);
}

Status SessionIndex::updateProjectPath(const QString& sessionId, const QString& projectPath)
{
    return m_writer->updateProjectPath(sessionId, projectPath);
}

Status SessionIndex::updateSourcePath(const QString& sessionId, const QString& sourcePath)
{
    return m_writer->updateSourcePath(sessionId, sourcePath);
}

Status SessionIndex::setCustomTitle(const QString& sessionId, const QString& title)
{
    return m_writer->setCustomTitle(sessionId, title);
}

Status SessionIndex::insertMessage(const QString& sessionId, const std::optional<QString>& role, const QString& text,
                                   const QDateTime& at)
{
    return m_writer->insertMessage(sessionId, role, text, at);
}

Status SessionIndex::recordToolCall(const QString& sessionId, const QString& toolUseId, const QDateTime& at)
{
    return m_writer->recordToolCall(sessionId, toolUseId, at);
}

Status SessionIndex::recordFileEdit(const QString& path, const QString& sessionId, const QDateTime& at)
{
    return m_writer->recordFileEdit(path, sessionId, at);
}

Result<quint64> SessionIndex::offset(const QString& path)
{
    return m_writer->offset(path);
}

Status SessionIndex::setOffset(const QString& path, quint64 offset)
{
    return m_writer->setOffset(path, offset);
}

Status SessionIndex::deleteOffset(const QString& path)
{
    return m_writer->deleteOffset(path);
}

Result<bool> SessionIndex::hasBackfilledFileEdits(const QString& rootPath)
{
    return m_writer->hasBackfilledFileEdits(rootPath);
}

Status SessionIndex::markFileEditsBackfilled(const QString& rootPath)
{
    return m_writer->markFileEditsBackfilled(rootPath);
}

qint64 SessionIndex::messagesWritten() const
{
    return m_writer->messagesWritten();
}

Status SessionIndex::optimizeSearch()
{
    return m_writer->optimizeSearch();
}

// ---------------------------------------------------------------- session queries

Result<std::optional<SessionRecord>> SessionIndex::session(const QString& id, const QDateTime& now)
{
    return m_sessions.session(id, now);
}

Result<QList<SessionRecord>> SessionIndex::allSessions(const QDateTime& now)
{
    return m_sessions.allSessions(now);
}

Result<QList<SessionRecord>> SessionIndex::activeSessions(double withinSeconds, const QDateTime& now)
{
    return m_sessions.activeSessions(withinSeconds, now);
}

Result<QList<SessionRecord>> SessionIndex::childSessions(const QString& parentId, const QDateTime& now)
{
    return m_sessions.childSessions(parentId, now);
}

Result<QList<SessionRecord>> SessionIndex::sessionsOwedANote(const QDateTime& now)
{
    return m_sessions.sessionsOwedANote(now);
}

Result<QList<SessionRecord>> SessionIndex::sessionsWithoutEndCause(const QDateTime& now)
{
    return m_sessions.sessionsWithoutEndCause(now);
}

Result<QList<SessionRecord>> SessionIndex::sessions(const QStringList& projectPaths, const QDateTime& now)
{
    return m_sessions.sessions(projectPaths, now);
}

Result<QMap<QString, int>> SessionIndex::endCauseCounts()
{
    return m_sessions.endCauseCounts();
}

Result<std::optional<QString>> SessionIndex::lastEditingSession(const QString& path, const QDateTime& since)
{
    return m_sessions.lastEditingSession(path, since);
}

Result<QMap<QString, ProjectSessionTotals>> SessionIndex::sessionTotalsByProjectPath()
{
    return m_sessions.sessionTotalsByProjectPath();
}

// ---------------------------------------------------------------- message queries

Result<TurnCounts> SessionIndex::turnCounts(const QString& sessionId)
{
    return m_messages.turnCounts(sessionId);
}

Result<int> SessionIndex::toolCallCount(const QString& sessionId)
{
    return m_messages.toolCallCount(sessionId);
}

Result<SessionWork> SessionIndex::sessionWork(const QString& sessionId)
{
    return m_messages.sessionWork(sessionId);
}

Result<std::optional<QString>> SessionIndex::firstUserMessage(const QString& sessionId)
{
    return m_messages.firstUserMessage(sessionId);
}

Result<std::optional<QDateTime>> SessionIndex::lastUserTurnAt(const QString& sessionId)
{
    return m_messages.lastUserTurnAt(sessionId);
}

Result<QList<TranscriptMessage>> SessionIndex::messages(const QString& sessionId, int skipping)
{
    return m_messages.messages(sessionId, skipping);
}

Result<TranscriptPage> SessionIndex::transcriptTail(const QString& sessionId, int limit)
{
    return m_messages.transcriptTail(sessionId, limit);
}

Result<QStringList> SessionIndex::latestMessages(const QString& sessionId, int limit)
{
    return m_messages.latestMessages(sessionId, limit);
}

Result<QHash<QString, QStringList>> SessionIndex::earliestUserMessages(const QStringList& sessionIds, int limit)
{
    return m_messages.earliestUserMessages(sessionIds, limit);
}

Result<QList<SearchResult>> SessionIndex::search(const QString& query)
{
    return m_messages.search(query);
}

// Makes user text safe to place in a full-text query: inside quotes, words such as OR and signs
// such as * lose their meaning as operators. For example, say "hi" becomes "say ""hi""" with the
// outer quotes included.
QString SessionIndex::ftsPhrase(const QString& text)
{
    QString phrase = text;
    // Doubling has to come before the enclosing quotes are added, or those would be doubled too
    // and no longer delimit the phrase.
    phrase.replace(u'"', QStringLiteral("\"\""));
    return u'"' + phrase + u'"';
}

// Adds no wildcards of its own and no ESCAPE clause. The statement that uses the result must name
// the backslash as its escape character, or the added backslashes would be matched as text. For
// example, 50%_a becomes 50\%\_a.
QString SessionIndex::likeEscaped(const QString& text)
{
    QString escaped = text;
    // The backslash goes first. Done last, it would also double the backslashes added for the
    // wildcards: % would become \% and then \\%, which LIKE reads as a literal backslash followed
    // by a live wildcard.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return escaped;
}

} // namespace orlo
