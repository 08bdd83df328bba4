/*
 * Checks the pure functions that turn a project's configuration tree into a displayable outline.
 * Paths, names and trees are literals or built in memory, so no file on disk is touched. The path
 * tests concern prefix matching and path cleaning. The last test builds a small nested tree by
 * hand and passes it to rows, topLevelFolders and find, comparing the visible rows for different
 * sets of expanded folder paths.
 */
#include "OrloCore/Config/ProjectConfigOutline.h"

#include <QtTest>

using namespace orlo;

class ProjectConfigOutlineTest : public QObject {
    Q_OBJECT

private slots:
    void homeAbbreviated_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << "/home/al/code/x" << "/home/al" << "~/code/x";
        QTest::newRow("the home itself") << "/home/al" << "/home/al" << "~";
        // The match has to end at a path separator: a bare prefix test would turn this path into
        // "~ice/x".
        QTest::newRow("a sibling with the same start") << "/home/alice/x" << "/home/al" << "/home/alice/x";
        QTest::newRow("home with a trailing slash") << "/home/al/x" << "/home/al/" << "~/x";
        QTest::newRow("home in the middle stays") << "/srv/home/al/x" << "/home/al" << "/srv/home/al/x";
        // With "/" as home every absolute path would be below it, so the path comes back
        // unchanged.
        QTest::newRow("root as home") << "/x" << "/" << "/x";
    }

    void homeAbbreviated()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, expected);
        QCOMPARE(ProjectConfigOutline::homeAbbreviated(path, home), expected);
    }

    void iconsAndMarkdown()
    {
        // The suffix is matched without regard to case, and names without a known suffix fall back
        // to "doc". "notes.txt" shares the text icon but is not Markdown, so the two answers are
        // independent.
        const QList<std::tuple<QString, QString, bool>> cases = {
            {"README.MD", "doc.text", true},     {"notes.txt", "doc.text", false}, {"guide.markdown", "doc.text", true},
            {"config.TOML", "curlybraces", false}, {"a.yml", "curlybraces", false}, {"settings.json", "curlybraces", false},
            {"Workstream brief", "doc", false},  {"Makefile", "doc", false},      {"archive.tar.gz", "doc", false},
        };
        for (const auto& [name, icon, markdown] : cases) {
            QCOMPARE(ProjectConfigOutline::icon(name), icon);
            QCOMPARE(ProjectConfigOutline::isMarkdown(name), markdown);
        }
    }

    void noteSelections()
    {
        const QString project = "/p/app";
        QVERIFY(ProjectConfigOutline::isNoteSelection("/p/app/docs/notes/a.md", project));
        QVERIFY(ProjectConfigOutline::isNoteSelection("/p/app/./docs/notes/sub/../b.md", project));
        QVERIFY(!ProjectConfigOutline::isNoteSelection("/p/app/docs/notes", project));
        // The path is judged after ".." is resolved: this one becomes /p/app/docs/guide.md,
        // outside the notes folder despite its start.
        QVERIFY(!ProjectConfigOutline::isNoteSelection("/p/app/docs/notes/../guide.md", project));
        QVERIFY(!ProjectConfigOutline::isNoteSelection("/p/app/docs/notes-old/a.md", project));
    }

    void rowsFollowExpansionAndFindSearchesEveryLevel()
    {
        // The name is the last path segment, so "/p/.claude/a/y.md" gives "y.md".
        const auto file = [](const QString& path) { return ConfigNode{path.section('/', -1), path, false, 1, true, {}}; };
        const ConfigNode deep{"deep", "/p/.claude/a/deep", true, 0, false, {file("/p/.claude/a/deep/x.md")}};
        const ConfigNode a{"a", "/p/.claude/a", true, 0, false, {deep, file("/p/.claude/a/y.md")}};
        const ConfigSection section{".claude", "/p/.claude", {a, file("/p/.claude/z.md")}};
        const ProjectConfig config{"/p", {section}};

        // Flattens rows to "depth name", so one list comparison covers order, nesting and
        // visibility.
        const auto paths = [](const QList<ProjectConfigOutline::Row>& rows) {
            QStringList out;
            for (const auto& row : rows)
                out.append(QString::number(row.depth) + " " + row.node.name);
            return out;
        };
        QCOMPARE(paths(ProjectConfigOutline::rows(section.nodes, {})), (QStringList{"0 a", "0 z.md"}));
        QCOMPARE(paths(ProjectConfigOutline::rows(section.nodes, {"/p/.claude/a"})),
                 (QStringList{"0 a", "1 deep", "1 y.md", "0 z.md"}));
        // A nested folder open under a closed one stays hidden.
        QCOMPARE(paths(ProjectConfigOutline::rows(section.nodes, {"/p/.claude/a/deep"})), (QStringList{"0 a", "0 z.md"}));
        QCOMPARE(ProjectConfigOutline::topLevelFolders(config), QStringList{"/p/.claude/a"});
        // find takes no expansion set, so it reaches a file three levels down whose folders are
        // closed.
        QCOMPARE(ProjectConfigOutline::find("/p/.claude/a/deep/x.md", config)->name, QStringLiteral("x.md"));
        QVERIFY(!ProjectConfigOutline::find("/p/.claude/missing", config));
    }
};

QTEST_GUILESS_MAIN(ProjectConfigOutlineTest)
#include "tst_ProjectConfigOutline.moc"
