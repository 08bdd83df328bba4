/*
 * Checks the static helpers that lead up to opening a workstream, by passing them small hand-built
 * projects, spaces and workspaces. The offer, label and sheet cases work on values in memory,
 * while the brief case runs against a real temporary folder. A project counts as a workstream here
 * when its parent id is set, and most expectations turn on that or on exact path equality. No
 * state is shared between the cases, so they can run in any order.
 */
#include "OrloShell/Workspace/WorkstreamCreation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

// Leaving out the parent gives a top-level project; passing an id, even one that names no project,
// gives a workstream.
Project project(const QString& id, const QString& name, const QString& path, std::optional<QString> parent = {})
{
    Project p;
    p.id = id;
    p.name = name;
    p.path = path;
    p.parentProjectId = parent;
    return p;
}

} // namespace

// Offering a workstream for a folder already in a space, its labels, the
// sheet's texts and the brief file made before it is opened.
class WorkstreamCreationTest : public QObject {
    Q_OBJECT

private slots:
    void offers()
    {
        Space space;
        // The workstream comes first and has the same path as its parent, so a search that took
        // the first path match would return "w". The expected "api" shows that entries with a
        // parent are passed over.
        space.projects = {project("w", "api: parser", "/src/api", QString("api")), project("api", "api", "/src/api"),
                          project("web", "web", "/src/web/")};
        QCOMPARE(WorkstreamCreation::offer("/src/api", space)->id, QString("api"));
        QVERIFY(!WorkstreamCreation::offer("/src/api/", space)); // compared exactly
        // The mirror case of the one above: here the stored path has the trailing slash and the
        // asked one has not.
        QVERIFY(!WorkstreamCreation::offer("/src/web", space));
        // A folder held only by a workstream gives no offer, as there is no top-level project to
        // put the new one under.
        Space onlyWorkstream;
        onlyWorkstream.projects = {project("w", "api: parser", "/src/api", QString("api"))};
        QVERIFY(!WorkstreamCreation::offer("/src/api", onlyWorkstream));
    }

    void parentLabels()
    {
        const Project api = project("api", "api", "/src/api");
        const Project workstream = project("w", "parser", "/src/api", QString("api"));
        const Project orphan = project("o", "old", "/src/api", QString("gone"));
        QCOMPARE(WorkstreamCreation::parentLabel(workstream, {api, workstream}), std::optional<QString>("in api"));
        QCOMPARE(WorkstreamCreation::parentLabel(orphan, {api, orphan}), std::nullopt);
        QCOMPARE(WorkstreamCreation::parentLabel(api, {api}), std::nullopt);
        // The parent sits in another space than its workstream, so the overload taking a workspace
        // has to search across spaces.
        Space first, second;
        first.projects = {workstream};
        second.projects = {api};
        Workspace workspace;
        workspace.spaces = {first, second};
        QCOMPARE(WorkstreamCreation::parentLabel(workstream, workspace), std::optional<QString>("in api"));
    }

    void sheetTexts()
    {
        const auto fromFolder = WorkstreamCreation::sheetCopy("api", true);
        QCOMPARE(fromFolder.title, QString("api is already in this Space"));
        const auto fromMenu = WorkstreamCreation::sheetCopy("api", false);
        QCOMPARE(fromMenu.title, QString("New Workstream"));
        QCOMPARE(fromMenu.lead, QString("A separate card on api's folder, for one long-running piece of work."));
        // The flag changes the title, but the notes are the same whichever way the sheet is
        // opened.
        QCOMPARE(fromFolder.notes, fromMenu.notes);
        QCOMPARE(fromMenu.notes.first(), QString("Its own Next list, memory and history. api and other workstreams don't see them."));
    }

    // The brief file is made once, in folders made for it, and never
    // truncated; an id that is not one plain folder name gives no path.
    void briefFile()
    {
        QTemporaryDir root;
        const std::optional<QString> path = WorkstreamCreation::briefFilePath("ws-1", root.path() + "/workstreams");
        QCOMPARE(path, std::optional(root.path() + "/workstreams/ws-1/CLAUDE.md"));
        QVERIFY(WorkstreamCreation::ensureBriefFile(*path));
        QVERIFY(QFile::exists(*path));
        // Content is put in by hand because an empty file could not show whether the second
        // ensureBriefFile call truncated it.
        QFile file(*path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        QVERIFY(WorkstreamCreation::ensureBriefFile(*path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));

        for (const QString& id : {QString(""), QString("."), QString(".."), QString("../../etc"), QString("a/b")})
            QVERIFY2(!WorkstreamCreation::briefFilePath(id, root.path()), qPrintable(id));

        // A regular file stands where a folder is needed, so the folders cannot be made and the
        // call has to report failure.
        QFile blocker(root.path() + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!WorkstreamCreation::ensureBriefFile(root.path() + "/file/inside/CLAUDE.md"));
    }
};

QTEST_GUILESS_MAIN(WorkstreamCreationTest)
#include "tst_WorkstreamCreation.moc"
