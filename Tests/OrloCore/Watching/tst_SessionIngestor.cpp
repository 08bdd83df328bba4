/*
 * Checks how transcript files become index rows, announcements and events when an ingestor is
 * called by hand, with no watcher running. A test writes JSON lines to a file, calls ingest(), and
 * looks at the stored texts, the stored offset and the events its handler collected. The offset
 * ties the cases together: it moves past complete lines in the same transaction as their rows, so
 * a failed write is tried again and a new ingestor reads on where the last one stopped. Some tests
 * open the SQLite file through a second connection, to count rows or to make writes fail. Every
 * test starts with its own database and project folder below one temporary folder.
 */
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/CodexTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace orlo;

namespace {

// The time the ingestors' fixed clock gives. It lies an hour after the default time of the lines
// built below, so a row dated by the clock is easily told from one dated by its line.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00Z"), Qt::ISODate);

// Builds one complete user line, line feed included. The text goes into the JSON without escaping,
// so it must hold no quotes or backslashes. Without other text the line is 107 bytes for a
// two-letter session, which the step and size cases below build on.
QByteArray userLine(const QString& session, const QString& text, const QString& time = "2026-12-14T09:00:00Z",
                    const QString& cwd = QString())
{
    QString line = QStringLiteral(R"({"type":"user","sessionId":"%1","timestamp":"%2",)").arg(session, time);
    // With no folder given the key is left out altogether, as opposed to being written empty, so
    // the line states no folder.
    if (!cwd.isEmpty())
        line += QStringLiteral(R"("cwd":"%1",)").arg(cwd);
    line += QStringLiteral(R"("message":{"role":"user","content":"%1"}})").arg(text);
    return line.toUtf8() + '\n';
}

// The input is inserted without quotes and must itself be valid JSON, such as {} or an object with
// a file_path.
QByteArray toolLine(const QString& session, const QString& tool, const QString& id, const QString& input,
                    const QString& time = "2026-12-14T09:00:01Z")
{
    // All five values go into one arg() call, which replaces them in a single pass, so a percent
    // sign inside an inserted value is not taken for a place marker.
    return QStringLiteral(R"({"type":"assistant","sessionId":"%1","timestamp":"%2","message":{"role":"assistant",)"
                          R"("model":"claude-x","content":[{"type":"tool_use","name":"%3","id":"%4","input":%5}]}})")
               .arg(session, time, tool, id, input)
               .toUtf8()
        + '\n';
}

// Its time is fixed at one second after toolLine's default, so a result placed last in a batch
// carries 09:00:02.
QByteArray resultLine(const QString& session, const QString& id)
{
    return QStringLiteral(R"({"type":"user","sessionId":"%1","timestamp":"2026-12-14T09:00:02Z","message":{"role":"user",)"
                          R"("content":[{"type":"tool_result","tool_use_id":"%2","content":"ok"}]}})")
               .arg(session, id)
               .toUtf8()
        + '\n';
}

// The default mode empties an existing file and writes into it, so the inode stays the same. A
// failed check returns from this helper alone: the test is marked as failed but runs on.
void writeFile(const QString& path, const QByteArray& data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(mode), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

// Gives 0 when the file cannot be examined. The rewrite case uses it to show that the file under
// the path is still the same one.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

void appendFile(const QString& path, const QByteArray& data)
{
    writeFile(path, data, QIODevice::WriteOnly | QIODevice::Append);
}

// Counts rows with a separate connection to the same file.
int count(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    // Stays -1 when opening, preparing or stepping fails, so a missing table cannot pass for a
    // count of 0.
    int result = -1;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            result = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    // SQLite usually hands out a connection even when opening fails, so it is closed on both
    // paths. Closing a null one does nothing.
    sqlite3_close(db);
    return result;
}

// Changes the database through a connection of its own while the index has it open. The failure
// tests use it to rename tables and to add and drop a trigger.
bool execute(const QString& database, const char* sql)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(database).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Keeps the order in which the index returns the messages, so comparing with a list checks order
// and duplicates as well as content. A failed read gives an empty list.
QStringList texts(SessionIndex& index, const QString& session)
{
    QStringList result;
    for (const TranscriptMessage& message : index.messages(session).valueOr({}))
        result.append(message.text);
    return result;
}

} // namespace

// The ingestors built here append to the member lists through handlers that capture this object,
// so the lists show what was handed on since init() or the test last cleared them. The index is
// shared between the test and its ingestors.
class SessionIngestorTest : public QObject {
    Q_OBJECT

private:
    // One folder serves all tests of the run and is not emptied in between, which is why init()
    // numbers the paths below it.
    QTemporaryDir m_dir;
    QString m_database;
    QString m_project;
    std::shared_ptr<SessionIndex> m_index;
    QList<ParsedEvent> m_events;
    QList<UnparseableRolloutReport> m_reports;

    // Each call gives an ingestor that has seen no file yet, over the same index. A second one in
    // a test therefore stands for a restart: what it knows about earlier reads has to come from
    // the index.
    std::unique_ptr<SessionIngestor> claudeIngestor()
    {
        return std::make_unique<SessionIngestor>(
            m_index, std::make_shared<ClaudeTranscriptReader>(),
            [this](const ParsedEvent& event) { m_events.append(event); }, SessionIngestor::UnparseableFileHandler(),
            Clock::fixed(kNow));
    }

private slots:
    // QtTest calls this before every test function and before every data row. The static counter
    // gives the first call index-1.sqlite3 and claude-1, the next index-2.sqlite3 and claude-2, so
    // no row sees offsets or messages of another.
    void init()
    {
        QVERIFY(m_dir.isValid());
        static int round = 0;
        ++round;
        m_database = m_dir.filePath(QStringLiteral("index-%1.sqlite3").arg(round));
        m_project = m_dir.filePath(QStringLiteral("claude-%1/projects/-home-me-app").arg(round));
        auto opened = SessionIndex::open(m_database);
        QVERIFY2(opened.ok(), qPrintable(opened.reason()));
        m_index = *opened;
        m_events.clear();
        m_reports.clear();
    }
    // Drops the test's share of the index. Ingestors local to a test are gone by now, as this runs
    // after the test function has returned.
    void cleanup() { m_index.reset(); }

    void aPartialLastLineWaitsForItsLineFeed()
    {
        const QString path = m_project + "/s1.jsonl";
        const QByteArray first = userLine("s1", "one") + userLine("s1", "two");
        const QByteArray third = userLine("s1", "three");
        // The file ends ten bytes into the third line, with no line feed after them.
        writeFile(path, first + third.left(10));
        auto ingestor = claudeIngestor();
        QVERIFY(ingestor->ingest(path).ok());
        // The offset stops after the second line, not at the end of the file. Were the ten bytes
        // counted, the next call would start inside the third line and lose it.
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(first.size()));
        QCOMPARE(texts(*m_index, "s1"), QStringList({"one", "two"}));

        QVERIFY(ingestor->ingest(path).ok()); // nothing new
        // Supplies the remaining bytes with the line feed. The line is whole only when it is read
        // again from its start.
        appendFile(path, third.mid(10));
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(texts(*m_index, "s1"), QStringList({"one", "two", "three"}));
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(first.size() + third.size()));

        // A new ingestor takes up where the index says.
        auto later = claudeIngestor();
        appendFile(path, userLine("s1", "four"));
        QVERIFY(later->ingest(path).ok());
        // Four messages mean that the new ingestor added one line and did not store the first
        // three again.
        QCOMPARE(texts(*m_index, "s1").size(), 4);
    }

    // A transcript is read a step at a time, each step written before the
    // next is read, so a file of any size never sits in memory whole; a line
    // longer than a step is passed over, however it arrives, and the lines
    // around it are kept. The whole file was once read in one go, a line of
    // any length included.
    void aFileIsReadAStepAtATime_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("expected");
        // With 107 bytes around it, this text makes a line of 1607 bytes, longer than the step of
        // 1000 set in the test.
        const QByteArray longText(1500, 'x');
        QList<QByteArray> manyLines;
        QStringList manyTexts;
        QByteArray all;
        // The lines are 113 or 114 bytes long, 4550 in all, so a single call needs several steps
        // of 1000 and most step ends fall inside a line.
        for (int i = 0; i < 40; ++i) {
            all += userLine("s1", QStringLiteral("line %1").arg(i));
            manyTexts << QStringLiteral("line %1").arg(i);
        }
        QTest::newRow("many steps in one call") << QList<QByteArray>{all} << manyTexts;
        QTest::newRow("a long line between others")
            << QList<QByteArray>{userLine("s1", "before") + userLine("s1", longText) + userLine("s1", "after")}
            << QStringList{"before", "after"};
        // The parts end at bytes 1100 and 1300 of the line, leaving 307 for the last write. The
        // middle call thus sees neither the start nor the end of the line, and must not take the
        // remainder for a line of its own.
        const QByteArray longLine = userLine("s1", longText);
        QTest::newRow("a long line written in parts")
            << QList<QByteArray>{userLine("s1", "before") + longLine.left(1100), longLine.mid(1100, 200),
                                 longLine.mid(1300) + userLine("s1", "after")}
            << QStringList{"before", "after"};
        // The over-long line is all the first call finds. Nothing is stored for it, and the line
        // after it has to be found in the next call.
        QTest::newRow("a long line first")
            << QList<QByteArray>{longLine, userLine("s1", "after")} << QStringList{"after"};
    }

    void aFileIsReadAStepAtATime()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, expected);
        const QString path = m_project + "/s1.jsonl";
        auto ingestor = claudeIngestor();
        // Between the length of the ordinary lines and that of the long one, so exactly the long
        // one exceeds a step.
        ingestor->setBytesPerRead(1000);
        writeFile(path, QByteArray());
        for (const QByteArray& write : writes) {
            appendFile(path, write);
            QVERIFY(ingestor->ingest(path).ok());
        }
        QCOMPARE(texts(*m_index, "s1"), expected);
        // The offset passes the long line although nothing of it was stored, otherwise later calls
        // would meet it again.
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(QFileInfo(path).size()));
    }

    // Lines a backfill or resync replays carry the history mark; lines read as
    // the file grows do not.
    void aHistoryPassMarksItsEvents()
    {
        const QString path = m_project + "/s1.jsonl";
        writeFile(path, userLine("s1", "one"));
        auto ingestor = claudeIngestor();
        // The mark belongs to the call, not to the ingestor: the same object marks the first line
        // and, with the default pass, leaves the second unmarked.
        QVERIFY(ingestor->ingest(path, IngestPass::history).ok());
        appendFile(path, userLine("s1", "two"));
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(m_events.size(), 2);
        QVERIFY(m_events[0].isHistory);
        QVERIFY(!m_events[1].isHistory);
    }

    // Invalid UTF-8 once stopped a transcript for good: the bytes were read
    // again at every call and nothing after them was ever ingested.
    void invalidUtf8IsReplacedAndReadingGoesOn()
    {
        const QString path = m_project + "/s1.jsonl";
        QByteArray damaged = userLine("s1", "caf\xC3\xA9 X");
        // The two bytes are put in after the line is built, because userLine() takes a QString,
        // which cannot carry invalid UTF-8. The line has no other capital X.
        damaged.replace("X", "\xFF\xFE");
        writeFile(path, userLine("s1", "before") + damaged + userLine("s1", "after"));
        auto ingestor = claudeIngestor();
        QVERIFY(ingestor->ingest(path).ok());
        // The offset must count the bytes in the file. The two bad bytes become two characters of
        // three bytes each, so an offset taken from the decoded text would be four too large.
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(QFileInfo(path).size()));
        const QStringList stored = texts(*m_index, "s1");
        QCOMPARE(stored.size(), 3);
        // Each bad byte gives one replacement character, and the valid two-byte character before
        // them is kept.
        QCOMPARE(stored.at(1), QString::fromUtf8("caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD"));
        QCOMPARE(stored.at(2), QStringLiteral("after"));
    }

    // A transcript truncated or replaced under the same path was once skipped
    // for good (read from the old offset, or not at all). Reading a changed
    // file again from its start must not write twice what a copy that only
    // goes on (replaced by a longer copy of itself, as file synchronisers and
    // atomic savers do) repeats.
    void aTruncatedOrReplacedFileIsReadAgain_data()
    {
        QTest::addColumn<QString>("how");
        // The same ingestor may remember the file from its first read, a fresh one has what the
        // index stored. Truncation is tried with both.
        QTest::addColumn<bool>("freshIngestor");
        QTest::addColumn<QStringList>("s1");
        QTest::addColumn<QStringList>("s2");
        const QStringList old{"a long first message of the old file", "old two"};
        const QStringList three{"new one", "new two", "new three"};
        // The expected s1 list still holds the old messages: reading a file again adds to the
        // index and takes away nothing that the file no longer contains.
        QTest::newRow("truncated, same ingestor") << "truncate" << false << old << QStringList{"new"};
        QTest::newRow("truncated, after a restart") << "truncate" << true << old << QStringList{"new"};
        // The old content is 257 bytes and the new 344, so the size alone looks like an append.
        // The change has to be noticed in another way.
        QTest::newRow("rewritten in place, larger") << "rewrite" << false << old << three;
        QTest::newRow("replaced by a larger file") << "replace" << false << old << three;
        // Here the earlier lines come back unchanged. The two old messages must stay single and
        // just the third be added.
        QTest::newRow("replaced by a longer copy of itself")
            << "copy" << false << (old + QStringList{"old three"}) << QStringList();
    }
    void aTruncatedOrReplacedFileIsReadAgain()
    {
        QFETCH(QString, how);
        QFETCH(bool, freshIngestor);
        QFETCH(QStringList, s1);
        QFETCH(QStringList, s2);
        const QString path = m_project + "/s1.jsonl";
        const QByteArray before = userLine("s1", "a long first message of the old file") + userLine("s1", "old two");
        writeFile(path, before);
        auto ingestor = claudeIngestor();
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(texts(*m_index, "s1").size(), 2);

        // The new lines belong to another session, so the two expected lists tell old rows from
        // newly read ones.
        const QByteArray larger = userLine("s2", "new one") + userLine("s2", "new two") + userLine("s2", "new three");
        const QString other = m_project + "/replacement.tmp";
        if (how == "truncate") {
            // Leaves 110 bytes where the stored offset is 257, so the offset now lies beyond the
            // end of the file.
            writeFile(path, userLine("s2", "new"));
        } else if (how == "rewrite") {
            const ino_t inode = inodeOf(path);
            writeFile(path, larger);
            // Makes sure that this row really tests a rewrite in place, where the inode gives no
            // hint of the change.
            QCOMPARE(inodeOf(path), inode);
        } else {
            writeFile(other, how == "replace" ? larger : before + userLine("s1", "old three"));
            // The POSIX call replaces the target in one step and gives the path a new inode.
            // QFile::rename() would refuse because the target exists.
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        }
        if (freshIngestor)
            ingestor = claudeIngestor();
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(texts(*m_index, "s1"), s1);
        QCOMPARE(texts(*m_index, "s2"), s2);
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(QFileInfo(path).size()));

        // Reading goes on normally afterwards.
        appendFile(path, userLine("s3", "appended"));
        // The offset must now fit the new content, so that the appended line is read once and the
        // s1 messages are not stored again.
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(texts(*m_index, "s3"), QStringList{"appended"});
        QCOMPARE(texts(*m_index, "s1"), s1);
    }

    void oneBatchWritesSessionsEditsCallsAndMessages()
    {
        const QString path = m_project + "/main.jsonl";
        QByteArray lines;
        // The latest time in the batch, on its first line, and the one line that states a folder.
        // Both are checked against later lines of the same session.
        lines += userLine("s1", "first", "2026-12-14T09:00:05Z", "/home/me/app");
        lines += userLine("s2", "other session", "2026-12-14T09:00:00Z");
        lines += userLine("s1", "earlier time, later line", "2026-12-14T09:00:01Z");
        lines += toolLine("s1", "Edit", "t1", R"({"file_path":"/home/me/app/main.c"})");
        // An Edit without a file_path counts as a tool call but gives no edited file. With the
        // Read, that makes three calls and one edit for s1.
        lines += toolLine("s1", "Edit", "t2", R"({"old_string":"x"})");
        lines += toolLine("s1", "Read", "t3", R"({"file_path":"/home/me/app/b.c"})");
        lines += resultLine("s1", "t1");
        lines += "not json\n";
        lines += R"({"type":"user","sessionId":"s2","message":{"role":"user","content":"no time"}})" "\n";
        writeFile(path, lines);
        auto ingestor = claudeIngestor();
        QSignalSpy announced(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest);
        QVERIFY(ingestor->ingest(path).ok());

        const auto s1 = m_index->session("s1", kNow).valueOr(std::nullopt);
        QVERIFY(s1);
        // The last line of the session decides, not the greatest time: 09:00:05 was read first and
        // gave way to 09:00:02.
        QCOMPARE(s1->lastActivityAt, QDateTime::fromString("2026-12-14T09:00:02Z", Qt::ISODate)); // the result line
        QCOMPARE(s1->cwd, std::optional<QString>("/home/me/app")); // later lines state none
        QCOMPARE(s1->sourcePath, std::optional<QString>(path));
        // The project path is the folder the transcript lies in, which differs from the working
        // folder the line states.
        QCOMPARE(s1->projectPath, m_project);
        QCOMPARE(count(m_database, "SELECT COUNT(*) FROM file_edits WHERE session_id = 's1'"), 1);
        QCOMPARE(count(m_database, "SELECT COUNT(*) FROM tool_calls WHERE session_id = 's1'"), 3);
        QCOMPARE(texts(*m_index, "s2"), QStringList({"other session", "no time"}));
        // A line without a time counts as written now.
        QCOMPARE(m_index->session("s2", kNow).valueOr(std::nullopt)->lastActivityAt, kNow);
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(lines.size()));

        // One announcement covers the whole file and names both sessions. The ids are sorted
        // before comparing, so their order does not matter here.
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.first().at(0).value<SessionIndex*>(), m_index.get());
        QStringList ids = announced.first().at(1).toStringList();
        ids.sort();
        QCOMPARE(ids, QStringList({"s1", "s2"}));
        // Nine lines were written, and the one that is not JSON gives no event.
        QCOMPARE(m_events.size(), 8);
        QCOMPARE(m_events.at(1).sessionId, std::optional<QString>("s2"));
        QCOMPARE(m_events.at(3).toolUse->name, QStringLiteral("Edit"));
    }

    // A session of the real Claude Code (recorded against the model stand-in):
    // what it sent the model (system prompt, reminders) is not stored as
    // messages, so search and the session's transcript show only the
    // conversation.
    void aRealSessionStoresOnlyItsConversation()
    {
        const QString session = "9dede5b9-25bf-4e48-951d-c7c2fe2c0df6";
        const QString path = m_project + "/" + session + ".jsonl";
        const QByteArray recorded = test::readFile(test::fixturePath("transcripts/claude/stand-in/" + session + ".jsonl"));
        // Shows that the recording does contain such material. Without it, finding nothing below
        // would prove nothing.
        QVERIFY(recorded.contains("api-request-blob") && recorded.contains("Primary working directory"));
        writeFile(path, recorded);
        QVERIFY(claudeIngestor()->ingest(path).ok());

        QCOMPARE(texts(*m_index, session),
                 QStringList({"Set up the service", "The service is set up.", "Read the notes", "[Request interrupted by user]",
                              "Say hi", "Invalid API key · Fix external API key"}));
        // The search is asked separately, because text could be missing from the message list and
        // still be found there.
        for (const char* sent : {"Primary working directory", "system-reminder", "Attribution"})
            QVERIFY2(m_index->search(QString::fromLatin1(sent)).valueOr({}).isEmpty(), sent);
    }

    void aSubagentFileNamesItsParent()
    {
        // The line inside names parent-1 as its session, yet the session and the event must carry
        // agent-7, the file's base name. Otherwise the sub-agent's messages would land in the
        // parent's transcript.
        const QString path = m_project + "/parent-1/subagents/agent-7.jsonl";
        writeFile(path, userLine("parent-1", "sub-agent work"));
        auto ingestor = claudeIngestor();
        QVERIFY(ingestor->ingest(path).ok());
        const auto child = m_index->session("agent-7", kNow).valueOr(std::nullopt);
        QVERIFY(child);
        QCOMPARE(child->parentSessionId, std::optional<QString>("parent-1"));
        QCOMPARE(child->childKind, std::optional<SessionChildKind>(SessionChildKind::subagent));
        QCOMPARE(child->sourcePath, std::nullopt);
        QCOMPARE(m_events.first().sessionId, std::optional<QString>("agent-7"));
    }

    void filesThatAreNotReadAndFilesThatCannotBeOpened()
    {
        auto ingestor = claudeIngestor();
        QVERIFY(!ingestor->ingest(m_project + "/missing.jsonl").ok());
        // A named pipe under a transcript's name fails at once instead of blocking.
        QVERIFY(QDir().mkpath(m_project));
        // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a
        // blocking open would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(m_project + "/pipe.jsonl").constData(), 0600), 0);
        QVERIFY(!ingestor->ingest(m_project + "/pipe.jsonl").ok());
        QCOMPARE(ingestor->latestUsageEvent(m_project + "/pipe.jsonl", 524288), std::nullopt);
        writeFile(m_project + "/rollout-2026.jsonl", userLine("s1", "x"));
        // A name that marks a Codex rollout is passed over by the Claude reader. The call
        // succeeds, as this is no error, but it reads nothing.
        QVERIFY(ingestor->ingest(m_project + "/rollout-2026.jsonl").ok());
        // The fallback is 1 because 0 is the expected value: a failed read of the offset then
        // fails the check. Other checks for an offset of 0 do the same.
        QCOMPARE(m_index->offset(m_project + "/rollout-2026.jsonl").valueOr(1), quint64(0));
        QVERIFY(m_events.isEmpty());
    }

    // A failing write keeps nothing of the batch, not even its offset, and
    // the lines are tried again at the next call. A stored offset that cannot
    // be read stops the call before anything is written.
    void anIndexFailureRollsTheBatchBack_data()
    {
        QTest::addColumn<QString>("table");
        // This row fails at the start, when the stored offset is looked up. The others fail while
        // the batch is being written.
        QTest::newRow("stored offsets") << "file_offsets";
        QTest::newRow("sessions") << "sessions";
        QTest::newRow("file edits") << "file_edits";
        QTest::newRow("tool calls") << "tool_calls";
        QTest::newRow("messages") << "messages";
    }
    void anIndexFailureRollsTheBatchBack()
    {
        QFETCH(QString, table);
        const QString path = m_project + "/s1.jsonl";
        // The two lines together need all the tables named in the rows: a session, a message, a
        // tool call and an edited file.
        writeFile(path, userLine("s1", "hello") + toolLine("s1", "Edit", "t1", R"({"file_path":"/home/me/app/a.c"})"));
        auto ingestor = claudeIngestor();
        QSignalSpy announced(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest);
        // Renaming makes every statement on the table fail while keeping its content, so that
        // renaming it back restores the index for the second half.
        QVERIFY(execute(m_database, qPrintable(QStringLiteral("ALTER TABLE %1 RENAME TO away;").arg(table))));
        QVERIFY(!ingestor->ingest(path).ok());
        // Events and announcements wait until the batch is stored. Handed on earlier, they would
        // be repeated when the lines are tried again.
        QVERIFY(m_events.isEmpty());
        QCOMPARE(announced.count(), 0);

        QVERIFY(execute(m_database, qPrintable(QStringLiteral("ALTER TABLE away RENAME TO %1;").arg(table))));
        // Read after the table is back, since in the first row the offsets themselves were out of
        // reach. Rows written before the failing statement must be gone too.
        QCOMPARE(m_index->offset(path).valueOr(1), quint64(0));
        QCOMPARE(m_index->session("s1", kNow).valueOr(std::nullopt), std::nullopt);
        QCOMPARE(count(m_database, "SELECT COUNT(*) FROM file_edits"), 0);
        QCOMPARE(count(m_database, "SELECT COUNT(*) FROM tool_calls"), 0);
        QVERIFY(texts(*m_index, "s1").isEmpty());

        // The same ingestor is used on purpose: whatever it remembers of the failed read must not
        // make it skip the lines now.
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(texts(*m_index, "s1"), QStringList({"hello"}));
        QCOMPARE(count(m_database, "SELECT COUNT(*) FROM file_edits"), 1);
        QCOMPARE(count(m_database, "SELECT COUNT(*) FROM tool_calls"), 1);
        // Two events although the call was made twice, so the failed one left none behind.
        QCOMPARE(m_events.size(), 2);
        QCOMPARE(announced.count(), 1);
    }

    // Several files in one call are written together; a file the index
    // refuses holds back no other, and is read in full on the next call.
    void severalFilesInOneCall()
    {
        const QString good = m_project + "/good.jsonl";
        const QString refused = m_project + "/refused.jsonl";
        const QString missing = m_project + "/missing.jsonl";
        writeFile(good, userLine("good", "kept") + toolLine("good", "Edit", "g1", R"({"file_path":"/home/me/app/a.c"})"));
        writeFile(refused, userLine("refused", "held back") + toolLine("refused", "Read", "r1", "{}"));
        // Fails the insert for one session alone. That file's user line comes before its tool
        // call, so its message shows whether the rest of the file was rolled back with the refused
        // row.
        QVERIFY(execute(m_database, "CREATE TRIGGER refuse BEFORE INSERT ON tool_calls WHEN NEW.session_id = 'refused' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        auto ingestor = claudeIngestor();
        QSignalSpy announced(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest);
        // The refused and the missing file come first, so a loop that stopped at an error would
        // never reach the good one. That one is listed twice and must still be read once. The
        // result reports a failure although one file was stored.
        QVERIFY(!ingestor->ingest(QStringList{refused, missing, good, good}).ok());
        QCOMPARE(texts(*m_index, "good"), QStringList({"kept"}));
        QCOMPARE(m_index->offset(good).valueOr(0), quint64(QFileInfo(good).size()));
        QVERIFY(texts(*m_index, "refused").isEmpty());
        QCOMPARE(m_index->offset(refused).valueOr(1), quint64(0));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(m_events.size(), 2);

        QVERIFY(execute(m_database, "DROP TRIGGER refuse;"));
        // Gives the good file one new line, so the next call has one file to read on and one to
        // read from its start.
        appendFile(good, userLine("good", "more", "2026-12-14T09:00:03Z"));
        QVERIFY(ingestor->ingest(QStringList{good, refused}).ok());
        QCOMPARE(texts(*m_index, "good"), QStringList({"kept", "more"}));
        QCOMPARE(texts(*m_index, "refused"), QStringList({"held back"}));
        QCOMPARE(count(m_database, "SELECT COUNT(*) FROM tool_calls"), 2);
        // One announcement came from the first call and two from this one, so files read in the
        // same call are announced separately.
        QCOMPARE(announced.count(), 3);
        // Two events from the first call, one for the appended line and two for the file that was
        // refused before.
        QCOMPARE(m_events.size(), 5);
    }

    // Lines that yield nothing are read once: their offset is kept although
    // nothing is announced or handed on.
    void linesWithoutEventsAreReadOnce()
    {
        const QString path = m_project + "/s1.jsonl";
        // Three ways to be useless: no JSON, valid JSON that is not an object, and an object that
        // is never closed. All end in a line feed, so they count as complete lines.
        const QByteArray unusable = "not json\n[1,2]\n{\"type\":\"user\"\n";
        writeFile(path, unusable);
        auto ingestor = claudeIngestor();
        QSignalSpy announced(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest);
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(unusable.size()));
        QCOMPARE(announced.count(), 0);
        QVERIFY(m_events.isEmpty());

        appendFile(path, userLine("s1", "one"));
        auto later = claudeIngestor(); // from the stored offset
        QVERIFY(later->ingest(path).ok());
        // A single event shows that the fresh ingestor began after the unusable lines.
        QCOMPARE(m_events.size(), 1);
        QCOMPARE(announced.count(), 1);
    }

    // Calls from several threads at once (the folder watcher, the start-up
    // history pass) must not read the same lines twice.
    void callsFromSeveralThreadsReadEachLineOnce()
    {
        const QString path = m_project + "/s1.jsonl";
        writeFile(path, QByteArray());
        auto ingestor = claudeIngestor();
        std::atomic<bool> writing{true};
        QList<QThread*> readers;
        for (int i = 0; i < 4; ++i) {
            // All four threads share the one ingestor and call it without pause while the main
            // thread appends, so calls overlap with each other and with the writes.
            readers.append(QThread::create([&] {
                while (writing.load())
                    (void)ingestor->ingest(path);
            }));
            readers.last()->start();
        }
        QStringList written;
        for (int i = 0; i < 300; ++i) {
            written.append(QStringLiteral("line %1").arg(i));
            appendFile(path, userLine("s1", written.last()));
        }
        // The flag is cleared after the last append, and the threads are waited for before they
        // are deleted and before the members are read here.
        writing.store(false);
        for (QThread* reader : std::as_const(readers)) {
            QVERIFY(reader->wait(30000));
            delete reader;
        }
        // A reader may have made its last call before the last lines were written. This call picks
        // up whatever is left.
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(texts(*m_index, "s1"), written);
        // The handler appends from whichever thread is ingesting and the list has no lock, so the
        // ingestor has to call it from one thread at a time.
        QCOMPARE(m_events.size(), written.size());
    }

    // A rollout of the recorded fixture cut to some of its lines. Its lines:
    // 0 the header (session_meta), 1 task_started, 2, 3 and 5 messages,
    // 4 turn_context, 6 and 7 user and agent messages, 8 an assistant message,
    // 9 token_count, 10 task_complete.
    QList<QByteArray> recordedRollout()
    {
        QFile source(test::fixturePath("transcripts/codex/kvsankar__agent-history/tests/fixtures/"
                                       "real_sessions/codex/session-01.jsonl"));
        // An unreadable fixture gives an empty list. The callers check for eleven lines before
        // using an index, so this fails a check and not an access.
        if (!source.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = source.readAll().split('\n');
        // Splitting at line feeds leaves an empty piece after the last one. The lines come without
        // their line feeds, and callers add them back.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // Stands among the private slots, but QtTest runs just those that take no argument and return
    // nothing. The folder given must be the one whose sessions folder holds the rollouts.
    std::unique_ptr<SessionIngestor> codexIngestor(const QString& configDir)
    {
        return std::make_unique<SessionIngestor>(
            m_index, std::make_shared<CodexTranscriptReader>(configDir),
            [this](const ParsedEvent& event) { m_events.append(event); },
            [this](const UnparseableRolloutReport& report) { m_reports.append(report); }, Clock::fixed(kNow));
    }

    // A first read that yields three or more events and no conversation is
    // reported once; a later read of the same file never is, whatever it holds.
    void aFirstReadWithoutConversationIsReportedOnce_data()
    {
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<int>("eventCount"); // 0: no report
        QTest::newRow("events, no conversation") << QList<int>{0, 1, 4, 9, 10} << 4;
        QTest::newRow("three events after the header") << QList<int>{0, 1, 9, 10} << 3;
        QTest::newRow("two events") << QList<int>{0, 1, 9} << 0;
        QTest::newRow("a conversation") << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 0;
    }
    void aFirstReadWithoutConversationIsReportedOnce()
    {
        QFETCH(QList<int>, lines);
        QFETCH(int, eventCount);
        const QList<QByteArray> recorded = recordedRollout();
        QCOMPARE(recorded.size(), 11);
        QByteArray content;
        for (int index : lines)
            content += recorded.at(index) + '\n';
        const QString configDir = m_dir.filePath("codex");
        const QString path = configDir + "/sessions/2026/06/05/rollout-2026-06-05T04-58-20-x.jsonl";
        writeFile(path, content);

        auto ingestor = codexIngestor(configDir);
        QVERIFY(ingestor->ingest(path).ok());
        if (eventCount == 0) {
            QCOMPARE(m_reports.size(), 0);
        } else {
            QCOMPARE(m_reports.size(), 1);
            QCOMPARE(m_reports.first().path, path);
            QCOMPARE(m_reports.first().eventCount, eventCount);
            QStringList sorted = m_reports.first().unrecognisedTypes;
            sorted.sort();
            // The reported list must already be in order: it is compared with a sorted copy of
            // itself. The set in the next check drops duplicates, so equal sizes mean there were
            // none.
            QCOMPARE(m_reports.first().unrecognisedTypes, sorted);
            QCOMPARE(QSet<QString>(sorted.cbegin(), sorted.cend()).size(), sorted.size());
            QVERIFY(sorted.contains("token_count"));
        }

        // Four more events without conversation, enough for a report if this were a first read.
        for (int index : {1, 4, 9, 10})
            appendFile(path, recorded.at(index) + '\n');
        QVERIFY(ingestor->ingest(path).ok());
        // An ingestor without memory of the file must see from the index that it was read before,
        // so it adds no report either.
        QVERIFY(codexIngestor(configDir)->ingest(path).ok());
        QCOMPARE(m_reports.size(), eventCount == 0 ? 0 : 1);
    }

    // A rollout names its session and working folder in its first line; until
    // that line is complete nothing of the file is read, and then all of it.
    void aRolloutWaitsForItsHeader()
    {
        const QList<QByteArray> recorded = recordedRollout();
        QCOMPARE(recorded.size(), 11);
        const QString configDir = m_dir.filePath("codex");
        const QString path = configDir + "/sessions/2026/06/05/rollout-2026-06-05T04-58-20-y.jsonl";
        // Cuts the header after 100 bytes. The call succeeds with nothing read, so an unfinished
        // header is a reason to wait and not an error.
        writeFile(path, recorded.at(0).left(100));
        auto ingestor = codexIngestor(configDir);
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(m_index->offset(path).valueOr(1), quint64(0));
        QVERIFY(m_events.isEmpty());

        QByteArray rest = recorded.at(0).mid(100) + '\n';
        for (int index = 1; index < recorded.size(); ++index)
            rest += recorded.at(index) + '\n';
        appendFile(path, rest);
        QVERIFY(ingestor->ingest(path).ok());
        QCOMPARE(m_index->offset(path).valueOr(0), quint64(QFileInfo(path).size()));
        QVERIFY(!m_events.isEmpty());
        // The file name ends in "-y" and does not contain this id, so it must have come from the
        // header line.
        const auto session = m_index->session("019e9625-802f-7e91-840a-cfe88d14117a", kNow).valueOr(std::nullopt);
        QVERIFY(session);
        QCOMPARE(session->sourcePath, std::optional<QString>(path));
        // The earlier call read nothing and does not count as the first read. The one that does
        // contains the conversation, so there is nothing to report.
        QVERIFY(m_reports.isEmpty());
    }

    // A rollout states its working folder in its header and in each turn's
    // context, not on the lines between: every event of the session carries
    // the folder stated last, also when the reply comes in a later read, and
    // when an ingestor begun afresh (a restart) reads on from the offset.
    void anEventCarriesTheFolderItsSessionStatedLast_data()
    {
        QTest::addColumn<QString>("turnFolder");
        QTest::addColumn<bool>("afresh");
        const QString header = QStringLiteral("/tmp/agent-history-real-agent/codex/workspace");
        QTest::newRow("read on") << header << false;
        QTest::newRow("read on afresh") << header << true;
        QTest::newRow("a turn in another folder") << QStringLiteral("/home/me/elsewhere") << false;
        QTest::newRow("a turn in another folder, read on afresh") << QStringLiteral("/home/me/elsewhere") << true;
    }
    void anEventCarriesTheFolderItsSessionStatedLast()
    {
        QFETCH(QString, turnFolder);
        QFETCH(bool, afresh);
        QList<QByteArray> recorded = recordedRollout();
        QCOMPARE(recorded.size(), 11);
        // Changes the folder in the turn's context alone, while the header keeps the recorded one.
        // In the rows that use the header's folder the line stays as it was.
        recorded[4].replace("/tmp/agent-history-real-agent/codex/workspace", turnFolder.toUtf8());
        const QString configDir = m_dir.filePath("codex");
        const QString path = configDir + "/sessions/2026/06/05/rollout-2026-06-05T04-58-20-z.jsonl";
        QByteArray first;
        // Stops after the user's message: both lines that state a folder belong to the first read,
        // and the reply is left for the second.
        for (int index = 0; index <= 6; ++index)
            first += recorded.at(index) + '\n';
        writeFile(path, first);
        auto ingestor = codexIngestor(configDir);
        QVERIFY(ingestor->ingest(path).ok());
        // A new ingestor did not see the first seven lines, so the folder has to be found again
        // from what is stored. Going back to the header would give the wrong one in the last row.
        if (afresh)
            ingestor = codexIngestor(configDir);

        // Drops the events of the first read, so the checks below concern just the four lines that
        // state no folder themselves.
        m_events.clear();
        QByteArray rest;
        for (int index = 7; index < recorded.size(); ++index)
            rest += recorded.at(index) + '\n';
        appendFile(path, rest);
        QVERIFY(ingestor->ingest(path).ok());
        // The reply, the assistant's message, the usage and the turn's end.
        QCOMPARE(m_events.size(), 4);
        QCOMPARE(m_events.first().role, std::optional<QString>("assistant"));
        for (const ParsedEvent& event : std::as_const(m_events))
            QCOMPARE(event.cwd, std::optional(turnFolder));
    }

    void latestUsageReadsOnlyTheTail()
    {
        const QString path = m_project + "/s1.jsonl";
        auto ingestor = claudeIngestor();
        // The lines are arranged so that no single one holds the answer: the first usage is
        // outdated, the newest model comes without usage, the newest usage comes without a model,
        // and the last line is a side chain.
        QByteArray lines;
        lines += "{\"type\":\"user\",\"sessionId\":\"s1\",\"message\":{\"role\":\"user\",\"content\":\"caf\xC3\xA9\"}}\n";
        lines += R"({"type":"assistant","sessionId":"s1","timestamp":"2026-12-14T09:00:00Z","message":{"role":"assistant","model":"claude-old","usage":{"input_tokens":1}}})"
                 "\n";
        lines += R"({"type":"assistant","sessionId":"s1","timestamp":"2026-12-14T09:00:01Z","message":{"role":"assistant","model":"claude-new"}})"
                 "\n";
        lines += R"({"type":"assistant","sessionId":"s1","timestamp":"2026-12-14T09:00:02Z","message":{"role":"assistant","usage":{"input_tokens":5,"output_tokens":7}}})"
                 "\n";
        lines += R"({"type":"assistant","sessionId":"s1","isSidechain":true,"timestamp":"2026-12-14T09:00:03Z","message":{"role":"assistant","model":"side","usage":{"input_tokens":99}}})"
                 "\n";
        writeFile(path, lines);

        const auto latest = ingestor->latestUsageEvent(path, 524288);
        QVERIFY(latest);
        QCOMPARE(latest->sessionId, std::optional<QString>("s1"));
        // The model is taken from the line before the one with the usage. The side chain's model
        // and its 99 tokens are ignored although they come last.
        QCOMPARE(latest->model, std::optional<QString>("claude-new"));
        QCOMPARE(latest->usage, std::optional<TokenUsage>(TokenUsage{5, 7, 0, 0}));
        QCOMPARE(latest->timestamp, QDateTime::fromString("2026-12-14T09:00:02Z", Qt::ISODate));
        // The result is a summary for the usage display and carries neither text nor type nor
        // role, so it cannot pass for a message.
        QVERIFY(latest->textContent.isEmpty() && !latest->type && !latest->role);

        // A tail that begins inside a multi-byte character still reads.
        const qsizetype insideCharacter = lines.indexOf("\xC3\xA9") + 1;
        // The tail starts at the second byte of the two-byte character. That cuts the first line,
        // which holds no usage, so the answer must equal the one from the whole file.
        QCOMPARE(ingestor->latestUsageEvent(path, quint64(lines.size() - insideCharacter)), latest);

        // Only side-chain events in the tail: none.
        const qsizetype sideChainTail = lines.size() - lines.indexOf("{\"type\":\"assistant\",\"sessionId\":\"s1\",\"isSidechain\"");
        // This tail begins exactly at the side-chain line. The earlier usage lies outside it and
        // must not be looked for, so there is no result.
        QCOMPARE(ingestor->latestUsageEvent(path, quint64(sideChainTail)), std::nullopt);
        QCOMPARE(ingestor->latestUsageEvent(m_project + "/missing.jsonl", 100), std::nullopt);
        // Nothing was written.
        QCOMPARE(m_index->offset(path).valueOr(1), quint64(0));
    }
};

// No GUI is needed, but the announcements are Qt signals and the spies need the Qt core. The moc
// file is included last because the test class is defined in this source file.
QTEST_GUILESS_MAIN(SessionIngestorTest)
#include "tst_SessionIngestor.moc"
