/*
 * Exercises a workstream's life after creation: finding it from a panel, writing and reading its
 * brief, moving panels into it, removing it, and releasing ids left without a project. The text
 * and decision helpers get plain values and injected readers, so their exact wording can be
 * compared without touching the user's home. Writing, deleting and the planted-file cases use
 * temporary folders, because links and special files matter there. The sweep is driven through a
 * set of callbacks that record what it tries to release.
 */
#include "Support/PlantedFile.h"
#include "Support/TestSupport.h"
#include "OrloShell/Workspace/WorkstreamAttribution.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"
#include "OrloShell/Workspace/WorkstreamMoves.h"
#include "OrloShell/Workspace/WorkstreamOrphanSweep.h"
#include "OrloShell/Workspace/WorkstreamRemoval.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using orlo::test::readFile;

using namespace orlo;

// QTest keeps typed cells through Qt's metatype system, so the optionals used as columns below are
// declared to it before addColumn and QFETCH name them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Shared endings of the launch and catch-up texts, kept here so that both are held to the same
// wording.
const QString noBrief = "It has no brief yet.";
const QString notInRepository = "The brief is not part of the repository: never commit it or copy it there.";

// Projects made here all get the path /code/app, so a parent and its workstreams share a folder by
// default. A case that needs another folder sets the path afterwards.
Project project(const QString& id, const QString& name, std::optional<QString> parent = std::nullopt,
                const QStringList& panelIds = {})
{
    Project p{.id = id, .name = name, .path = "/code/app"};
    p.parentProjectId = parent;
    for (const QString& panelId : panelIds)
        p.panels.append(Panel{.id = panelId, .kind = PanelKind::agent});
    return p;
}

QStringList idsOf(const QList<Panel>& panels)
{
    QStringList ids;
    for (const Panel& panel : panels)
        ids.append(panel.id);
    return ids;
}

// Gives a reader that ignores the path it is asked for; cases that care about the path use their
// own lambda and record it.
BriefReader constant(std::optional<QByteArray> data)
{
    return [data](const QString&) { return data; };
}

} // namespace

class WorkstreamsTest : public QObject {
    Q_OBJECT

private slots:
    void attribution();
    void briefDirectory_data();
    void briefDirectory();
    void writeBrief();
    void launchText_data();
    void launchText();
    void briefThatIsNoFile_data();
    void briefThatIsNoFile();
    void refusals();
    void moveTargets();
    void catchUpText();
    void removingAWorkstream();
    void removingAProjectWithWorkstreams();
    void deleteBrief();
    void orphanSweep_data();
    void orphanSweep();
};

// Only a panel held by a project with a parent gives an id. Panel "a", in the top-level project,
// gives the same empty answer as "zz", which is in no project.
void WorkstreamsTest::attribution()
{
    Space space{.id = "S", .name = "s", .icon = "i"};
    space.projects = {project("P", "App", std::nullopt, {"a"}), project("W", "Auth", QString("P"), {"b"})};
    Workspace workspace;
    workspace.spaces = {space};
    QCOMPARE(WorkstreamAttribution::workstreamId("b", workspace), QString("W"));
    QCOMPARE(WorkstreamAttribution::workstreamId("a", workspace), std::nullopt);
    QCOMPARE(WorkstreamAttribution::workstreamId("zz", workspace), std::nullopt);
}

void WorkstreamsTest::briefDirectory_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("root");
    QTest::addColumn<std::optional<QString>>("expected");

    // An empty optional is the expected answer for an id that must not become a folder.
    const std::optional<QString> refused;
    const QString uuid = "5F3C1E0A-8D2B-4C7E-9A61-0B7D2E4F1A93";
    QTest::newRow("uuid") << uuid << "/h/.orlo/workstreams" << std::optional<QString>("/h/.orlo/workstreams/" + uuid);
    // The slash already on the root is not doubled: the result equals that of the row before.
    QTest::newRow("root with trailing slash") << uuid << "/h/.orlo/workstreams/" << std::optional<QString>("/h/.orlo/workstreams/" + uuid);
    QTest::newRow("three dots is a name") << "..." << "/r" << std::optional<QString>("/r/...");
    QTest::newRow("empty") << "" << "/r" << refused;
    QTest::newRow("dot") << "." << "/r" << refused;
    QTest::newRow("dot dot") << ".." << "/r" << refused;
    QTest::newRow("slash") << "a/b" << "/r" << refused;
    QTest::newRow("escape") << "../etc" << "/r" << refused;
    // The NUL is joined on as a QChar, since inside a plain C string literal it would end the text
    // after "a" and the row would test a valid id.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "/r" << refused;
}

void WorkstreamsTest::briefDirectory()
{
    QFETCH(QString, id);
    QFETCH(QString, root);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(WorkstreamRemoval::briefDirectory(id, root), expected);
}

void WorkstreamsTest::writeBrief()
{
    QTemporaryDir dir;
    const QString root = dir.filePath("home/.orlo/workstreams");

    const Status refused = WorkstreamBrief::write("text", "../x", root);
    QCOMPARE(refused.reason(), QString("That workstream's brief cannot be saved: its id is not a valid folder name."));
    // Even the outermost missing folder is absent, which proves the id is checked before any
    // folder is made.
    QVERIFY(!QFileInfo::exists(dir.filePath("home")));

    // The first write also has to make the missing folders above W1. The second text is shorter, 6
    // bytes against 9 in UTF-8, so any remains of the first would show in the comparison.
    QVERIFY(WorkstreamBrief::write("first ✓", "W1", root));
    QVERIFY(WorkstreamBrief::write("second", "W1", root));
    QCOMPARE(WorkstreamBrief::path("W1", root), root + "/W1/CLAUDE.md");
    QCOMPARE(readFile(WorkstreamBrief::path("W1", root)), QByteArray("second"));

    // A folder that is a link leads out of the root: nothing is written through it.
    QVERIFY(QDir().mkpath(dir.filePath("elsewhere")));
    // The link can be made here because the writes above have already created the root.
    QVERIFY(QFile::link(dir.filePath("elsewhere"), root + "/W2"));
    QVERIFY(!WorkstreamBrief::write("x", "W2", root));
    QVERIFY(QDir(dir.filePath("elsewhere")).isEmpty());
}

// Each row gives the bytes the reader returns and the end of the text they lead to: no brief, the
// brief inlined, or only its path.
void WorkstreamsTest::launchText_data()
{
    QTest::addColumn<std::optional<QByteArray>>("brief");
    QTest::addColumn<QString>("tail");

    const QString byPath = "Its private brief is at /b/W/CLAUDE.md; read it before you start. " + notInRepository;
    // The limit counts bytes and includes its own value: 32768 are inlined, while the 32769 of the
    // "one byte more" row are named by path.
    QByteArray exact(32768, 'x');
    QTest::newRow("no file") << std::optional<QByteArray>() << noBrief;
    QTest::newRow("blank") << std::optional<QByteArray>(" \n\t\r\n ") << noBrief;
    // The byte 0xff cannot occur in UTF-8, so the content is treated as no brief instead of being
    // inlined with replacement characters.
    QTest::newRow("not UTF-8") << std::optional<QByteArray>("\xff\xfe brief") << noBrief;
    QTest::newRow("exactly the limit is inlined")
        << std::optional<QByteArray>(exact) << "Its private brief is below. " + notInRepository + "\n\n" + QString(exact);
    QTest::newRow("one byte more is named") << std::optional<QByteArray>(exact + "y") << byPath;
    // Whitespace matters only in deciding whether a brief is blank. The two newlines of the
    // separator and the two that open the brief both stay, which makes four before "# Goal".
    QTest::newRow("kept untrimmed")
        << std::optional<QByteArray>("\n\n# Goal\nShip it.\n\n") << "Its private brief is below. " + notInRepository + "\n\n\n\n# Goal\nShip it.\n\n";
}

void WorkstreamsTest::launchText()
{
    QFETCH(std::optional<QByteArray>, brief);
    QFETCH(QString, tail);
    // Records what the injected reader was asked for, to show that the path given to launchText is
    // the one read.
    QString askedPath;
    const BriefReader read = [&](const QString& path) {
        askedPath = path;
        return brief;
    };
    // The project's name holds "%1" on purpose: filling the text with chained arg() calls could
    // take it for a placeholder and put a later value there. It has to come out unchanged.
    const QString head = "You are working in the workstream \u201CAuth\u201D of the project \u201CApp %1\u201D. It shares this "
                         "repository with that project and its other workstreams; the repository's own instructions still apply. ";
    QCOMPARE(WorkstreamBrief::launchText({"Auth", "App %1", "/b/W/CLAUDE.md"}, read), head + tail);
    QCOMPARE(askedPath, QString("/b/W/CLAUDE.md"));
}

// The brief is read, as a panel moves, only as a regular file: a FIFO planted
// in its place, or a link to /dev/zero, gives "no brief yet" at once, with
// nothing read from it.
void WorkstreamsTest::briefThatIsNoFile_data()
{
    test::addPlantedKinds();
}

void WorkstreamsTest::briefThatIsNoFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = WorkstreamBrief::path("W1", dir.path());
    // The brief's folder must exist before something can be planted at the path inside it.
    QVERIFY(QDir().mkpath(dir.filePath("W1")));
    QVERIFY(test::plant(kind, path));
    QString text;
    // No reader is passed, so this runs the default one against the real path. The text is set
    // inside the callback, so whether the call ended is checked before the text is.
    const bool ended = test::endsByItself(path, [&] { text = WorkstreamBrief::launchText({"Auth", "App", path}); });
    QVERIFY2(ended, "the brief's reader waited on the FIFO or read the device without end");
    QVERIFY2(text.endsWith(noBrief), qPrintable(text));
}

// The two flags point opposite ways: true makes proposalRefusal refuse, as a proposal is still
// open, but makes saveRefusal allow, as the workstream still exists.
void WorkstreamsTest::refusals()
{
    QCOMPARE(WorkstreamBrief::proposalRefusal(false), std::nullopt);
    QCOMPARE(WorkstreamBrief::proposalRefusal(true),
             QString("The user is still deciding on an earlier brief proposal. Wait until they have saved or dismissed it, "
                     "then call project_read_context to see what is current before proposing again."));
    QCOMPARE(WorkstreamBrief::saveRefusal(true), std::nullopt);
    QCOMPARE(WorkstreamBrief::saveRefusal(false), QString("This workstream no longer exists, so its brief was not saved."));
}

void WorkstreamsTest::moveTargets()
{
    Project other = project("O", "Other");
    other.path = "/code/other";
    // Differs from the shared path only by a trailing slash. It is in neither result, so folders
    // are matched as exact strings.
    Project lookalike = project("L", "Lookalike");
    lookalike.path = "/code/app/";
    Space space{.id = "S", .name = "s", .icon = "i"};
    space.projects = {project("P", "App"), other, project("A", "A", QString("P")), lookalike, project("B", "B", QString("P"))};

    const auto ids = [](const QList<Project>& projects) {
        QStringList list;
        for (const Project& p : projects)
            list.append(p.id);
        return list;
    };
    // Index 2 is workstream A, which can move to its parent P or its sibling B but not to itself.
    // Index 0 is P, which leaves A and B. Both lists keep the order of the space.
    QCOMPARE(ids(WorkstreamMoves::targets(space.projects.at(2), space)), (QStringList{"P", "B"}));
    QCOMPARE(ids(WorkstreamMoves::targets(space.projects.at(0), space)), (QStringList{"A", "B"}));
}

void WorkstreamsTest::catchUpText()
{
    const Project parent = project("P", "App");
    const Project workstream = project("W", "Auth", QString("P"));
    // catchUpText takes no root, so the expected path lies under the real home. Nothing is read
    // from there, because the reader is injected.
    const QString path = QDir::homePath() + "/.orlo/workstreams/W/CLAUDE.md";
    QString asked;
    const BriefReader present = [&](const QString& p) {
        asked = p;
        return std::optional<QByteArray>("Brief");
    };

    // The first argument is the project the session now belongs to. Without a parent of its own it
    // is no workstream, so there is nothing to tell the session.
    QCOMPARE(WorkstreamMoves::catchUpText(parent, parent, present), std::nullopt);
    // A workstream whose parent is not known gives no text either, since the message has to name
    // both.
    QCOMPARE(WorkstreamMoves::catchUpText(workstream, std::nullopt, present), std::nullopt);
    QCOMPARE(WorkstreamMoves::catchUpText(workstream, parent, present),
             "This session now belongs to the workstream \u201CAuth\u201D of \u201CApp\u201D. Call project_read_context to read "
             "its private brief before you continue (it is also at " + path + "). " + notInRepository);
    QCOMPARE(asked, path);
    // A brief of whitespace alone counts as none, as in the launch text, and then neither the path
    // nor the tool is mentioned.
    QCOMPARE(WorkstreamMoves::catchUpText(workstream, parent, constant(QByteArray("  \n"))),
             QString("This session now belongs to the workstream \u201CAuth\u201D of \u201CApp\u201D. It has no brief yet."));
}

// The same workstream is removed with and without its parent in the list, since that presence
// alone decides whether its panels are handed over or closed.
void WorkstreamsTest::removingAWorkstream()
{
    const Project parent = project("P", "App", std::nullopt, {"p1"});
    const Project workstream = project("W", "Auth", QString("P"), {"w1", "w2"});

    // Parent present: the work goes back to it and nothing closes.
    const QList<Project> all{parent, workstream};
    QVERIFY(WorkstreamRemoval::returnsToParent(workstream, all));
    // The workstream being removed is not listed here itself; the list is for others that would go
    // along with it.
    QVERIFY(WorkstreamRemoval::workstreamsRemoved(workstream, all).isEmpty());
    QVERIFY(WorkstreamRemoval::panelsClosed(workstream, all).isEmpty());
    QCOMPARE(WorkstreamRemoval::extraMessage(workstream, all),
             QString("Its sessions, Next items, memory and open panels go back to the parent."));
    // The brief can be deleted whether or not the parent is there, because it belongs to the
    // workstream and does not move to the parent.
    QCOMPARE(WorkstreamRemoval::briefOption(workstream, all), QString("Also delete its brief"));
    QCOMPARE(WorkstreamRemoval::briefIds(workstream, all), QStringList{"W"});

    // Parent gone: its panels close and there is no extra message.
    const QList<Project> orphaned{workstream};
    QVERIFY(!WorkstreamRemoval::returnsToParent(workstream, orphaned));
    QCOMPARE(idsOf(WorkstreamRemoval::panelsClosed(workstream, orphaned)), (QStringList{"w1", "w2"}));
    QCOMPARE(WorkstreamRemoval::extraMessage(workstream, orphaned), std::nullopt);
    QCOMPARE(WorkstreamRemoval::briefOption(workstream, orphaned), QString("Also delete its brief"));
}

void WorkstreamsTest::removingAProjectWithWorkstreams()
{
    const Project parent = project("P", "App", std::nullopt, {"p1"});
    // A stands before its parent and X belongs to another one, Q. This checks that children are
    // found by parent id wherever they stand, and that X is left alone.
    const QList<Project> all{project("A", "A", QString("P"), {"a1"}), parent, project("X", "X", QString("Q"), {"x1"}),
                             project("B", "B", QString("P"), {"b1", "b2"})};
    QVERIFY(!WorkstreamRemoval::returnsToParent(parent, all));
    QCOMPARE(WorkstreamRemoval::extraMessage(parent, all), QString("Its workstreams A, B will be removed too. Their history stays."));
    QCOMPARE(WorkstreamRemoval::briefOption(parent, all), QString("Also delete their briefs"));
    QCOMPARE(WorkstreamRemoval::briefIds(parent, all), (QStringList{"A", "B"}));
    // The removed project's own panels come first, then those of its workstreams in list order,
    // although A precedes the parent in the list.
    QCOMPARE(idsOf(WorkstreamRemoval::panelsClosed(parent, all)), (QStringList{"p1", "a1", "b1", "b2"}));

    // Not in the list and without workstreams, so there is nothing to warn about and no brief to
    // offer. Its panels are still found, as they come from the project passed in.
    const Project lone = project("L", "Lone", std::nullopt, {"l1"});
    QCOMPARE(WorkstreamRemoval::extraMessage(lone, all), std::nullopt);
    QCOMPARE(WorkstreamRemoval::briefOption(lone, all), std::nullopt);
    QVERIFY(WorkstreamRemoval::briefIds(lone, all).isEmpty());
    QCOMPARE(idsOf(WorkstreamRemoval::panelsClosed(lone, all)), QStringList{"l1"});
}

void WorkstreamsTest::deleteBrief()
{
    QTemporaryDir dir;
    const QString root = dir.filePath("workstreams");
    QVERIFY(WorkstreamBrief::write("brief", "W", root));
    // A second file beside the brief shows that the whole folder goes, not only CLAUDE.md.
    QFile extra(root + "/W/notes.txt");
    QVERIFY(extra.open(QIODevice::WriteOnly));
    extra.close();

    QVERIFY(WorkstreamRemoval::deleteBrief("W", root));
    QVERIFY(!QFileInfo::exists(root + "/W"));
    QVERIFY(QFileInfo(root).isDir());
    // Deleting a folder that is already gone reports failure, not success.
    QVERIFY(!WorkstreamRemoval::deleteBrief("W", root));
    // Taken as a path, ".." below root/W would be the root itself, which holds the briefs of other
    // workstreams. The id is refused and the root stays.
    QVERIFY(!WorkstreamRemoval::deleteBrief("..", root + "/W"));
    QVERIFY(QFileInfo(root).isDir());

    // A brief folder that is a link: its target's files stay.
    QVERIFY(QDir().mkpath(dir.filePath("precious")));
    QFile keep(dir.filePath("precious/keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QVERIFY(QFile::link(dir.filePath("precious"), root + "/L"));
    // The call has to fail on the link as well as spare the target, so a caller is not told that a
    // brief was deleted.
    QVERIFY(!WorkstreamRemoval::deleteBrief("L", root));
    QVERIFY(QFileInfo::exists(dir.filePath("precious/keep.txt")));
}

// The first row is the one case where the sweep acts. Each other row changes one condition, and
// that alone must stop it. The last column is what run returns, not what it tried to release.
void WorkstreamsTest::orphanSweep_data()
{
    QTest::addColumn<bool>("notice");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("withProjects");
    QTest::addColumn<bool>("listingFails");
    QTest::addColumn<QStringList>("released");

    QTest::newRow("releases orphans") << false << false << true << false << QStringList{"GONE1"};
    QTest::newRow("load notice") << true << false << true << false << QStringList{};
    QTest::newRow("read-only") << false << true << true << false << QStringList{};
    QTest::newRow("no project anywhere") << false << false << false << false << QStringList{};
    QTest::newRow("listing fails") << false << false << true << true << QStringList{};
}

void WorkstreamsTest::orphanSweep()
{
    QFETCH(bool, notice);
    QFETCH(bool, readOnly);
    QFETCH(bool, withProjects);
    QFETCH(bool, listingFails);
    QFETCH(QStringList, released);

    Workspace workspace;
    Space space{.id = "S", .name = "s", .icon = "i"};
    if (withProjects)
        space.projects = {project("P", "App"), project("W", "Auth", QString("P"))};
    // The second space has no projects in any row. With the first one empty too, every id in use
    // would look like an orphan, so the sweep must do nothing.
    workspace.spaces = {space, Space{.id = "S2", .name = "t", .icon = "i"}};

    QStringList releaseCalls;
    WorkstreamOrphanSweep::Services services;
    // The services capture locals by reference, so they see the row's values and must not outlive
    // this function.
    services.loadNotice = [&]() -> std::optional<WorkspaceLoadNotice> {
        if (notice)
            return WorkspaceLoadNotice::corruptFileBackedUp("/s/workspace.json.corrupt-x");
        return std::nullopt;
    };
    services.isReadOnly = [&] { return readOnly; };
    services.workspace = [&] { return workspace; };
    services.workstreamIdsInUse = [&]() -> Result<QSet<QString>> {
        // Without a list of ids there is nothing to compare with the projects, so a failed listing
        // ends the sweep with an empty result.
        if (listingFails)
            return Failure{"database is locked"};
        // "P" is a top-level project: in use, not an orphan.
        return QSet<QString>{"W", "P", "GONE1", "GONE2"};
    };
    // The call is recorded before the outcome is chosen, so a failed release counts as tried.
    // GONE2 fails and is missing from the result, yet GONE1 must be released whichever comes
    // first.
    services.releaseWorkstream = [&](const QString& id) {
        releaseCalls.append(id);
        return id == "GONE2" ? Status::failure("constraint failed") : Status::success();
    };

    const QSet<QString> result = WorkstreamOrphanSweep::run(services);
    QCOMPARE(result, QSet<QString>(released.cbegin(), released.cend()));
    if (!released.isEmpty()) {
        // A QSet has no fixed order, so the calls are sorted before they are compared.
        releaseCalls.sort();
        QCOMPARE(releaseCalls, (QStringList{"GONE1", "GONE2"}));
    } else {
        // An empty result alone could also mean that every release failed, so it is checked that
        // none was tried.
        QVERIFY(releaseCalls.isEmpty());
    }
}

QTEST_GUILESS_MAIN(WorkstreamsTest)
#include "tst_Workstreams.moc"
