/*
 * Answers questions about stored sessions by running SQL under a read lease and turning the rows
 * into counts, texts and search hits. When message_meta covers every message, the session queries
 * filter and order on it and fetch text from messages through the shared rowid; otherwise they
 * read messages alone. A reading loop ends on any step that gives no row, so stepFailed is asked
 * afterwards to tell the end of the rows from an error. Messages with equal times are ordered by
 * rowid, which keeps pages and lists in a repeatable order.
 */
#include "MessageQueries.h"

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionIndexDatabase.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace orlo {

using sessionindex::timeFromSeconds;

// Loaded anew whenever a method picks its SQL, so the choice may differ between calls. Both forms
// of a query must therefore take the same parameters and return the same columns.
bool MessageQueries::metaCoversEveryMessage() const
{
    return m_database.metaCoversEveryMessage.load();
}

Result<TurnCounts> MessageQueries::turnCounts(const QString& sessionId)
{
    auto lease = m_database.read();
    SqliteStatement query(*lease, metaCoversEveryMessage()
                                ? "SELECT role, COUNT(*) FROM message_meta WHERE session_id = ? GROUP BY role;"
                                : "SELECT role, COUNT(*) FROM messages WHERE session_id = ? GROUP BY role;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    TurnCounts counts;
    // A role without messages yields no row and its count stays 0; rows of other roles are passed
    // over. Rows (assistant, 7) and (system, 3) give user 0 and assistant 7.
    while (query.step() == SQLITE_ROW) {
        const QString role = query.text(0);
        if (role == u"user")
            counts.user = int(query.integer(1));
        else if (role == u"assistant")
            counts.assistant = int(query.integer(1));
    }
    if (query.stepFailed())
        return query.failure();
    return counts;
}

Result<int> MessageQueries::toolCallCount(const QString& sessionId)
{
    auto lease = m_database.read();
    SqliteStatement query(*lease, "SELECT COUNT(*) FROM tool_calls WHERE session_id = ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    // COUNT without GROUP BY gives one row even for an unknown session, with the value 0, so a
    // step without a row can only be a failure.
    if (query.step() != SQLITE_ROW)
        return query.failure();
    return int(query.integer(0));
}

Result<SessionWork> MessageQueries::sessionWork(const QString& sessionId)
{
    // The two counts run one after the other, each under its own lease, and the first failure ends
    // the call with its reason. A write between them can show in the second count only.
    auto turns = turnCounts(sessionId);
    if (!turns)
        return Failure{turns.reason()};
    auto tools = toolCallCount(sessionId);
    if (!tools)
        return Failure{tools.reason()};
    return SessionWork{*turns, *tools};
}

Result<std::optional<QString>> MessageQueries::firstUserMessage(const QString& sessionId)
{
    auto lease = m_database.read();
    SqliteStatement query(*lease, metaCoversEveryMessage()
                                ? "SELECT m.text FROM message_meta mm JOIN messages m ON m.rowid = mm.rowid "
                                  "WHERE mm.session_id = ? AND mm.role = 'user' "
                                  "ORDER BY mm.created_at ASC, mm.rowid ASC LIMIT 1;"
                                : "SELECT text FROM messages WHERE session_id = ? AND role = 'user' "
                                  "ORDER BY created_at ASC, rowid ASC LIMIT 1;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    // No row has two meanings here: a failed step is reported as a failure, while a session
    // without user messages is a success that holds no text.
    if (query.step() != SQLITE_ROW) {
        if (query.stepFailed())
            return query.failure();
        return std::optional<QString>();
    }
    return std::optional<QString>(query.text(0));
}

Result<std::optional<QDateTime>> MessageQueries::lastUserTurnAt(const QString& sessionId)
{
    auto lease = m_database.read();
    SqliteStatement query(*lease, metaCoversEveryMessage()
                                ? "SELECT MAX(created_at) FROM message_meta WHERE session_id = ? AND role = 'user';"
                                : "SELECT MAX(created_at) FROM messages WHERE session_id = ? AND role = 'user';");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    // MAX without GROUP BY also gives one row when nothing matches, so a missing row is an error.
    // The absence of user messages shows as a NULL in that row, tested next; read as a number it
    // would become time 0.
    if (query.step() != SQLITE_ROW)
        return query.failure();
    if (query.isNull(0))
        return std::optional<QDateTime>();
    return std::optional<QDateTime>(timeFromSeconds(query.real(0)));
}

Result<QList<TranscriptMessage>> MessageQueries::messages(const QString& sessionId, int skipping)
{
    auto lease = m_database.read();
    // SQLite accepts OFFSET only after a LIMIT, and LIMIT -1 means no limit. With five messages
    // and skipping 3, the fourth and fifth come back.
    SqliteStatement query(*lease, metaCoversEveryMessage()
                                ? "SELECT mm.role, m.text FROM message_meta mm JOIN messages m ON m.rowid = mm.rowid "
                                  "WHERE mm.session_id = ? ORDER BY mm.created_at ASC, mm.rowid ASC LIMIT -1 OFFSET ?;"
                                : "SELECT role, text FROM messages WHERE session_id = ? "
                                  "ORDER BY created_at ASC, rowid ASC LIMIT -1 OFFSET ?;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    // A negative count skips nothing.
    query.bindInt(2, std::max(0, skipping));
    QList<TranscriptMessage> result;
    while (query.step() == SQLITE_ROW)
        result.append({query.text(0), query.text(1)});
    if (query.stepFailed())
        return query.failure();
    return result;
}

Result<TranscriptPage> MessageQueries::transcriptTail(const QString& sessionId, int limit)
{
    // Tested before the query because SQLite takes a negative LIMIT as no limit. The page is then
    // empty and its totalCount is 0, even for a session that has messages.
    if (limit < 1)
        return TranscriptPage();
    auto lease = m_database.read();
    TranscriptPage page;
    if (metaCoversEveryMessage()) {
        // The newest rows walked backwards along the session's index, and
        // the count from that index alone: a long session costs no more than
        // a short one.
        SqliteStatement count(*lease, "SELECT COUNT(*) FROM message_meta WHERE session_id = ?;");
        if (!count.ok())
            return count.failure();
        count.bind(1, sessionId);
        if (count.step() != SQLITE_ROW)
            return count.failure();
        page.totalCount = int(count.integer(0));
        // The inner query picks the newest rows by sorting downwards, and the outer one turns them
        // back to oldest first. Text is joined only for the rows picked, so older messages of the
        // session are never fetched.
        SqliteStatement query(*lease, "SELECT t.role, m.text FROM (SELECT rowid AS id, role, created_at FROM message_meta "
                                      "WHERE session_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?) t "
                                      "JOIN messages m ON m.rowid = t.id ORDER BY t.created_at ASC, t.id ASC;");
        if (!query.ok())
            return query.failure();
        query.bind(1, sessionId);
        query.bindInt(2, limit);
        while (query.step() == SQLITE_ROW)
            page.messages.append({query.text(0), query.text(1)});
        if (query.stepFailed())
            return query.failure();
        // A message written between the two reads is counted as it is shown.
        page.totalCount = std::max(page.totalCount, int(page.messages.size()));
        return page;
    }
    // Without message_meta one pass numbers the rows from the newest and counts them. The count is
    // taken before tail_row filters, so it covers the whole session. For rowids 1, 2, 3 at times
    // 10, 20, 20 and limit 2, rowid 3 is tail_row 1 and rowid 2 is tail_row 2; sorting equal times
    // by tail_row downwards returns 2, then 3, with a total of 3.
    SqliteStatement query(*lease, "SELECT role, text, total_count FROM (SELECT role, text, created_at, "
                                  "ROW_NUMBER() OVER (ORDER BY created_at DESC, rowid DESC) AS tail_row, "
                                  "COUNT(*) OVER () AS total_count FROM messages WHERE session_id = ?) "
                                  "WHERE tail_row <= ? ORDER BY created_at ASC, tail_row DESC;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    query.bindInt(2, limit);
    // The total is repeated on every row, so rewriting it is harmless. A session without messages
    // gives no row and leaves it at 0.
    while (query.step() == SQLITE_ROW) {
        page.messages.append({query.text(0), query.text(1)});
        page.totalCount = int(query.integer(2));
    }
    if (query.stepFailed())
        return query.failure();
    return page;
}

Result<QStringList> MessageQueries::latestMessages(const QString& sessionId, int limit)
{
    if (limit < 1)
        return QStringList();
    auto lease = m_database.read();
    // The role filter stands inside the limited query, so rows of other roles do not use up the
    // limit. Filtering outside could return fewer texts than asked for although older ones exist.
    SqliteStatement query(*lease,
                    metaCoversEveryMessage()
                        ? "SELECT m.text FROM (SELECT rowid AS id, created_at FROM message_meta "
                          "WHERE session_id = ? AND role IN ('user', 'assistant') "
                          "ORDER BY created_at DESC, rowid DESC LIMIT ?) t JOIN messages m ON m.rowid = t.id "
                          "ORDER BY t.created_at ASC, t.id ASC;"
                        : "SELECT text FROM (SELECT text, created_at, rowid AS id FROM messages "
                          "WHERE session_id = ? AND role IN ('user', 'assistant') "
                          "ORDER BY created_at DESC, rowid DESC LIMIT ?) ORDER BY created_at ASC, id ASC;");
    if (!query.ok())
        return query.failure();
    query.bind(1, sessionId);
    query.bindInt(2, limit);
    QStringList texts;
    while (query.step() == SQLITE_ROW)
        texts.append(query.text(0));
    if (query.stepFailed())
        return query.failure();
    return texts;
}

Result<QHash<QString, QStringList>> MessageQueries::earliestUserMessages(const QStringList& sessionIds, int limit)
{
    // An empty id list has nothing to look up, and a limit below 1 keeps no row, so neither
    // reaches the database.
    if (sessionIds.isEmpty() || limit < 1)
        return QHash<QString, QStringList>();
    // One placeholder per id, as three ids give "?, ?, ?". Only the placeholders are joined into
    // the SQL; the ids themselves are bound as values.
    QByteArray placeholders;
    for (qsizetype i = 0; i < sessionIds.size(); ++i)
        placeholders += i == 0 ? "?" : ", ?";
    // Row numbers restart at 1 for each session, so one query applies the limit per session; a
    // plain LIMIT would cap the sessions together.
    const QByteArray sql = metaCoversEveryMessage()
        ? "SELECT t.session_id, m.text FROM (SELECT rowid AS id, session_id, ROW_NUMBER() OVER "
          "(PARTITION BY session_id ORDER BY created_at ASC, rowid ASC) AS rn FROM message_meta "
          "WHERE role = 'user' AND session_id IN ("
            + placeholders + ")) t JOIN messages m ON m.rowid = t.id WHERE t.rn <= ? ORDER BY t.session_id, t.rn;"
        : "SELECT session_id, text FROM (SELECT session_id, text, ROW_NUMBER() OVER "
          "(PARTITION BY session_id ORDER BY created_at ASC, rowid ASC) AS rn FROM messages "
          "WHERE role = 'user' AND session_id IN ("
            + placeholders + ")) WHERE rn <= ? ORDER BY session_id, rn;";
    auto lease = m_database.read();
    SqliteStatement query(*lease, sql, false);
    if (!query.ok())
        return query.failure();
    // Binding follows the order of the placeholders: ids first, then the limit. After three ids
    // index is 4, the position of the limit.
    int index = 1;
    for (const QString& id : sessionIds)
        query.bind(index++, id);
    query.bindInt(index, limit);
    QHash<QString, QStringList> result;
    // Rows arrive by session and row number, so each list grows oldest first. A session without
    // user messages has no key in the result.
    while (query.step() == SQLITE_ROW)
        result[query.text(0)].append(query.text(1));
    if (query.stepFailed())
        return query.failure();
    return result;
}

namespace {

// Message hits at most.
constexpr int searchHitLimit = 100;

} // namespace

// Ranks a window of message matches, fetches snippets for the best of them, then adds sessions
// whose custom title contains the query. Message hits come first, best first, and one session may
// appear in several of them. The three statements are prepared before the first one runs, under
// one lease.
Result<QList<SearchResult>> MessageQueries::search(const QString& query)
{
    auto lease = m_database.read();
    // Ranking costs a score per matching message, and at a million messages
    // a common word matches hundreds of thousands: the best hundred are
    // chosen among the newest matches by message time (rankedSearchWindow of
    // them; row ids follow message time), found by walking the matches from
    // the newest, which costs nothing per message passed over.
    SqliteStatement window(*lease, "SELECT rowid, orlo_phrase_rank(messages) FROM messages WHERE messages MATCH ? "
                                   "ORDER BY rowid DESC LIMIT ?;");
    if (!window.ok())
        return window.failure();
    // Then the snippets of the hundred kept only: each one reads and splits
    // the message's text. The list of kept rows filters the matches ("+"
    // keeps it from being taken as a lookup per row id).
    static const QByteArray hitsSql = [] {
        // Snippets are cut from column 2, counted from 0, with matches in square brackets and at
        // most 10 tokens.
        QByteArray sql = "SELECT rowid, session_id, snippet(messages, 2, '[', ']', '...', 10) FROM messages "
                         "WHERE messages MATCH ?1 AND rowid BETWEEN ?2 AND ?3 AND +rowid IN (?4";
        // The loop adds ?5 to ?103, so with ?4 there are 100 places for row ids. When fewer rows
        // are kept, a place without a value is NULL and matches no row.
        for (int i = 1; i < searchHitLimit; ++i)
            sql += ", ?" + QByteArray::number(i + 4);
        return sql + ");";
    }();
    SqliteStatement hits(*lease, hitsSql);
    if (!hits.ok())
        return hits.failure();
    SqliteStatement titles(*lease, "SELECT id, custom_title FROM sessions WHERE custom_title IS NOT NULL "
                                   "AND custom_title LIKE ? ESCAPE '\\' LIMIT 100;");
    if (!titles.ok())
        return titles.failure();

    // The same phrase is bound to both full-text statements; snippets need a MATCH of their own to
    // know what to mark.
    const QString phrase = SessionIndex::ftsPhrase(query);
    window.bind(1, phrase);
    window.bindInt(2, SessionIndex::rankedSearchWindow);
    struct Scored {
        double score;
        qint64 rowid;
    };
    std::vector<Scored> scored;
    // Rows come newest first, not by score, so the whole window is collected before choosing.
    while (window.step() == SQLITE_ROW)
        scored.push_back({window.real(1), window.integer(0)});
    if (window.stepFailed())
        return window.failure();
    // Best first (lower is better), equal scores oldest first.
    const auto kept = scored.begin() + std::min<qsizetype>(searchHitLimit, qsizetype(scored.size()));
    // Only the part up to kept ends up sorted; the rest stays in no useful order and is erased
    // next. Scores -2 (row 9), -3.5 (row 4) and -2 (row 7) give the order 4, 7, 9.
    std::partial_sort(scored.begin(), kept, scored.end(), [](const Scored& a, const Scored& b) {
        return a.score != b.score ? a.score < b.score : a.rowid < b.rowid;
    });
    scored.erase(kept, scored.end());

    QList<SearchResult> results;
    QSet<QString> seen;
    if (!scored.empty()) {
        // Maps a row id to its rank, because the snippet query has no ORDER BY and may return its
        // rows in any order.
        QHash<qint64, qsizetype> place;
        // Starting from the opposite extremes lets the first row set both bounds. They limit the
        // row ids for which matches are visited, since the list with "+" only filters afterwards.
        qint64 lowest = std::numeric_limits<qint64>::max();
        qint64 highest = std::numeric_limits<qint64>::min();
        for (qsizetype i = 0; i < qsizetype(scored.size()); ++i) {
            place.insert(scored[size_t(i)].rowid, i);
            lowest = std::min(lowest, scored[size_t(i)].rowid);
            highest = std::max(highest, scored[size_t(i)].rowid);
        }
        hits.bind(1, phrase);
        hits.bindInt(2, lowest);
        hits.bindInt(3, highest);
        // Rank 0 goes to ?4, after the phrase and the two bounds.
        for (qsizetype i = 0; i < qsizetype(scored.size()); ++i)
            hits.bindInt(int(i) + 4, scored[size_t(i)].rowid);
        // One slot per kept row, in rank order. A slot stays empty when its row is skipped or not
        // returned, and is left out below.
        std::vector<std::optional<SearchResult>> ranked(scored.size());
        while (hits.step() == SQLITE_ROW) {
            if (hits.isNull(1) || hits.isNull(2))
                continue;
            // The lookup finds its key because the query returns only row ids from the kept list.
            // The title stays absent, which marks a message hit.
            ranked[size_t(place.value(hits.integer(0)))] = SearchResult{hits.text(1), hits.text(2), std::nullopt};
        }
        if (hits.stepFailed())
            return hits.failure();
        for (std::optional<SearchResult>& hit : ranked) {
            if (!hit)
                continue;
            seen.insert(hit->sessionId);
            results.append(std::move(*hit));
        }
    }
    // The percent signs let the text stand anywhere in the title. The statement's ESCAPE clause is
    // what makes a backslash before % or _ mean the plain character.
    titles.bind(1, u'%' + SessionIndex::likeEscaped(query) + u'%');
    while (titles.step() == SQLITE_ROW) {
        if (titles.isNull(0) || titles.isNull(1))
            continue;
        const QString sessionId = titles.text(0);
        // A session already listed through a message is not repeated for its title.
        if (seen.contains(sessionId))
            continue;
        const QString title = titles.text(1);
        // A title hit has no message excerpt, so the title serves as the snippet too.
        results.append({sessionId, title, title});
    }
    if (titles.stepFailed())
        return titles.failure();
    return results;
}

} // namespace orlo
