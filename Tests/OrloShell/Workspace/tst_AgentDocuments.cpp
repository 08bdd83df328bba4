/*
 * Checks the texts and files that agents are given about their project: the project context, the
 * list of Next items, and the whiteboard file with the choice of cards for it. The text tests pass
 * plain values, or a reader function in place of the disk, and compare the whole result, so a
 * changed space or line break fails them. The whiteboard file tests write into a temporary folder
 * and then look at what is on disk. Nearly all of the scoping turns on whether a project is
 * top-level or a workstream, which shares its parent's repository path.
 */
#include "Support/TestSupport.h"
#include "OrloShell/Workspace/NextListDocument.h"
#include "OrloShell/Workspace/ProjectContextDocument.h"
#include "OrloShell/Workspace/WhiteboardFile.h"
#include "OrloShell/Workspace/WhiteboardScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using orlo::test::writeFile;
using orlo::test::readFile;

using namespace orlo;

// Lets optional values be columns of a test table. It has to stand outside any namespace and
// before the first use of these types in a table.
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The fields the documents read of the intent store's records.
struct Item {
    // The document code accepts this local type and reads its members by name, so a renamed member
    // here no longer compiles.
    QString id;
    QString text;
    std::optional<QString> repoPath;
    std::optional<QString> runPanelId;
    std::optional<QString> title;
    std::optional<QString> workstreamId;
};

struct Card {
    // Only used by the test to tell which cards were chosen. The repository and workstream below
    // are what set the cards apart.
    QString name;
    QString repoPath;
    std::optional<QString> workstreamId;
};

const QString notInRepository = "The brief is not part of the repository: never commit it or copy it there.";

// A project with a parent id is treated as a workstream of that parent, and one without as
// top-level.
Project project(const QString& id, const QString& name, const QString& path, std::optional<QString> parent = std::nullopt)
{
    Project p{.id = id, .name = name, .path = path};
    p.parentProjectId = parent;
    return p;
}

} // namespace

// The slots ending in _data fill the table for the slot of the same name, which runs once for each
// row.
class AgentDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void projectContext_data();
    void projectContext();
    void projectContextOfTopLevelProjects();
    void scopingNextItems();
    void nextList();
    void nextListBlocks_data();
    void nextListBlocks();
    void whiteboardWrites();
    void whiteboardRefusesLinks_data();
    void whiteboardRefusesLinks();
    void whiteboardScope();
};

void AgentDocumentsTest::projectContext_data()
{
    QTest::addColumn<std::optional<QByteArray>>("brief");
    QTest::addColumn<QString>("tail");

    // 256 * 1024 bytes, the largest brief that is returned in full. One byte more and only its
    // path is named.
    const QByteArray limit(262144, 'b');
    const QString named = "\n\nIts private brief is at /b/W/CLAUDE.md; it is too large to return here.\n\n" + notInRepository;
    QTest::newRow("no file") << std::optional<QByteArray>() << "\n\nIt has no brief yet.";
    QTest::newRow("blank") << std::optional<QByteArray>("\n \t\n") << "\n\nIt has no brief yet.";
    // 0xc3 announces a second byte, but 0x28 can't be one, so this is not valid UTF-8. Such a
    // brief is treated like a missing one.
    QTest::newRow("small, not UTF-8") << std::optional<QByteArray>("\xc3\x28") << "\n\nIt has no brief yet.";
    QTest::newRow("exactly the limit") << std::optional<QByteArray>(limit) << "\n\n" + QString(limit) + "\n\n" + notInRepository;
    QTest::newRow("one byte more") << std::optional<QByteArray>(limit + "b") << named;
    // Invalid as well, but reported as too large: the size decides before the content does.
    QTest::newRow("300 KB, not UTF-8") << std::optional<QByteArray>(QByteArray(300 * 1024, '\xff')) << named;
    // The text is passed on as it is. Its own line breaks add to the two on each side, which makes
    // three.
    QTest::newRow("untrimmed") << std::optional<QByteArray>("\n# Goal\n") << "\n\n\n# Goal\n\n\n" + notInRepository;
}

void AgentDocumentsTest::projectContext()
{
    QFETCH(std::optional<QByteArray>, brief);
    QFETCH(QString, tail);
    const QString head = "You are working in the workstream \u201CAuth\u201D of the project \u201CApp\u201D. It shares this "
                         "repository with that project and its other workstreams; the repository's own instructions still apply.";
    // Answers for one path only, so a brief looked up anywhere else would show as missing.
    const BriefReader read = [&](const QString& path) {
        return path == "/b/W/CLAUDE.md" ? brief : std::nullopt;
    };
    const Project parent = project("P", "App", "/code/app");
    const Project workstream = project("W", "Auth", "/code/app", QString("P"));
    QCOMPARE(ProjectContextDocument::render(workstream, parent, QString("/b/W/CLAUDE.md"), read), head + tail);
    QCOMPARE(ProjectContextDocument::render(workstream, parent, std::nullopt, read), head + "\n\nIt has no brief yet.");
}

void AgentDocumentsTest::projectContextOfTopLevelProjects()
{
    bool read = false;
    const BriefReader reader = [&](const QString&) {
        // Records that the reader was called. For a top-level project it must not be, even when a
        // brief path is given for a workstream without its parent.
        read = true;
        return std::optional<QByteArray>("brief");
    };
    const QString expected = "You are working in the project \u201CApp\u201D. Orlo holds no extra instructions for it; the "
                             "repository's own instructions apply.";
    QCOMPARE(ProjectContextDocument::render(project("P", "App", "/code/app"), std::nullopt, std::nullopt, reader), expected);
    // A workstream whose parent is missing gets the same text.
    QCOMPARE(ProjectContextDocument::render(project("W", "App", "/code/app", QString("gone")), std::nullopt,
                                            QString("/b/W/CLAUDE.md"), reader),
             expected);
    QVERIFY(!read);
}

void AgentDocumentsTest::scopingNextItems()
{
    // The items differ in repository and workstream. A top-level project gets those with its path
    // and no workstream, in their old order; a workstream gets those with its own id, which leaves
    // out the parent's and its siblings' items.
    const QList<Item> items{
        {"1", "top", QString("/code/app"), {}, {}, {}},
        {"2", "workstream", QString("/code/app"), {}, {}, QString("W")},
        {"3", "other workstream", QString("/code/app"), {}, {}, QString("V")},
        {"4", "no repository", std::nullopt, {}, {}, {}},
        {"5", "other repository", QString("/code/lib"), {}, {}, {}},
        {"6", "top again", QString("/code/app"), {}, {}, {}},
    };
    const auto ids = [](const QList<Item>& list) {
        QStringList result;
        for (const Item& item : list)
            result.append(item.id);
        return result;
    };
    QCOMPARE(ids(NextListDocument::scoped(items, project("P", "App", "/code/app"))), (QStringList{"1", "6"}));
    QCOMPARE(ids(NextListDocument::scoped(items, project("W", "Auth", "/code/app", QString("P")))), QStringList{"2"});
}

void AgentDocumentsTest::nextList()
{
    QCOMPARE(NextListDocument::render(QList<Item>{}, QString("A")), QString("No open Next items in this project."));
    QCOMPARE(NextListDocument::render(QList<Item>{{"ID-1", "Fix it", {}, {}, {}, {}}}, std::nullopt),
             QString("1 open Next item in this project. Quote its id back to next_remove.\n\nID-1\n  Fix it"));
    // The first item has no title, so its first line becomes the headline and the rest the note.
    // The second has one, so its whole text moves into the note. Only the first runs in the panel
    // that asks.
    const QList<Item> two{{"ID-1", "# One\nbody", {}, QString("A"), {}, {}}, {"ID-2", "Two", {}, {}, QString("Title"), {}}};
    QCOMPARE(NextListDocument::render(two, QString("A")),
             QString("2 open Next items in this project. Quote an id back to next_remove.\n\n"
                     "ID-1\n  One\n  body\n  running in this panel\n\n"
                     "ID-2\n  Title\n  Two"));
}

void AgentDocumentsTest::nextListBlocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<std::optional<QString>>("runPanelId");
    QTest::addColumn<std::optional<QString>>("caller");
    QTest::addColumn<QString>("expected");

    const std::optional<QString> none;
    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QString("word%1\n").arg(i, 2, 10, QChar('0'));
    // 60 words of 6 letters, one space apart: the first 280 characters end with
    // the space after word 39, so the note keeps 40 words.
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words.append(QString("word%1").arg(i, 2, 10, QChar('0')));

    QTest::newRow("single line, no note") << "Just one line" << none << none << none << "ID\n  Just one line";
    // Empty lines at the start are skipped, the heading marks and outer spaces go, and in the note
    // each run of spaces, tabs and line breaks becomes one space.
    QTest::newRow("heading and body")
        << "\n## Ship the fix  \nfirst line\n\n  second\tline" << none << none << none << "ID\n  Ship the fix\n  first line second line";
    QTest::newRow("title with long text")
        << longText << std::optional<QString>(" Clean up ") << none << none << "ID\n  Clean up\n  " + words.join(' ') + "…";
    // A note that only repeats the headline is left out.
    QTest::newRow("note equal to headline") << "Same" << std::optional<QString>("Same") << none << none << "ID\n  Same";
    QTest::newRow("running here") << "Task" << none << std::optional<QString>("A") << std::optional<QString>("A")
                                  << "ID\n  Task\n  running in this panel";
    QTest::newRow("running elsewhere") << "Task" << none << std::optional<QString>("A") << std::optional<QString>("B")
                                       << "ID\n  Task\n  running in another panel";
    // With no known caller the item can't be said to run here, so it counts as another panel.
    QTest::newRow("running, no caller") << "Task" << none << std::optional<QString>("A") << none << "ID\n  Task\n  running in another panel";
    // The NUL is added as a QChar because a string literal would end there. It comes out as a
    // space.
    QTest::newRow("NUL in body") << QString("Head\na") + QChar(0) + "b" << none << none << none << "ID\n  Head\n  a b";
}

void AgentDocumentsTest::nextListBlocks()
{
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, title);
    QFETCH(std::optional<QString>, runPanelId);
    QFETCH(std::optional<QString>, caller);
    QFETCH(QString, expected);
    QCOMPARE(NextListDocument::block("ID", text, title, runPanelId, caller), expected);
}

void AgentDocumentsTest::whiteboardWrites()
{
    QTemporaryDir dir;
    const QString cwd = dir.path();
    writeFile(cwd + "/.gitignore", "build/\n");

    QCOMPARE(WhiteboardFile::relativePath(), QString(".claude/orlo/STATE.md"));
    QVERIFY(WhiteboardFile::write("# First", cwd));
    // A second write replaces the file as a whole and keeps nothing of the first.
    QVERIFY(WhiteboardFile::write("# Second ✓", cwd));
    QCOMPARE(readFile(cwd + "/.claude/orlo/STATE.md"), QString("# Second ✓").toUtf8());
    // The pattern matches everything in the folder, this file included, so git lists none of it
    // and the repository's own ignore file needs no change.
    QCOMPARE(readFile(cwd + "/.claude/orlo/.gitignore"), QByteArray("*\n"));
    QCOMPARE(readFile(cwd + "/.gitignore"), QByteArray("build/\n")); // the repository's own is untouched
    // The listing asks for hidden files too, so a leftover temporary file would show up here as
    // well as the ignore file.
    QCOMPARE(QDir(cwd + "/.claude/orlo").entryList(QDir::Files | QDir::Hidden), (QStringList{".gitignore", "STATE.md"}));

    // A .gitignore of other content is kept as it is.
    writeFile(cwd + "/.claude/orlo/.gitignore", "STATE.md\n");
    QVERIFY(WhiteboardFile::write("# Third", cwd));
    QCOMPARE(readFile(cwd + "/.claude/orlo/.gitignore"), QByteArray("STATE.md\n"));

    // The working directory itself must exist. A write below a missing one fails.
    const Status missing = WhiteboardFile::write("x", cwd + "/no-such-folder");
    QVERIFY(!missing);
}

// Each step of the path is tried as a link, with and without a target. The dangling ones need rows
// of their own, because an existence check follows the link and says that nothing is there.
void AgentDocumentsTest::whiteboardRefusesLinks_data()
{
    QTest::addColumn<QString>("link"); // relative to the working directory
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<bool>("dangling");

    QTest::newRow(".claude to a folder") << ".claude" << true << false;
    QTest::newRow(".claude dangling") << ".claude" << true << true;
    QTest::newRow("orlo to a folder") << ".claude/orlo" << true << false;
    QTest::newRow(".gitignore to a file") << ".claude/orlo/.gitignore" << false << false;
    QTest::newRow(".gitignore dangling") << ".claude/orlo/.gitignore" << false << true;
    QTest::newRow("STATE.md to a file") << ".claude/orlo/STATE.md" << false << false;
    QTest::newRow("STATE.md dangling") << ".claude/orlo/STATE.md" << false << true;
}

void AgentDocumentsTest::whiteboardRefusesLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, toFolder);
    QFETCH(bool, dangling);

    QTemporaryDir dir;
    const QString cwd = dir.filePath("repo");
    const QString outside = dir.filePath("outside");
    QVERIFY(QDir().mkpath(cwd));
    QVERIFY(QDir().mkpath(outside));
    const QString target = outside + (toFolder ? "/folder" : "/file");
    if (!dangling) {
        if (toFolder)
            QVERIFY(QDir().mkpath(target));
        else
            writeFile(target, "precious\n");
    }
    // Makes the real folders above the link, so that the link is the only unusual part of the
    // path. For ".claude" that is just the working directory.
    QVERIFY(QDir().mkpath(QFileInfo(cwd + "/" + link).path()));
    QVERIFY(QFile::link(target, cwd + "/" + link));

    const Status status = WhiteboardFile::write("# Board", cwd);
    QVERIFY(!status);
    QVERIFY2(status.reason().contains("symbolic link"), qPrintable(status.reason()));

    // Nothing reached the link's target, and the link is still there.
    QVERIFY(QFileInfo(cwd + "/" + link).isSymLink());
    if (dangling) {
        // Writing through a dangling link would create its target, so the target must still be
        // missing.
        QVERIFY(!QFileInfo::exists(target));
    } else if (toFolder) {
        QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    } else {
        QCOMPARE(readFile(target), QByteArray("precious\n"));
    }
    // A refused .gitignore stops the write before STATE.md.
    if (link.endsWith(".gitignore"))
        QVERIFY(!QFileInfo::exists(cwd + "/.claude/orlo/STATE.md"));
    // No temporary file is left behind.
    if (QFileInfo(cwd + "/.claude/orlo").isDir() && !QFileInfo(cwd + "/.claude/orlo").isSymLink() &&
        !QFileInfo(cwd + "/.claude").isSymLink()) {
        for (const QString& name : QDir(cwd + "/.claude/orlo").entryList(QDir::Files | QDir::Hidden | QDir::System))
            QVERIFY2(!name.endsWith(".tmp"), qPrintable(name));
    }
}

void AgentDocumentsTest::whiteboardScope()
{
    Project top = project("P", "App", "/code/app");
    // Panels go into the projects before the projects go into the space, and that into the
    // workspace: each step copies, so a later change would not arrive.
    top.panels = {Panel{.id = "p1", .kind = PanelKind::agent}};
    Project workstream = project("W", "Auth", "/code/app", QString("P"));
    workstream.panels = {Panel{.id = "w1", .kind = PanelKind::agent}};
    Space space{.id = "S", .name = "s", .icon = "i"};
    space.projects = {top, workstream};
    Workspace workspace;
    workspace.spaces = {space};

    const QList<Card> cards{
        {"app", "/code/app", {}},
        {"auth", "/code/app", QString("W")},
        {"lib", "/code/lib", {}},
        {"other-ws", "/code/app", QString("V")},
        {"app2", "/code/app", {}},
    };
    const auto names = [](const QList<Card>& list) {
        QStringList result;
        for (const Card& card : list)
            result.append(card.name);
        return result;
    };
    // The panel's project decides. One in the top-level project sees the cards of its repository
    // without a workstream, and one in a workstream sees those with its id. An unknown panel has
    // no repository to match, so it gets all cards without a workstream, "lib" included.
    QCOMPARE(names(WhiteboardScope::cards(cards, "p1", workspace)), (QStringList{"app", "app2"}));
    QCOMPARE(names(WhiteboardScope::cards(cards, "w1", workspace)), QStringList{"auth"});
    QCOMPARE(names(WhiteboardScope::cards(cards, "nowhere", workspace)), (QStringList{"app", "lib", "app2"}));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(AgentDocumentsTest)
#include "tst_AgentDocuments.moc"
