/*
 * Checks how the Claude and Codex folders are derived from an environment, a home path and a
 * workspace's identities, and how a small JSON marker carries panel ids over a relaunch.
 * Environment and home are passed as arguments, so only the Codex case and the marker's life cycle
 * need real folders, which they build in temporary directories. A marker is written to a file,
 * taken from it once, and its ids are then matched to the panels of a workspace.
 */
#include "Support/TestSupport.h"
#include "OrloShell/Workspace/PendingRestoreMarker.h"
#include "OrloShell/Workspace/WorkspaceRoots.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using orlo::test::writeFile;

using namespace orlo;

namespace {

Workspace withIdentities(const QList<Identity>& identities)
{
    Workspace workspace;
    workspace.identities = identities;
    return workspace;
}

} // namespace

class WorkspaceRootsAndRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void homeDirectories();
    void projectRoots();
    void codexDirectories();
    void markerFormat();
    void markerLifeCycle();
    void markerNamesOnlyExistingAgentPanels();
    void restoreLogLines();
};

void WorkspaceRootsAndRestoreTest::homeDirectories()
{
    QCOMPARE(WorkspaceRoots::homeClaudeConfigDir({}, "/home/u"), QString("/home/u/.claude"));
    // An empty variable counts as unset, so the default under the home folder is used instead of
    // an empty path.
    QCOMPARE(WorkspaceRoots::homeClaudeConfigDir({{"ORLO_HOME_CONFIG_DIR", ""}}, "/home/u"), QString("/home/u/.claude"));
    // The value is used as it stands: the trailing space is part of the folder's name and must not
    // be trimmed.
    QCOMPARE(WorkspaceRoots::homeClaudeConfigDir({{"ORLO_HOME_CONFIG_DIR", "/x/c "}}, "/home/u"), QString("/x/c "));
    // Each tool has its own variable, so moving the Claude folder leaves the Codex one where it
    // was.
    QCOMPARE(WorkspaceRoots::homeCodexConfigDir({{"ORLO_HOME_CONFIG_DIR", "/x/c"}}, "/home/u"), QString("/home/u/.codex"));
    QCOMPARE(WorkspaceRoots::homeCodexConfigDir({{"ORLO_HOME_CODEX_DIR", "/x/k"}}, "/home/u"), QString("/x/k"));
}

void WorkspaceRootsAndRestoreTest::projectRoots()
{
    QCOMPARE(WorkspaceRoots::projectRoots(Workspace::empty(), "/home/u/.claude"), QStringList{"/home/u/.claude/projects"});
    // Five identities add only two roots: Dup repeats Zed's folder, Home copy repeats the home
    // folder and No dir has none. Zed stands before Alpha here but after it in the result, so the
    // roots behind the home one do not follow identity order.
    const Workspace workspace = withIdentities({
        {"Z", "Zed", QString("/ids/zed/claude-code")},
        {"A", "Alpha", QString("/ids/alpha/claude-code")},
        {"D", "Dup", QString("/ids/zed/claude-code")},
        {"H", "Home copy", QString("/home/u/.claude")},
        {"N", "No dir", std::nullopt},
    });
    QCOMPARE(WorkspaceRoots::projectRoots(workspace, "/home/u/.claude"),
             (QStringList{"/home/u/.claude/projects", "/ids/alpha/claude-code/projects", "/ids/zed/claude-code/projects"}));
}

void WorkspaceRootsAndRestoreTest::codexDirectories()
{
    QTemporaryDir dir;
    const QString root = dir.filePath("identities");
    QVERIFY(QDir().mkpath(root + "/work/codex/sessions"));
    QVERIFY(QDir().mkpath(root + "/side/codex")); // no sessions folder
    QVERIFY(QDir().mkpath(dir.filePath("elsewhere/codex/sessions")));
    const QString home = dir.filePath("home/.codex"); // has no sessions folder, still kept

    const Workspace workspace = withIdentities({
        {"W", "Work", root + "/work/claude-code"},
        {"S", "Side", root + "/side/claude-code"},
        {"E", "Elsewhere", dir.filePath("elsewhere/claude-code")},
        {"W2", "Work again", root + "/work/claude-code"},
        {"N", "None", std::nullopt},
    });
    // An identity's Codex folder is the sibling of its claude-code folder. Side drops out for lack
    // of sessions, Elsewhere because it lies outside the root, and the second Work as a duplicate.
    // The home folder comes first and is not checked.
    const QStringList expected{home, root + "/work/codex"};
    QCOMPARE(WorkspaceRoots::codexConfigDirs(workspace, home, root), expected);
    QCOMPARE(WorkspaceRoots::codexConfigDirs(workspace, home, root + "/"), expected);

    // The prefix test is on text: a sibling folder whose name only starts like
    // the root does not count.
    const Workspace sibling = withIdentities({{"X", "X", root + "-old/x/claude-code"}});
    // The last argument replaces the folder check and says yes to any path, so only the prefix
    // test can drop the sibling. With the real check the case would pass merely because the folder
    // does not exist.
    QCOMPARE(WorkspaceRoots::codexConfigDirs(sibling, home, root, [](const QString&) { return true; }), QStringList{home});
}

void WorkspaceRootsAndRestoreTest::markerFormat()
{
    const PendingRestoreMarker marker{{"A", "B/C"}};
    const QByteArray data = marker.encode();
    QVERIFY(!data.contains('\n'));
    QCOMPARE(PendingRestoreMarker::decode(data).value(), marker);
    // An empty list is a valid marker and unknown keys are ignored, but a missing panelIds key or
    // an id that is not text gives no marker at all, not a partial one.
    QCOMPARE(PendingRestoreMarker::decode("{\"panelIds\":[],\"extra\":1}").value(), PendingRestoreMarker{});
    QVERIFY(!PendingRestoreMarker::decode("{\"ids\":[\"A\"]}"));
    QVERIFY(!PendingRestoreMarker::decode("{\"panelIds\":[1]}"));
    QVERIFY(!PendingRestoreMarker::decode("not json"));
    QCOMPARE(PendingRestoreMarker::defaultPath("/s/Orlo/workspace.json"), QString("/s/Orlo/pending-restore.json"));
}

void WorkspaceRootsAndRestoreTest::markerLifeCycle()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("support/pending-restore.json");
    // The support folder does not exist yet, so write has to create it.
    PendingRestoreMarker::write({"A", "B"}, path);
    QVERIFY(QFile::exists(path));

    // A marker is used once: taking it deletes the file.
    QCOMPARE(PendingRestoreMarker::take(path), (PendingRestoreMarker{{"A", "B"}}));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(PendingRestoreMarker::take(path), std::nullopt);

    // Quitting with nothing alive deletes an old marker.
    PendingRestoreMarker::write({"A"}, path);
    PendingRestoreMarker::write({}, path);
    QVERIFY(!QFile::exists(path));

    // A file that is not JSON is deleted and gives nothing.
    writeFile(path, "{broken");
    QCOMPARE(PendingRestoreMarker::take(path), std::nullopt);
    QVERIFY(!QFile::exists(path));
}

void WorkspaceRootsAndRestoreTest::markerNamesOnlyExistingAgentPanels()
{
    Project project{.id = "P", .name = "p", .path = "/p"};
    project.panels = {
        Panel{.id = "shell", .kind = PanelKind::shell},
        Panel{.id = "agent1", .kind = PanelKind::agent},
        Panel{.id = "web", .kind = PanelKind::browser},
        Panel{.id = "agent2", .kind = PanelKind::agent},
    };
    Space space{.id = "S", .name = "s", .icon = "i"};
    space.projects = {project};
    Workspace workspace;
    workspace.spaces = {space};

    const PendingRestoreMarker marker{{"shell", "deleted", "agent2", "web", "agent1"}};
    // Only ids of agent panels that exist are left, in the marker's order: agent2 comes before
    // agent1 although the project lists them the other way round.
    QCOMPARE(marker.panelsToWake(workspace), (QStringList{"agent2", "agent1"}));
}

void WorkspaceRootsAndRestoreTest::restoreLogLines()
{
    // The first number is how many panels the marker named, the second how many were woken. Only a
    // total failure is logged: 3 named and 1 woken gives no line, nor does a marker that named
    // none.
    QCOMPARE(PendingRestoreMarker::failureLogLine(0, 0), std::nullopt);
    QCOMPARE(PendingRestoreMarker::failureLogLine(3, 0),
             QString("Orlo: found a restore-alive marker naming 3 panel(s), but none could be woken"));
    QCOMPARE(PendingRestoreMarker::failureLogLine(3, 1), std::nullopt);
    QCOMPARE(PendingRestoreMarker::restoredLogLine(0), std::nullopt);
    QCOMPARE(PendingRestoreMarker::restoredLogLine(2), QString("Orlo: restored 2 previously-live panel(s) after an update relaunch"));
}

// Runs without a GUI application, so no display is needed. The moc include has to follow because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(WorkspaceRootsAndRestoreTest)
#include "tst_WorkspaceRootsAndRestore.moc"
