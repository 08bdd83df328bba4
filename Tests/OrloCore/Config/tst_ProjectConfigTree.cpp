/*
 * Runs the tree reader against real files in a temporary folder. The outline rows give a list of
 * entries, which build creates on disk; ProjectConfigTree::read then scans the project, and
 * describe flattens the result to indented lines compared with the expected ones. A separate test
 * covers preview, which returns a file's bytes or nothing. Both tests meet at the same size limit
 * of 524288 bytes, but they treat links and special files differently: the outline may mark an
 * entry as previewable that preview later refuses.
 */
#include "OrloCore/Config/ProjectConfigTree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace orlo;

namespace {

// Builds entries below root from lines: "d <path>" a folder, "f <path> <size>"
// a file of that many bytes, "l <path> <target>" a symbolic link, "p <path>" a FIFO.
void build(const QString& root, const QStringList& entries)
{
    // Entries are made in list order and split at single spaces, so a path here can't contain a
    // space. The QVERIFY and QCOMPARE checks in this helper leave only the helper when they fail;
    // the calling test records the failure and runs on.
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        const QString path = root + QLatin1Char('/') + parts.at(1);
        // Parent folders are made first, so "f docs/a2.md 1" needs no "d docs" before it.
        QDir().mkpath(QFileInfo(path).path());
        if (parts.at(0) == QLatin1String("d")) {
            QDir().mkpath(path);
        } else if (parts.at(0) == QLatin1String("f")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(parts.value(2, QStringLiteral("0")).toLongLong(), 'x'));
        } else if (parts.at(0) == QLatin1String("l")) {
            // The target text is stored as given, so a relative target resolves from the link's
            // own folder, and a target that doesn't exist is accepted.
            QVERIFY(QFile::link(parts.at(2), path));
        } else if (parts.at(0) == QLatin1String("p")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
    }
}

// One line per node, indented by depth: "name [size]" for a file with "*"
// when previewable, "name/" for a folder. Paths are checked to lie below
// the section.
void describe(const QList<ConfigNode>& nodes, const QString& parent, int depth, QStringList& lines)
{
    for (const ConfigNode& node : nodes) {
        const QString indent(depth * 2, QLatin1Char(' '));
        if (node.isDirectory) {
            lines.append(indent + node.name + QLatin1Char('/'));
            QCOMPARE(node.byteCount, 0);
            QVERIFY(!node.isPreviewable);
        } else {
            lines.append(indent + node.name + QStringLiteral(" [") + QString::number(node.byteCount) + QLatin1Char(']')
                         + (node.isPreviewable ? QStringLiteral("*") : QString()));
            QVERIFY(node.children.isEmpty());
        }
        // The brief is listed under a fixed label while its path points elsewhere, such as
        // brief/CLAUDE.md, so parent plus name doesn't give its path.
        if (node.name != ProjectConfigTree::workstreamBriefName)
            QCOMPARE(node.path, parent + QLatin1Char('/') + node.name);
        describe(node.children, node.path, depth + 1, lines);
    }
}

QStringList describe(const ProjectConfig& config)
{
    QStringList lines;
    for (const ConfigSection& section : config.sections) {
        lines.append(QStringLiteral("# ") + section.title);
        // Nodes start at depth 1, which puts them two spaces in, below the "# " line of their
        // section.
        describe(section.nodes, section.path, 1, lines);
    }
    return lines;
}

} // namespace

class ProjectConfigTreeTest : public QObject {
    Q_OBJECT

private slots:
    void outline_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("hasBrief");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing to show") << QStringList{"f README.md 3", "d src"} << false << QStringList{};
        // A brief that was asked for keeps its row when its file is absent, with size 0 and still
        // previewable.
        QTest::newRow("only a missing brief")
            << QStringList{} << true << QStringList{"# Instructions", "  Workstream brief [0]*"};
        // Code-point order puts "CLAUDE.local.md" before "CLAUDE.md" because "l" comes before "m".
        // CLAUDE.md is a link and shows the 10 bytes of AGENTS.md, not the length of its target
        // text.
        QTest::newRow("instruction files in code-point order, a link sized by its target, then the brief")
            << QStringList{"f AGENTS.md 10", "l CLAUDE.md AGENTS.md", "f CLAUDE.local.md 2", "f brief/CLAUDE.md 7"} << true
            << QStringList{"# Instructions", "  AGENTS.md [10]*", "  CLAUDE.local.md [2]*", "  CLAUDE.md [10]*",
                           "  Workstream brief [7]*"};
        QTest::newRow("the preview limit is inclusive; folders never preview")
            << QStringList{"f CLAUDE.md 524288", "f AGENTS.md 524289", "f docs/big.md 524289", "f docs/edge.md 524288",
                           "d docs/empty"}
            << false
            << QStringList{"# Instructions", "  AGENTS.md [524289]", "  CLAUDE.md [524288]*", "# docs", "  empty/",
                           "  big.md [524289]", "  edge.md [524288]*"};
        // Digit runs compare as numbers, so a2 comes before a10, where plain text order would
        // reverse them.
        QTest::newRow("folders first, then case-insensitive with digit runs by value")
            << QStringList{"f docs/b.md 1", "f docs/a10.md 1", "f docs/a2.md 1", "d docs/A", "d docs/z"} << false
            << QStringList{"# docs", "  A/", "  z/", "  a2.md [1]*", "  a10.md [1]*", "  b.md [1]*"};
        QTest::newRow("hidden and excluded names at every depth")
            << QStringList{"d .claude/worktrees/x", "d .claude/.cache", "f .claude/.hidden.md 1", "d .claude/a/.git",
                           "d .claude/a/.build", "d docs/node_modules/pkg", "f docs/guide.md 4", "f .claude/a/keep.md 1"}
            << false << QStringList{"# .claude", "  a/", "    keep.md [1]*", "# docs", "  guide.md [4]*"};
        // Folder 4 is the fourth level and is still listed, but as if empty, since 5.md would be
        // the fifth. The file 4.md beside it is on the fourth level and stays.
        QTest::newRow("four levels below a section, the fifth left out")
            << QStringList{"f .claude/1/2/3/4/5.md 1", "f .claude/1/2/3/4.md 1"} << false
            << QStringList{"# .claude", "  1/", "    2/", "      3/", "        4/", "        4.md [1]*"};
        // Unlike the instruction files above, links inside a section aren't followed: the size is
        // the length of the target text, 7 for "missing", 4 for "real" and 9 for "/dev/zero". The
        // link to a folder is therefore listed as a file and not descended into.
        QTest::newRow("a .claude file gives no section; links inside are files of their own size")
            << QStringList{"f .claude 5", "d docs/real", "l docs/to-folder real", "l docs/to-zero /dev/zero",
                           "l docs/dangling missing", "p docs/pipe"}
            << false
            << QStringList{"# docs", "  real/", "  dangling [7]*", "  pipe [0]*", "  to-folder [4]*",
                           "  to-zero [9]*"};
    }

    void outline()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, hasBrief);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/project");
        QDir().mkpath(root);
        build(root, entries);
        const std::optional<QString> brief = hasBrief ? std::optional(root + QStringLiteral("/brief/CLAUDE.md")) : std::nullopt;

        // The trailing slash is deliberate: projectPath must come back without it, or paths built
        // from it would hold a double slash.
        const ProjectConfig config = ProjectConfigTree::read(root + QStringLiteral("/"), brief);
        QCOMPARE(config.projectPath, root);
        QCOMPARE(describe(config), expected);
        // A brief guarantees an Instructions section that comes first, with the brief as its last
        // node, so first() and last() have something to return.
        if (hasBrief)
            QCOMPARE(config.sections.first().nodes.last().path, *brief);
    }

    void previewReadsOnlyRegularFilesUpToTheLimit()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        build(root, {"f small.md 5", "f edge.md 524288", "f big.md 524289", "l to-small small.md", "l to-zero /dev/zero",
                     "l to-big big.md", "d folder", "p pipe"});
        QCOMPARE(ProjectConfigTree::preview(root + "/small.md"), std::optional(QByteArray(5, 'x')));
        // Here links are followed, so the result is the target's content and the limit applies to
        // the target's size.
        QCOMPARE(ProjectConfigTree::preview(root + "/to-small"), std::optional(QByteArray(5, 'x')));
        QCOMPARE(ProjectConfigTree::preview(root + "/edge.md")->size(), 524288);
        // Both big.md and the link to it are one byte over the limit. The pipe has no writer, so a
        // plain blocking open would hang the test instead of failing it, and /dev/zero would never
        // reach an end. The name is passed as the message to show which entry failed.
        for (const char* refused : {"big.md", "to-zero", "to-big", "folder", "pipe", "missing"})
            QVERIFY2(!ProjectConfigTree::preview(root + "/" + refused), refused);
    }
};

QTEST_GUILESS_MAIN(ProjectConfigTreeTest)
#include "tst_ProjectConfigTree.moc"
