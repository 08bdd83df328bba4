/*
 * Runs a CodexIngestionHub over copied rollout files and checks what reaches the SessionIndex and
 * the event handler. init() gives each test a new index and a new home path. A typical test makes
 * a hub for directories below that home, copies a fixture into a sessions folder and calls ingest,
 * backfill or seedLatestUsage itself, so the file must be in place before that call. EventLog
 * shows what was handed on, and m_index shows what was stored.
 */
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/CodexIngestionHub.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace orlo;

namespace {

const QString kRollout = QStringLiteral(
    "transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/"
    "rollout-2026-02-23T20-34-25-019c8bfe-ec25-79e0-97d7-bda6a9c575ff.jsonl");
const QString kRolloutSession = QStringLiteral("019c8bfe-ec25-79e0-97d7-bda6a9c575ff");
const QString kExecRollout =
    QStringLiteral("transcripts/codex/kvsankar__agent-history/tests/fixtures/real_sessions/codex/session-01.jsonl");

// A failing QVERIFY returns from this helper alone: the failure is recorded, but the calling test
// carries on.
void copyFixture(const QString& fixture, const QString& target)
{
    QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    // QFile::copy does not overwrite, so an earlier target has to go first. The result is ignored
    // because usually there is none.
    QFile::remove(target);
    QVERIFY(QFile::copy(test::fixturePath(fixture), target));
}

// The session ids of the events a hub hands on, from any thread.
class EventLog {
public:
    // The handler keeps a pointer to this log, so the log must outlive the hub. The tests declare
    // it before the hub, which means it is destroyed after it.
    SessionIngestor::EventHandler handler()
    {
        return [this](const ParsedEvent& event) {
            QMutexLocker locker(&m_mutex);
            // An event without a session id is logged as an empty string, so size() still counts
            // it.
            m_sessions.append(event.sessionId.value_or(QString()));
        };
    }
    int size()
    {
        QMutexLocker locker(&m_mutex);
        return int(m_sessions.size());
    }

private:
    QMutex m_mutex;
    QStringList m_sessions;
};

} // namespace

class CodexIngestionHubTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::shared_ptr<SessionIndex> m_index;
    QString m_home;

private slots:
    void init()
    {
        // Qt Test calls init() before each test and each data row, while m_dir lasts for the whole
        // run. The number keeps one round's index and files out of the next.
        static int round = 0;
        ++round;
        auto opened = SessionIndex::open(m_dir.filePath(QStringLiteral("index-%1.sqlite3").arg(round)));
        QVERIFY(opened.ok());
        m_index = *opened;
        m_home = m_dir.filePath(QStringLiteral("home-%1").arg(round));
    }
    // By now the test's local hub has been destroyed, so the index is let go after its user.
    void cleanup() { m_index.reset(); }

    void routesToTheInnermostDirectory_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("expectedConfig"); // empty: ignored
        QTest::newRow("below the inner directory") << "codex/inner/sessions/2026/02/23/r.jsonl" << "codex/inner";
        QTest::newRow("elsewhere below the outer") << "codex/sessions/2026/02/23/r.jsonl" << "codex";
        // As plain text this path starts with the outer directory's name, so a prefix check
        // without the separator would wrongly accept it.
        QTest::newRow("sibling sharing the name's start") << "codex-other/sessions/2026/02/23/r.jsonl" << "";
        QTest::newRow("below no directory") << "elsewhere/sessions/r.jsonl" << "";
    }
    void routesToTheInnermostDirectory()
    {
        QFETCH(QString, relative);
        QFETCH(QString, expectedConfig);
        EventLog events;
        CodexIngestionHub hub(m_index, {m_home + "/codex/inner", m_home + "/codex"}, events.handler());
        // The outer root comes first although the inner directory is passed first, so callers
        // can't rely on getting their own order back.
        QCOMPARE(hub.sessionRoots(), QStringList({m_home + "/codex/sessions", m_home + "/codex/inner/sessions"}));
        // The new name ends in x, not in the session id, so finding the session below shows that
        // its id comes from the file's content.
        const QString path = m_home + "/" + relative.replace("/r.jsonl", "/rollout-2026-02-23T20-34-25-x.jsonl");
        copyFixture(kRollout, path);
        hub.ingest(path);

        const auto session = m_index->session(kRolloutSession, QDateTime::currentDateTimeUtc()).valueOr(std::nullopt);
        if (expectedConfig.isEmpty()) {
            QCOMPARE(session, std::nullopt);
            QCOMPARE(events.size(), 0);
            return;
        }
        QVERIFY(session);
        // For the inner row the prefix is codex/inner/sessions/, which a session filed under the
        // outer directory's own sessions folder would not match.
        QVERIFY2(session->projectPath.startsWith(m_home + "/" + expectedConfig + "/sessions/"),
                 qPrintable(session->projectPath));
        QVERIFY(events.size() > 0);
    }

    void aResetReadsNothingTwice()
    {
        EventLog events;
        // The trailing slash must not show up as a double slash in the root checked next.
        CodexIngestionHub hub(m_index, {m_home + "/codex/"}, events.handler());
        QCOMPARE(hub.sessionRoots(), QStringList({m_home + "/codex/sessions"}));
        const QString path = m_home + "/codex/sessions/2026/02/23/rollout-2026-02-23T20-34-25-x.jsonl";
        copyFixture(kRollout, path);
        hub.ingest(path);
        const int first = events.size();
        // This keeps the later comparison meaningful: if nothing had been read, an unchanged count
        // would prove nothing.
        QVERIFY(first > 10);

        // The same directory is given again, now without its slash. What was already read must
        // survive the reset, so neither the ingest nor the backfill may add to the count.
        hub.reset({m_home + "/codex"});
        hub.ingest(path);
        hub.backfill();
        QCOMPARE(events.size(), first);
        hub.reset({});
        QVERIFY(hub.sessionRoots().isEmpty());
        hub.ingest(path); // below no directory now: ignored
    }

    void backfillIngestsEveryRollout()
    {
        EventLog events;
        // The second directory is never created, so backfill must get past one that doesn't exist
        // and still read both rollouts in the first.
        CodexIngestionHub hub(m_index, {m_home + "/a", m_home + "/empty"}, events.handler());
        copyFixture(kRollout, m_home + "/a/sessions/2026/02/23/rollout-2026-02-23T20-34-25-x.jsonl");
        copyFixture(kExecRollout, m_home + "/a/sessions/2026/06/05/rollout-2026-06-05T04-58-20-y.jsonl");
        hub.backfill();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(m_index->session(kRolloutSession, now).valueOr(std::nullopt));
        QVERIFY(m_index->session("019e9625-802f-7e91-840a-cfe88d14117a", now).valueOr(std::nullopt));
    }

    void seedingHandsOutTheLatestUsage()
    {
        // No event handler is passed here; the seeded events arrive through the callback given to
        // seedLatestUsage instead.
        CodexIngestionHub hub(m_index, {m_home + "/a", m_home + "/missing"});
        copyFixture(kRollout, m_home + "/a/sessions/2026/02/23/rollout-2026-02-23T20-34-25-x.jsonl");
        // A rollout whose lines carry no model, usage or window.
        const QString bare = m_home + "/a/sessions/2026/02/24/rollout-2026-02-24T00-00-00-z.jsonl";
        QVERIFY(QDir().mkpath(QFileInfo(bare).absolutePath()));
        {
            QFile source(test::fixturePath(kRollout));
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile target(bare);
            QVERIFY(target.open(QIODevice::WriteOnly));
            target.write(source.readLine()); // the header alone
        }
        QList<ParsedEvent> seeded;
        hub.seedLatestUsage([&seeded](const ParsedEvent& event) { seeded.append(event); });
        // Two rollouts give one event: the header-only file adds nothing, and the full one is
        // reduced to a single event.
        QCOMPARE(seeded.size(), 1);
        QCOMPARE(seeded.first().sessionId, std::optional<QString>(kRolloutSession));
        QVERIFY(seeded.first().usage || seeded.first().contextWindow);
        // Seeding writes nothing.
        QCOMPARE(m_index->session(kRolloutSession, QDateTime::currentDateTimeUtc()).valueOr(std::nullopt),
                 std::nullopt);
    }

    // A rollout whose first read yields events but no conversation is named on
    // standard error, once.
    void aRolloutWithoutConversationIsReportedOnStandardError()
    {
        QFile source(test::fixturePath(kExecRollout));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = source.readAll().split('\n');
        // The header, task_started, turn_context (read as its approval policy),
        // token_count, task_complete.
        QByteArray noConversation;
        // The indexes count from zero and keep the file's order. Five lines give the four events
        // named in the report, as the header is not counted.
        for (int index : {0, 1, 4, 9, 10})
            noConversation += lines.at(index) + '\n';
        const QString path = m_home + "/codex/sessions/2026/06/05/rollout-2026-06-05T04-58-20-y.jsonl";
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        {
            QFile target(path);
            QVERIFY(target.open(QIODevice::WriteOnly));
            QCOMPARE(target.write(noConversation), noConversation.size());
        }
        CodexIngestionHub hub(m_index, {m_home + "/codex"});

        const QString captured = m_dir.filePath("stderr.txt");
        // Anything still buffered must go to the real standard error before the descriptor is
        // switched.
        std::fflush(stderr);
        // This duplicate is the way back to the real standard error. Switching the descriptor
        // itself captures output however it is written, through stdio or directly.
        const int saved = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(saved >= 0 && file >= 0);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
        // No check belongs between here and the restore: a failing QVERIFY would return at once
        // and leave standard error pointing at the file.
        hub.ingest(path);
        hub.backfill(); // read already: no second report
        // Flushing before the restore makes buffered text land in the captured file.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);

        QFile output(captured);
        QVERIFY(output.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(output.readAll());
        // The types are expected in alphabetical order, not in the order of the lines, where
        // task_started comes first.
        const QString expected = QString::fromUtf8(
            "[orlo] Codex rollout parsed 4 events but no conversation turns — this codex-cli version's schema may "
            "be unsupported. Unrecognised types: approval-policy:never, task_complete, task_started, token_count. File: ")
            + path + "\n";
        // The test looks for the line within the text, so other output on standard error does no
        // harm; the count below rules out a repeat.
        QVERIFY2(text.contains(expected), qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("[orlo] Codex rollout parsed")), 1);
    }

    void theReportLine()
    {
        // The line is built from the report alone, so no hub, index or file is needed, and the
        // path here need not exist.
        const UnparseableRolloutReport report{"/home/me/.codex/sessions/r.jsonl", 5, {"task_started", "token_count"}};
        QCOMPARE(CodexIngestionHub::unparseableReportLine(report),
                 QString::fromUtf8("[orlo] Codex rollout parsed 5 events but no conversation turns — this codex-cli "
                                   "version's schema may be unsupported. Unrecognised types: task_started, "
                                   "token_count. File: /home/me/.codex/sessions/r.jsonl\n"));
    }
};

QTEST_GUILESS_MAIN(CodexIngestionHubTest)
#include "tst_CodexIngestionHub.moc"
