/*
 * Checks how recorded sessions become history rows: title, account name, worktree slug, order and
 * status. The test functions share one set of paths and one workspace, which initTestCase fills
 * under a temporary directory and the tests then read without changing. Titles and account names
 * are checked from tables, one call per row. rowsFromARealIndex takes the long way: transcripts
 * are copied into project folders, ingested into an index, read back as session records and early
 * user messages, and handed to ProjectHistory::rows. equalTimesKeepTheirOrder skips the index and
 * builds its records by hand.
 */
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionDisplayTitle.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloShell/History/ProjectHistory.h"
#include "OrloShell/History/SessionIdentityLabel.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

// Sets just the fields the ordering and slug checks depend on; the rest keep their defaults.
SessionRecord record(const QString& id, const QString& projectPath, const QDateTime& lastActivityAt)
{
    SessionRecord r;
    r.id = id;
    r.projectPath = projectPath;
    r.lastActivityAt = lastActivityAt;
    return r;
}

} // namespace

// The temporary directory lives as long as the test object and is deleted with it, so the tests
// must use different folders or file names if they write there.
class ProjectHistoryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_home; // the Claude Code home directory
    QString m_codexHome;
    QString m_identityRoot;
    Workspace m_workspace;

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

private slots:
    // QTest calls this by its name, once, before the first test function, so a test can also be
    // run alone.
    void initTestCase()
    {
        m_home = path("home/.claude");
        m_codexHome = path("home/.codex");
        m_identityRoot = path("home/.orlo/identities");
        // Two identities share one root on purpose: the account label must pick the first of them,
        // and the list of project paths must name their folder once.
        m_workspace.identities = {Identity{"w", "Work", m_identityRoot + "/work/claude-code"},
                                  Identity{"w2", "Work again", m_identityRoot + "/work/claude-code"},
                                  Identity{"p", "Personal", m_identityRoot + "/personal/claude-code"}};
        for (const QString& dir : {m_codexHome + "/sessions", m_identityRoot + "/work/codex/sessions/2026/01/02"})
            QVERIFY(QDir().mkpath(dir));
    }

    // Session ids beginning with "agent-" follow their own title rules; the remaining rows show
    // what happens when no candidate is usable.
    void displayTitles_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<std::optional<QString>>("description");
        QTest::addColumn<QString>("title");
        // What follows "agent-" is cut to six characters, so 1234567890 gives 123456. The
        // candidate is ignored, since a subagent without a description is named after its id.
        QTest::newRow("subagent short name") << "agent-1234567890" << QStringList{"ignored"} << std::optional<QString>()
                                             << "subagent 123456";
        QTest::newRow("subagent two letters") << "agent-ab" << QStringList{} << std::optional<QString>() << "subagent ab";
        // With nothing after the prefix the title still ends in its space; it is not trimmed.
        QTest::newRow("subagent bare") << "agent-" << QStringList{} << std::optional<QString>() << "subagent ";
        // A description replaces the short name and is passed through with its outer spaces
        // intact.
        QTest::newRow("subagent description as given")
            << "agent-1" << QStringList{} << std::optional<QString>("  Find the bug ") << "  Find the bug ";
        // The prefix is matched with regard to case, so this id is treated as an ordinary session
        // and takes its candidate.
        QTest::newRow("capital A is no subagent") << "Agent-123456" << QStringList{"Fix the login"}
                                                  << std::optional<QString>() << "Fix the login";
        QTest::newRow("no candidates") << "s1" << QStringList{} << std::optional<QString>() << "Untitled session";
        // Candidates holding nothing but white space are passed over, which leaves the same
        // fallback as an empty list.
        QTest::newRow("blank candidates") << "s1" << QStringList{"  ", "\n"} << std::optional<QString>()
                                          << "Untitled session";
    }
    void displayTitles()
    {
        QFETCH(QString, sessionId);
        QFETCH(QStringList, candidates);
        QFETCH(std::optional<QString>, description);
        QFETCH(QString, title);
        QCOMPARE(SessionDisplayTitle::make(sessionId, candidates, description), title);
    }

    // An absent name covers both the home account and a folder under none of the known roots.
    void accountLabels_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("home projects") << "home/.claude/projects/-repo" << std::optional<QString>();
        QTest::newRow("home codex") << "home/.codex/sessions/2026/01/02" << std::optional<QString>();
        QTest::newRow("identity claude, first wins") << "home/.orlo/identities/work/claude-code/projects/-repo"
                                                     << std::optional<QString>("Work");
        // The workspace lists a claude-code folder for this identity, yet its codex sessions lie
        // in a sibling folder and must still carry the same name.
        QTest::newRow("identity codex") << "home/.orlo/identities/work/codex/sessions/2026/01/02"
                                        << std::optional<QString>("Work");
        QTest::newRow("other identity") << "home/.orlo/identities/personal/claude-code/projects/-x"
                                        << std::optional<QString>("Personal");
        QTest::newRow("nowhere") << "elsewhere/projects/-repo" << std::optional<QString>();
        QTest::newRow("a sibling that extends a root") << "home/.claude/projects-old/-repo" << std::optional<QString>();
    }
    void accountLabels()
    {
        QFETCH(QString, folder);
        QFETCH(std::optional<QString>, name);
        QCOMPARE(SessionIdentityLabel::name(path(folder), m_workspace, m_home, m_codexHome, m_identityRoot), name);
    }

    // The slashes and the underscore of /src/my_app become hyphens, giving -src-my-app, and the
    // trailing slash adds none. The expected order is home, personal, work, which differs from the
    // order of the identities in the workspace. The shared work root appears once.
    void projectPathsIgnoreATrailingSlash()
    {
        Project project{.path = "/src/my_app/"};
        const QStringList paths = ProjectHistory::projectPaths(project, m_workspace, m_home);
        QCOMPARE(paths, (QStringList{m_home + "/projects/-src-my-app", m_identityRoot + "/personal/claude-code/projects/-src-my-app",
                                     m_identityRoot + "/work/claude-code/projects/-src-my-app"}));
        project.path = "/src/my_app";
        QCOMPARE(ProjectHistory::projectPaths(project, m_workspace, m_home), paths);
    }

    // Recorded Claude Code sessions filed under the home account, an identity
    // and a worktree folder, read back through a real index.
    void rowsFromARealIndex()
    {
        const QString encoded = ProjectPathResolver::encode("/src/app");
        const QString recorded = test::fixturePath("transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/real_projects/");
        // A transcript to copy, relative to the recorded folder, and the project folder that it is
        // filed under.
        struct Placed {
            QString source;
            QString folder;
        };
        // The folder a file is placed in decides which project it belongs to here, whatever its
        // source folder was called. The last one goes to an unrelated project and must not come
        // back from the query.
        const QList<Placed> placed{
            {"-src-experiments-claude_p/256ba646-2c15-437a-98e9-4171aafd030e.jsonl", m_home + "/projects/" + encoded},
            {"-src-experiments-claude_p/94604a7b-062f-4369-bdf0-da948381c3e5.jsonl",
             m_identityRoot + "/work/claude-code/projects/" + encoded},
            {"-Users-dain-workspace-danieldemmel-me-next/5ed31c36-bca8-40fd-8d24-f1a1f0af7901.jsonl",
             m_home + "/projects/" + encoded + "--claude-worktrees-fix-login"},
            {"-Users-dain-workspace-danieldemmel-me-next/3680252d-d4e3-4416-bddd-8f5b5b4fdb7f.jsonl",
             m_home + "/projects/-some-other-project"},
        };
        // An in-memory database keeps this test from leaving an index on disk or finding an older
        // one.
        auto index = *SessionIndex::open(":memory:");
        SessionIngestor ingestor(index, std::make_shared<ClaudeTranscriptReader>());
        for (const Placed& p : placed) {
            QVERIFY(QDir().mkpath(p.folder));
            const QString target = p.folder + "/" + QFileInfo(p.source).fileName();
            // QFile::copy does not overwrite and fails if the target exists, so two entries may
            // not share both a folder and a file name.
            QVERIFY(QFile::copy(recorded + p.source, target));
            QVERIFY(ingestor.ingest(target).ok());
        }
        const Project project{.id = "p", .path = "/src/app"};
        QStringList folders = ProjectHistory::projectPaths(project, m_workspace, m_home);
        // projectPaths gives the main folders of the home account and the identities; the
        // worktree's folder is added by hand so that its session is found too.
        folders << m_home + "/projects/" + encoded + "--claude-worktrees-fix-login";
        const QDateTime now = QDateTime::currentDateTimeUtc();
        ProjectHistory::Inputs inputs;
        inputs.sessions = *index->sessions(folders, now);
        // Four transcripts were ingested, and the one under the other project is left out.
        QCOMPARE(inputs.sessions.size(), 3);
        QStringList ids;
        for (const SessionRecord& s : inputs.sessions)
            ids << s.id;
        inputs.candidates = *index->earliestUserMessages(ids, 5);
        QList<HistoryRow> rows = ProjectHistory::rows(inputs, m_workspace, m_home, m_codexHome, m_identityRoot);
        QCOMPARE(rows.size(), 3);
        // Rows run from newest to oldest; equal times are allowed here and have a test of their
        // own below.
        for (qsizetype i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].lastActivityAt >= rows[i].lastActivityAt);
        QHash<QString, HistoryRow> byFolder;
        for (const SessionRecord& s : inputs.sessions)
            for (const HistoryRow& r : rows)
                if (r.sessionId == s.id)
                    byFolder.insert(QFileInfo(s.projectPath).fileName(), r);
        QCOMPARE(byFolder.value(encoded).accountName, std::nullopt);
        QCOMPARE(byFolder.value(encoded).worktreeSlug, std::nullopt);
        QVERIFY(byFolder.value(encoded).title != "Untitled session");
        // The slug is what follows "--claude-worktrees-" in the folder name.
        QCOMPARE(byFolder.value(encoded + "--claude-worktrees-fix-login").worktreeSlug, std::optional<QString>("fix-login"));
        // Both the worktree folder's session and the identity's are found; the
        // identity's carries its name.
        int work = 0;
        // Each comparison adds 0 or 1, so this counts the rows carrying the Work name.
        for (const HistoryRow& r : rows)
            work += r.accountName == std::optional<QString>("Work");
        QCOMPARE(work, 1);

        // Open sessions are left out; attention wins over liveness.
        inputs.openSessionIds = {rows[0].sessionId};
        // Of the three rows the first is open and drops out. The second is both live and waiting
        // for approval, the third is merely live, so their statuses show which rule comes first.
        inputs.liveSessionIds = {rows[1].sessionId, rows[2].sessionId};
        inputs.attentionKinds = {{rows[1].sessionId, AttentionKind::awaitingApproval}};
        const QList<HistoryRow> again = ProjectHistory::rows(inputs, m_workspace, m_home, m_codexHome, m_identityRoot);
        QCOMPARE(again.size(), 2);
        QCOMPARE(again[0].status, HistoryRowStatus::needsAttention);
        QCOMPARE(again[1].status, HistoryRowStatus::live);
        // The same session stays in the live list; an errored kind has a status of its own and
        // also outranks liveness.
        inputs.attentionKinds = {{rows[1].sessionId, AttentionKind::errored}};
        QCOMPARE(ProjectHistory::rows(inputs, m_workspace, m_home, m_codexHome, m_identityRoot)[0].status,
                 HistoryRowStatus::errored);
    }

    void equalTimesKeepTheirOrder()
    {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(5000);
        ProjectHistory::Inputs inputs;
        // b and a have the same time and come in reverse alphabetical order, while c is one second
        // later. The result c, b, a shows that ties keep the input order and are not broken by id.
        inputs.sessions = {record("b", "/x", t),
                           record("a", "/x", t),
                           record("c", "/x", t.addSecs(1))};
        const QList<HistoryRow> rows = ProjectHistory::rows(inputs, m_workspace, m_home, m_codexHome, m_identityRoot);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].sessionId, QString("c"));
        QCOMPARE(rows[1].sessionId, QString("b"));
        QCOMPARE(rows[2].sessionId, QString("a"));
        QCOMPARE(rows[2].title, QString("Untitled session"));
        QCOMPARE(rows[2].worktreeSlug, std::nullopt);
        // The marker with nothing after it gives an empty slug, which is not the same as the
        // absent slug of a plain folder such as /x.
        inputs.sessions = {record("d", "/x--claude-worktrees-", t)};
        QCOMPARE(ProjectHistory::rows(inputs, m_workspace, m_home, m_codexHome, m_identityRoot)[0].worktreeSlug,
                 std::optional<QString>(""));
    }
};

QTEST_GUILESS_MAIN(ProjectHistoryTest)
#include "tst_ProjectHistory.moc"
