/*
 * Checks the title a panel shows, where an agent's executable is found, and which project id a
 * repository path leads to. The title, repository and ownership tests are data-driven: Qt Test
 * first calls the slot ending in _data, then runs its partner once per row, and QFETCH reads the
 * columns by name. The shell lookup writes small scripts into a temporary directory and passes
 * them as the login shell, so the expected paths are known in advance. The test methods share no
 * state.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloShell/Launch/AgentAvailability.h"
#include "OrloShell/Workspace/PanelTitle.h"
#include "OrloShell/Workspace/ProjectRouting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

// addColumn and QFETCH carry values through Qt's meta-type system, so these types are declared to
// it, at global scope as the macro requires.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(PanelKind)
Q_DECLARE_METATYPE(AgentID)

namespace {

// QVERIFY returns from the function it stands in, so this helper has to be void. A failure here is
// recorded, but the calling test carries on.
void writeExecutable(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Closing flushes the script and drops the write handle; Linux refuses to execute a file that
    // is still open for writing.
    file.close();
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// A stand-in login shell: runs its "-c" script with /bin/sh on a search path of
// our own, so the test does not depend on the machine's profile files.
QString fakeShell(const QTemporaryDir& dir, const QByteArray& body = {})
{
    // Without a body the script demands -lc as its first argument, exits with 9 otherwise, and
    // hands the second to /bin/sh. Through exec the caller sees that command's own exit status. A
    // given body replaces this part but keeps the PATH line.
    const QString path = dir.filePath("fake-shell");
    QByteArray script = "#!/bin/sh\n";
    // Of the temporary directory only bin is searched, so a program placed in opt stays unknown to
    // this shell.
    script += "export PATH=\"" + QFile::encodeName(dir.filePath("bin")) + ":/usr/bin:/bin\"\n";
    script += body.isEmpty() ? QByteArray("[ \"$1\" = \"-lc\" ] || exit 9\nexec /bin/sh -c \"$2\"\n") : body;
    writeExecutable(path, script);
    return path;
}

Project project(const QString& id, const QString& path, std::optional<QString> parent = std::nullopt)
{
    Project p{.id = id, .name = id, .path = path};
    p.parentProjectId = parent;
    return p;
}

} // namespace

class PanelTitleAndRoutingTest : public QObject {
    Q_OBJECT

private slots:
    void derive_data();
    void derive();
    void shellLookup();
    void fallbackLocations();
    void idsByPath();
    void projectIdForRepository_data();
    void projectIdForRepository();
    void ownership_data();
    void ownership();
};

void PanelTitleAndRoutingTest::derive_data()
{
    QTest::addColumn<std::optional<QString>>("reported");
    QTest::addColumn<PanelKind>("kind");
    QTest::addColumn<QString>("cwd");
    QTest::addColumn<std::optional<QString>>("url");
    QTest::addColumn<AgentID>("agent");
    QTest::addColumn<QString>("expected");

    const std::optional<QString> none;
    const auto shell = PanelKind::shell;
    const auto claude = AgentID::claudeCode;
    const QString cwd = "/home/u/code/orlo";
    // 26 letters and 3 digits make 29 characters, one more than a title may have. The cut form is
    // 27 characters plus the ellipsis, 28 in all.
    const QString s29 = "abcdefghijklmnopqrstuvwxyz012";

    QTest::newRow("claude panel") << std::optional<QString>("✳ Working") << PanelKind::agent << cwd << none << claude << "claude";
    QTest::newRow("codex panel is titled after codex")
        << std::optional<QString>("claude") << PanelKind::agent << cwd << none << AgentID::codex << "codex";

    // The user@host prefix is dropped first, then a path is reduced to its last part: ~/code/app
    // remains, and from it app.
    QTest::newRow("user@host: ~/path") << std::optional<QString>("me@box: ~/code/app") << shell << cwd << none << claude << "app";
    QTest::newRow("user@host alone") << std::optional<QString>("me@box") << shell << cwd << none << claude << "orlo";
    QTest::newRow("command with file") << std::optional<QString>("vim notes.md") << shell << cwd << none << claude << "vim notes.md";
    QTest::newRow("host prefix and command")
        << std::optional<QString>("me@box: make test") << shell << cwd << none << claude << "make test";
    QTest::newRow("nothing reported, root cwd") << none << shell << "/" << none << claude << "/";
    QTest::newRow("blank reported") << std::optional<QString>(" \n ") << shell << "/srv/data/" << none << claude << "data";
    QTest::newRow("absolute path") << std::optional<QString>("/var/log/") << shell << cwd << none << claude << "log";
    QTest::newRow("tilde alone") << std::optional<QString>("~") << shell << cwd << none << claude << "~";
    // Neither a second @ nor a missing host passes for user@host, so both texts are kept
    // unchanged.
    QTest::newRow("two at signs kept") << std::optional<QString>("a@b@c") << shell << cwd << none << claude << "a@b@c";
    QTest::newRow("trailing at sign kept") << std::optional<QString>("user@") << shell << cwd << none << claude << "user@";
    // Dropping the prefix leaves a lone tab, which is blank, so the last folder of cwd is used.
    QTest::newRow("empty after prefix") << std::optional<QString>("me@box: \t") << shell << cwd << none << claude << "orlo";
    QTest::newRow("29 characters") << std::optional<QString>(s29) << shell << cwd << none << claude << s29.left(27) + "…";
    QTest::newRow("28 characters") << std::optional<QString>(s29.left(28)) << shell << cwd << none << claude << s29.left(28);
    QTest::newRow("long folder shortened") << none << shell << "/x/" + s29 << none << claude << s29.left(27) + "…";

    const auto browser = PanelKind::browser;
    // A plain trim does not treat the zero-width space as whitespace, so it has to be removed
    // separately for Docs to come out.
    QTest::newRow("page title") << std::optional<QString>(" Docs\u200B \n") << browser << cwd << std::optional<QString>("https://a.example/x")
                                << claude << "Docs";
    // Without the format character the title is empty, and a file address has no host to use
    // instead, which leaves New Tab.
    QTest::newRow("format character only, file address")
        << std::optional<QString>("\u200B") << browser << cwd << std::optional<QString>("file:///tmp/a.html") << claude << "New Tab";
    // The host has 38 characters and stays whole: the limit of 28 cuts page titles, as the last
    // row shows, but not hosts.
    QTest::newRow("no title, host kept long")
        << none << browser << cwd << std::optional<QString>("https://a-very-long-host-name.docs.example.org/page") << claude
        << "a-very-long-host-name.docs.example.org";
    QTest::newRow("control characters removed")
        << std::optional<QString>("\u0007Bell\u0000") << browser << cwd << none << claude << "Bell";
    QTest::newRow("no title, no address") << none << browser << cwd << none << claude << "New Tab";
    QTest::newRow("long page title")
        << std::optional<QString>(s29) << browser << cwd << none << claude << s29.left(27) + "…";
}

void PanelTitleAndRoutingTest::derive()
{
    // QFETCH finds a column by the variable's name and checks its type, so both must agree with
    // the addColumn calls.
    QFETCH(std::optional<QString>, reported);
    QFETCH(PanelKind, kind);
    QFETCH(QString, cwd);
    QFETCH(std::optional<QString>, url);
    QFETCH(AgentID, agent);
    QFETCH(QString, expected);
    QCOMPARE(PanelTitle::derive(reported, kind, cwd, url, agent), expected);
}

void PanelTitleAndRoutingTest::shellLookup()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("bin"));
    QVERIFY(QDir(dir.path()).mkdir("opt"));
    // Both folders hold the same file name, so the returned path tells which source answered: bin
    // through the shell, opt through the fallback list.
    writeExecutable(dir.filePath("bin/fake-agent"), "#!/bin/sh\n");
    writeExecutable(dir.filePath("opt/fake-agent"), "#!/bin/sh\n");
    const QString shell = fakeShell(dir);

    AgentDescriptor agent = AgentRegistry::claudeCode();
    agent.binaryName = "fake-agent";
    agent.fallbackInstallPaths = {dir.filePath("opt/fake-agent")};

    // The shell's answer wins over an existing fallback path.
    QCOMPARE(AgentAvailability::shellLocation("fake-agent", shell), dir.filePath("bin/fake-agent"));
    QCOMPARE(AgentAvailability::locate(agent, shell), dir.filePath("bin/fake-agent"));

    // The shell does not know it: the fallback.
    agent.binaryName = "not-installed-anywhere";
    QCOMPARE(AgentAvailability::shellLocation(agent.binaryName, shell), std::nullopt);
    // The fallback entries are full paths, used as they stand even though binaryName no longer
    // matches the file.
    QCOMPARE(AgentAvailability::locate(agent, shell), dir.filePath("opt/fake-agent"));

    // The command is one shell word, never shell syntax.
    QCOMPARE(AgentAvailability::shellLocation("fake-agent; echo injected", shell), std::nullopt);
    // Run as shell code, the substitution would yield fake-agent and find the script in bin; no
    // result shows the text was taken literally.
    QCOMPARE(AgentAvailability::shellLocation("$(echo fake-agent)", shell), std::nullopt);

    // A shell that cannot start, and one that prints but fails.
    QCOMPARE(AgentAvailability::shellLocation("fake-agent", dir.filePath("no-such-shell")), std::nullopt);
    // Prints a plausible path but exits with 1: the exit status decides, and the output is
    // dropped.
    const QString failing = dir.filePath("failing-shell");
    writeExecutable(failing, "#!/bin/sh\necho /usr/bin/fake\nexit 1\n");
    QCOMPARE(AgentAvailability::shellLocation("fake-agent", failing), std::nullopt);
    const QString silent = dir.filePath("silent-shell");
    writeExecutable(silent, "#!/bin/sh\necho '   '\n");
    QCOMPARE(AgentAvailability::shellLocation("fake-agent", silent), std::nullopt);
    // Only whitespace at the two ends is trimmed; the newline between the two paths stays in the
    // result.
    const QString chatty = dir.filePath("chatty-shell");
    writeExecutable(chatty, "#!/bin/sh\nprintf '\\n  /a/one\\n/b/two\\n\\n'\n");
    QCOMPARE(AgentAvailability::shellLocation("fake-agent", chatty), QString("/a/one\n/b/two"));
}

void PanelTitleAndRoutingTest::fallbackLocations()
{
    QTemporaryDir dir;
    // Directories normally carry the execute bit too, so a check of that bit alone would accept
    // this entry.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    writeExecutable(dir.filePath("second"), "#!/bin/sh\n");
    writeExecutable(dir.filePath("third"), "#!/bin/sh\n");

    AgentDescriptor agent = AgentRegistry::codex();
    agent.fallbackInstallPaths = {dir.filePath("missing"), dir.filePath("folder"), dir.filePath("plain"),
                                  dir.filePath("second"), dir.filePath("third")};
    // The list is tried in order: missing does not exist, folder is a directory and plain is not
    // executable, so second is returned before third is considered.
    QCOMPARE(AgentAvailability::fallbackLocation(agent), dir.filePath("second"));
    agent.fallbackInstallPaths = {dir.filePath("missing"), dir.filePath("plain")};
    QCOMPARE(AgentAvailability::fallbackLocation(agent), std::nullopt);
}

void PanelTitleAndRoutingTest::idsByPath()
{
    Space first{.id = "S1", .name = "one", .icon = "i"};
    // P1 and P1b share a path, and W1 has a parent. The first top-level project on a path wins and
    // workstreams are left out, hence no entry for /r/b below.
    first.projects = {project("P1", "/r/a"), project("W1", "/r/b", QString("P1")), project("P1b", "/r/a")};
    Space second{.id = "S2", .name = "two", .icon = "i"};
    second.projects = {project("P2", "/r/a"), project("P3", "/r/c")};
    const QList<Space> spaces{first, second};

    QCOMPARE(ProjectRouting::idsByPath(spaces, std::nullopt),
             (QHash<QString, QString>{{"/r/a", "P1"}, {"/r/c", "P3"}}));
    // The active space goes before list order, so /r/a now gives P2; without one, P1 came first.
    QCOMPARE(ProjectRouting::idsByPath(spaces, QString("S2")),
             (QHash<QString, QString>{{"/r/a", "P2"}, {"/r/c", "P3"}}));
    QCOMPARE(ProjectRouting::idsByPath(spaces, QString("gone")), ProjectRouting::idsByPath(spaces, std::nullopt));
}

void PanelTitleAndRoutingTest::projectIdForRepository_data()
{
    QTest::addColumn<QString>("repoPath");
    QTest::addColumn<std::optional<QString>>("workstreamId");
    QTest::addColumn<std::optional<QString>>("expected");

    const std::optional<QString> none;
    QTest::newRow("top-level") << "/r/a" << none << std::optional<QString>("P1");
    QTest::newRow("workstream on its path") << "/r/a" << std::optional<QString>("W1") << std::optional<QString>("W1");
    QTest::newRow("workstream on another path") << "/r/c" << std::optional<QString>("W1") << std::optional<QString>("P3");
    // P3 has no parent, so it does not count as a workstream and the path decides.
    QTest::newRow("top-level id as workstream") << "/r/a" << std::optional<QString>("P3") << std::optional<QString>("P1");
    QTest::newRow("unknown path") << "/r/z" << std::optional<QString>("W1") << none;
    // Paths are compared as text, without normalizing the slash at the end.
    QTest::newRow("trailing slash differs") << "/r/a/" << none << none;
}

void PanelTitleAndRoutingTest::projectIdForRepository()
{
    QFETCH(QString, repoPath);
    QFETCH(std::optional<QString>, workstreamId);
    QFETCH(std::optional<QString>, expected);
    Space space{.id = "S1", .name = "one", .icon = "i"};
    space.projects = {project("P1", "/r/a"), project("W1", "/r/a", QString("P1")), project("P3", "/r/c")};
    QCOMPARE(ProjectRouting::projectId(repoPath, workstreamId, {space}, std::nullopt), expected);
}

void PanelTitleAndRoutingTest::ownership_data()
{
    QTest::addColumn<bool>("workstream");
    QTest::addColumn<std::optional<QString>>("repoPath");
    QTest::addColumn<std::optional<QString>>("workstreamId");
    QTest::addColumn<bool>("owns");

    const std::optional<QString> none;
    const std::optional<QString> path("/r/a");
    QTest::newRow("top-level, same path, no workstream") << false << path << none << true;
    QTest::newRow("top-level, none path") << false << none << none << false;
    QTest::newRow("top-level, other path") << false << std::optional<QString>("/r/b") << none << false;
    QTest::newRow("top-level, some workstream") << false << path << std::optional<QString>("W") << false;
    QTest::newRow("workstream, its id") << true << path << std::optional<QString>("W") << true;
    // A matching path is not enough for a workstream; its own id must be given.
    QTest::newRow("workstream, no id") << true << path << none << false;
    QTest::newRow("workstream, other id") << true << path << std::optional<QString>("V") << false;
}

void PanelTitleAndRoutingTest::ownership()
{
    QFETCH(bool, workstream);
    QFETCH(std::optional<QString>, repoPath);
    QFETCH(std::optional<QString>, workstreamId);
    QFETCH(bool, owns);
    const Project p = workstream ? project("W", "/r/a", QString("P")) : project("P", "/r/a");
    QCOMPARE(ProjectScope::owns(p, repoPath, workstreamId), owns);
    QCOMPARE(ProjectScope::workstreamId(p), workstream ? std::optional<QString>("W") : std::nullopt);
}

// Supplies a main with a QCoreApplication and no GUI. The moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(PanelTitleAndRoutingTest)
#include "tst_PanelTitleAndRouting.moc"
