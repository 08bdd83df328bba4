/*
 * Runs ProjectHistory::load against an index on disk to see which sessions a project and its
 * workstream each list, and with what status. Five sessions are stored in the project's folder and
 * one in another. A workspace with a parent project and a workstream on the same path is built
 * around them, and load is called for the parent, for the workstream and without an index. The
 * calls share one inputs object that is altered between them, so their order matters.
 */
#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/History/ProjectHistoryLoad.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

class ProjectHistoryLoadTest : public QObject {
    Q_OBJECT

private slots:
    void workstreamsOpenPanelsAndStatuses()
    {
        QTemporaryDir dir;
        const QString home = dir.filePath("home/.claude");
        auto opened = SessionIndex::open(dir.filePath("index.sqlite3"));
        QVERIFY(opened.ok());
        const std::shared_ptr<SessionIndex> index = *opened;
        const QString folder = home + "/projects/" + ProjectPathResolver::encode("/code/app");
        const QDateTime now = QDateTime::currentDateTime();
        // The ages are seconds before now and fix the expected order, youngest first. The last,
        // 90000 seconds, is 25 hours.
        const QList<std::pair<QString, int>> sessions = {
            {"assigned", 10}, {"open", 20}, {"live", 30}, {"errored", 40}, {"old", 90000}};
        for (const auto& [id, age] : sessions) {
            QVERIFY(index->upsertSession(id, folder, now.addSecs(-age), {}, "/code/app", {}, {}).ok());
            // The session is stored without a title of its own, so this first user message is what
            // the row shows, for example "Task live".
            QVERIFY(index->insertMessage(id, QStringLiteral("user"), "Task " + id, now.addSecs(-age)).ok());
        }
        QVERIFY(index->upsertSession("elsewhere", home + "/projects/-other", now, {}, "/other", {}, {}).ok());

        Project app;
        app.id = "app";
        app.name = "app";
        app.path = "/code/app";
        Panel panel;
        panel.sessionId = "open";
        app.panels = {panel};
        // The workstream has the same path as its parent, so the folder cannot tell their sessions
        // apart; the assignment below does.
        Project stream;
        stream.id = "stream";
        stream.path = "/code/app";
        stream.parentProjectId = "app";
        Space space;
        space.projects = {app, stream};
        Workspace workspace;
        workspace.spaces = {space};

        ProjectHistoryInputs inputs;
        inputs.project = app;
        inputs.workspace = workspace;
        inputs.index = index;
        inputs.sessionWorkstreams = {{"assigned", "stream"}};
        // The errored session is also listed as live, to show that the attention kind wins.
        inputs.liveSessionIds = {"live", "errored"};
        inputs.attentionKinds = {{"errored", AttentionKind::errored}};
        inputs.homeConfigDir = home;
        inputs.codexHomeConfigDir = dir.filePath("home/.codex");
        inputs.identityRoot = dir.filePath("identities");

        // Folds a row into "id title status", so one list comparison covers the selection, the
        // order, the titles and the statuses.
        const auto describe = [](const QList<HistoryRow>& rows) {
            QStringList out;
            for (const HistoryRow& row : rows)
                out.append(row.sessionId + " " + row.title + " " + QString::number(int(row.status)));
            return out;
        };
        const QString live = QString::number(int(HistoryRowStatus::live));
        const QString errored = QString::number(int(HistoryRowStatus::errored));
        const QString completed = QString::number(int(HistoryRowStatus::completed));
        // "assigned" is missing because it belongs to the workstream, "open" because a panel of
        // the project already shows it.
        QCOMPARE(describe(ProjectHistory::load(inputs)),
                 (QStringList{"live Task live " + live, "errored Task errored " + errored, "old Task old " + completed}));

        // The workstream lists its assigned session and none of the parent's others.
        inputs.project = stream;
        QCOMPARE(describe(ProjectHistory::load(inputs)), QStringList{"assigned Task assigned " + completed});

        // Drops the pointer held by the inputs; without an index the history is empty.
        inputs.index.reset();
        QVERIFY(ProjectHistory::load(inputs).isEmpty());
    }
};

QTEST_GUILESS_MAIN(ProjectHistoryLoadTest)
#include "tst_ProjectHistoryLoad.moc"
