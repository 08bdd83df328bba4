/*
 * Checks how the text of a SKILL.md turns into a skill, and which disk paths a scope stands for.
 * Front matter is tested first as plain text through the parser, then through Skill::read on real
 * temporary folders, where the parsed values meet the folder's name and become warnings. Refused
 * files, size limits and linked folders follow. The scope tests compare path strings, and the
 * expected results of the table-driven tests sit in the matching _data slots.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillRoots.h"
#include "Support/TestSupport.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orlo;
using namespace orlo::test;

// Test rows carry these types as table columns, which pass through Qt's metatype system. The
// QList<SkillWarning> column further down relies on the declaration of its element type.
Q_DECLARE_METATYPE(std::optional<SkillFrontmatter>)
Q_DECLARE_METATYPE(SkillWarning)
Q_DECLARE_METATYPE(SkillScopeKind)
Q_DECLARE_METATYPE(AgentID)

namespace {

// Builds the expected result of a parse. An argument left out stays nullopt, which means the key
// was absent or empty, so a row also checks that the parser set nothing else.
std::optional<SkillFrontmatter> front(std::optional<QString> name, std::optional<QString> description = std::nullopt,
                                      std::optional<bool> invokable = std::nullopt, std::optional<QString> shortText = std::nullopt)
{
    return SkillFrontmatter{std::move(name), std::move(description), invokable, std::move(shortText)};
}

} // namespace

// Skill folders: the front matter's grammar, what a folder reads into, and
// what it refuses to read; the scope paths every write is built from.
class SkillFoldersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a text with its exact parse result. The rows fall into three groups: fences,
    // keys and their values, and line ends.
    void frontmatter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<SkillFrontmatter>>("expected");
        // Two different outcomes: none means that no front matter was recognised at all, empty
        // that a block was found but set no values. Skill::read turns them into different
        // warnings, see readingFolders_data.
        const auto none = std::optional<SkillFrontmatter>();
        const auto empty = front(std::nullopt);
        QTest::newRow("fences with spaces around them") << "  ---  \nname: a\n --- \nbody" << front("a");
        // The opening fence has to be the very first line; not even a blank line may come before
        // it.
        QTest::newRow("blank first line") << "\n---\nname: a\n---\n" << none;
        QTest::newRow("fence followed by a word") << "--- yaml\nname: a\n---\n" << none;
        // Without a closing fence the keys already seen are dropped too, so a document that merely
        // starts with a rule is not half read.
        QTest::newRow("never closed") << "---\nname: a\ndescription: b\n" << none;
        QTest::newRow("closed at once") << "---\n---\n" << empty;
        QTest::newRow("indented keys set nothing") << "---\n name: a\n description: b\n---\n" << empty;
        // Only the outer pair of quotes goes: ""x"" keeps one pair and becomes "x".
        QTest::newRow("quotes removed once") << "---\nname: 'pdf-tools'\ndescription: \"\"x\"\"\n---\n" << front("pdf-tools", "\"x\"");
        QTest::newRow("mixed quotes stay") << "---\nname: \"a'\n---\n" << front("\"a'");
        // The first colon separates key from value, later ones belong to the value: "Run: the
        // tests" arrives whole.
        QTest::newRow("colons in the value") << "---\ndescription: Run: the tests\n---\n" << front(std::nullopt, "Run: the tests");
        // The empty description stays nullopt and the short one lands in its own field; the parser
        // does not merge them. That happens when the folder is read.
        QTest::newRow("short description under metadata")
            << "---\ndescription:\nmetadata:\n  short-description: Quick\n---\n" << front(std::nullopt, std::nullopt, std::nullopt, "Quick");
        // Three rules in one row: a value after "metadata:" does not stop the block from opening,
        // a blank line does not end it, and a tab counts as indentation.
        QTest::newRow("short description after a blank line")
            << "---\nmetadata: x\n\n\tshort-description: Quick\n---\n" << front(std::nullopt, std::nullopt, std::nullopt, "Quick");
        QTest::newRow("a plain line ends the metadata block")
            << "---\nmetadata:\nname: a\n  short-description: Quick\n---\n" << front("a");
        // Unlike a blank line, a comment at the left margin closes the block, so the indented line
        // after it belongs to nothing.
        QTest::newRow("a comment line ends the metadata block")
            << "---\nmetadata:\n# note\n  short-description: Quick\n---\n" << empty;
        QTest::newRow("short description without indentation") << "---\nshort-description: Quick\n---\n" << empty;
        QTest::newRow("short description under another key") << "---\nother:\n  short-description: Quick\n---\n" << empty;
        // The last occurrence of a key wins even when it is empty: "a" is overwritten by no value,
        // not kept.
        QTest::newRow("an empty repeat clears the name") << "---\nname: a\nname:\n---\n" << empty;
        QTest::newRow("invokable in quotes") << "---\nuser-invokable: \"true\"\n---\n" << front(std::nullopt, std::nullopt, true);
        // The comparison with "true" is case-sensitive, and a key that is present but holds
        // something else gives false. Only a missing key gives nullopt.
        QTest::newRow("invokable True is false") << "---\nuser-invokable: True\n---\n" << front(std::nullopt, std::nullopt, false);
        QTest::newRow("invokable empty is false") << "---\nuser-invokable:\n---\n" << front(std::nullopt, std::nullopt, false);
        // YAML block scalars are not supported: the bar itself is the description, and the
        // indented line below it is ignored.
        QTest::newRow("block scalars stay literal") << "---\ndescription: |\n  more\n---\n" << front(std::nullopt, "|");
        QTest::newRow("CRLF line ends") << "---\r\nname: a\r\ndescription: b\r\n---\r\n" << front("a", "b");
        QTest::newRow("CR line ends") << "---\rname: a\r---\r" << front("a");
        // These Unicode separators end lines as well. The closing fence here has no line end after
        // it and still counts.
        QTest::newRow("line and paragraph separators") << QString::fromUtf8("---\u2028name: a\u2029description: b\u0085---") << front("a", "b");
        QTest::newRow("vertical tab and form feed") << "---\vname: a\fdescription: b\f---" << front("a", "b");
        QTest::newRow("only the first block counts") << "---\nname: a\n---\nname: b\n---\n" << front("a");
    }

    // Compares the whole optional, so a field set by mistake fails the row just as a missing one
    // does.
    void frontmatter()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<SkillFrontmatter>, expected);
        QCOMPARE(SkillFrontmatterParser::parse(text), expected);
    }

    // A folder reads into a skill named by its front matter or, failing that,
    // by the folder; the defects travel as warnings.
    void readingFolders_data()
    {
        // The file column holds bytes rather than text, because Skill::read does the decoding.
        // Warnings are compared as a list, so their order is part of the expectation.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QList<SkillWarning>>("warnings");
        QTest::newRow("complete") << QByteArray("---\nname: pdf-tools\ndescription: Reads PDFs\n---\n") << "pdf-tools"
                                  << "Reads PDFs" << QList<SkillWarning>{};
        QTest::newRow("quoted name matches") << QByteArray("---\nname: 'pdf-tools'\ndescription: d\n---\n") << "pdf-tools" << "d"
                                             << QList<SkillWarning>{};
        // The front matter's name wins over the folder's, and the two are compared
        // case-sensitively: PDF-Tools in pdf-tools is a mismatch.
        QTest::newRow("name differs from the folder")
            << QByteArray("---\nname: PDF-Tools\ndescription: d\n---\n") << "PDF-Tools" << "d"
            << QList<SkillWarning>{SkillWarning::nameMismatch("PDF-Tools", "pdf-tools")};
        QTest::newRow("no front matter") << QByteArray("# PDF tools\n") << "pdf-tools" << ""
                                         << QList<SkillWarning>{SkillWarning::noFrontmatter(), SkillWarning::missingDescription()};
        // The name x sits in a block that never closes, so it is not used: the folder's name steps
        // in and the warning is noFrontmatter, not nameMismatch.
        QTest::newRow("never closed") << QByteArray("---\nname: x\n") << "pdf-tools" << ""
                                      << QList<SkillWarning>{SkillWarning::noFrontmatter(), SkillWarning::missingDescription()};
        // A block exists here, so the complaint is the missing name instead of the missing front
        // matter.
        QTest::newRow("empty block") << QByteArray("---\n---\n") << "pdf-tools" << ""
                                     << QList<SkillWarning>{SkillWarning::missingName(), SkillWarning::missingDescription()};
        // A short description fills the empty description and also suppresses the
        // missingDescription warning.
        QTest::newRow("short description stands in") << QByteArray("---\nname: pdf-tools\nmetadata:\n  short-description: Quick\n---\n")
                                                     << "pdf-tools" << "Quick" << QList<SkillWarning>{};
    }

    void readingFolders()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QList<SkillWarning>, warnings);
        QTemporaryDir dir;
        // The rows depend on this folder name: it is the fallback name and the second half of the
        // mismatch warning.
        const QString folder = dir.path() + "/pdf-tools";
        writeFile(folder + "/SKILL.md", file);
        // The source need not match the folder's real place; it is handed through and must come
        // back unchanged below.
        const std::optional<Skill> skill = Skill::read(folder, SkillSource::repo("/p"));
        QVERIFY(skill);
        QCOMPARE(skill->name, name);
        QCOMPARE(skill->directoryName, QStringLiteral("pdf-tools"));
        QCOMPARE(skill->description, description);
        QCOMPARE(skill->warnings, warnings);
        QCOMPARE(skill->path, folder);
        QCOMPARE(skill->source, SkillSource::repo("/p"));
        QCOMPARE(skill->externalTarget, std::nullopt);
    }

    // Only a regular SKILL.md, valid UTF-8, makes a skill, and only its start
    // is read: a link to /dev/zero or a fifo yields nothing, at once; a huge
    // file is read up to the limit.
    void refusedFiles()
    {
        QTemporaryDir dir;
        const auto folder = [&dir](const char* name) { return dir.path() + "/" + name; };
        QDir().mkpath(folder("empty"));
        // A lone 0xE9 byte is "é" in Latin-1 but an incomplete sequence in UTF-8, so the file
        // fails to decode.
        writeFile(folder("latin1") + "/SKILL.md", "---\nname: caf\xe9\n---\n");
        QDir().mkpath(folder("zero"));
        // This device never reports an end of file; reading it to the end would not finish.
        QVERIFY(QFile::link("/dev/zero", folder("zero") + "/SKILL.md"));
        QDir().mkpath(folder("fifo"));
        // Opening a fifo for reading normally blocks until a writer appears, and none does here.
        QCOMPARE(::mkfifo(QFile::encodeName(folder("fifo") + "/SKILL.md").constData(), 0600), 0);
        QDir().mkpath(folder("folder") + "/SKILL.md");
        QDir().mkpath(folder("dangling"));
        QVERIFY(QFile::link(folder("nowhere"), folder("dangling") + "/SKILL.md"));
        QElapsedTimer timer;
        timer.start();
        for (const char* name : {"empty", "latin1", "zero", "fifo", "folder", "dangling"})
            QVERIFY2(!Skill::read(folder(name), SkillSource::library()), name);
        // A wide margin for slow machines that still catches a long read of the endless device.
        QVERIFY(timer.elapsed() < 5000);

        // A linked regular file is read through its link.
        QDir().mkpath(folder("linked"));
        writeFile(folder("real.md"), "---\nname: linked\ndescription: d\n---\n");
        QVERIFY(QFile::link(folder("real.md"), folder("linked") + "/SKILL.md"));
        QCOMPARE(Skill::read(folder("linked"), SkillSource::library())->description, QStringLiteral("d"));

        // 300 KiB with a multi-byte character across the limit: read up to it.
        QByteArray big = "---\nname: big\ndescription: large\n---\n";
        // Fills up to one byte before the limit. The front matter takes 37 bytes, so readLimit -
        // 38 bytes of filler put the first byte of "é" last inside the limit and its second byte
        // just outside.
        big.append(QByteArray(Skill::readLimit - big.size() - 1, 'x'));
        big.append("\xc3\xa9"); // "é" split by the limit
        big.append(QByteArray(44 * 1024, 'y'));
        writeFile(folder("big") + "/SKILL.md", big);
        const std::optional<Skill> skill = Skill::read(folder("big"), SkillSource::library());
        // The cut character must not be taken for bad UTF-8 as in the latin1 case, or large files
        // would be refused depending on where the limit falls.
        QVERIFY(skill);
        QCOMPARE(skill->name, QStringLiteral("big"));
    }

    // A library entry that is a link: read through it, named and compared by
    // the link's own name, with the link's content kept as stored.
    void libraryLinks()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/elsewhere/y/SKILL.md", "---\nname: y\ndescription: d\n---\n");
        QDir().mkpath(dir.path() + "/library");
        // The target is relative to the folder holding the link: library/../elsewhere/y. The text
        // is kept in that form, not resolved.
        QVERIFY(QFile::link("../elsewhere/y", dir.path() + "/library/x"));
        std::optional<Skill> skill = Skill::read(dir.path() + "/library/x", SkillSource::library());
        QVERIFY(skill);
        QCOMPARE(skill->name, QStringLiteral("y"));
        QCOMPARE(skill->directoryName, QStringLiteral("x"));
        QCOMPARE(skill->path, dir.path() + "/library/x");
        QCOMPARE(skill->externalTarget, QStringLiteral("../elsewhere/y"));
        // The mismatch is against the link's name x. Compared with the target folder, also called
        // y, there would be no warning.
        QCOMPARE(skill->warnings, (QList<SkillWarning>{SkillWarning::nameMismatch("y", "x")}));
        // Linked and read under its folder name, the name the library holds it by.
        QCOMPARE(skill->linkName(), QStringLiteral("x"));
        QVERIFY(skill->isEditable());
        // Any other source keeps no link content.
        skill = Skill::read(dir.path() + "/library/x", SkillSource::unmanaged(dir.path() + "/library/x"));
        // Same path, different source: without library treatment the link name falls back to the
        // front matter's y instead of the entry's x.
        QCOMPARE(skill->externalTarget, std::nullopt);
        QCOMPARE(skill->linkName(), QStringLiteral("y"));
        QVERIFY(!skill->isEditable());
    }

    // The expected id, display name and folders for system, space and project scopes. A space has
    // both folders to itself for each agent, while a project has only its own skills folder.
    void scopePaths_data()
    {
        QTest::addColumn<SkillScope::Kind>("kind");
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("skills");
        QTest::addColumn<QString>("plugins");
        const auto space = SkillScopeKind::space("work");
        const auto project = SkillScopeKind::project("/home/me/site");
        QTest::newRow("system, Claude Code") << SkillScopeKind::system() << AgentID::claudeCode << "system/claude-code"
                                            << "System (terminal)" << "/home/me/.claude/skills" << "/home/me/.claude/plugins";
        QTest::newRow("system, Codex") << SkillScopeKind::system() << AgentID::codex << "system/codex" << "System (terminal)"
                                       << "/home/me/.codex/skills" << "/home/me/.codex/plugins";
        QTest::newRow("space, Claude Code") << space << AgentID::claudeCode << "space/work/claude-code" << "work"
                                           << "/home/me/.orlo/identities/work/claude-code/skills"
                                           << "/home/me/.orlo/identities/work/claude-code/plugins";
        QTest::newRow("space, Codex") << space << AgentID::codex << "space/work/codex" << "work"
                                      << "/home/me/.orlo/identities/work/codex/skills" << "/home/me/.orlo/identities/work/codex/plugins";
        // A project's plug-ins come from the agent's folder in the home directory. The double
        // slash in the id is the separator followed by the absolute path.
        QTest::newRow("project, Claude Code") << project << AgentID::claudeCode << "project//home/me/site/claude-code" << "site"
                                             << "/home/me/site/.claude/skills" << "/home/me/.claude/plugins";
        // The path is used as given: the extra slash shows up in the id and the skills path, while
        // the display name is still "site". As the id differs, this is another key than the same
        // project without the slash.
        QTest::newRow("project with a trailing slash") << SkillScopeKind::project("/home/me/site/") << AgentID::codex
                                                      << "project//home/me/site//codex" << "site" << "/home/me/site//.codex/skills"
                                                      << "/home/me/.codex/plugins";
    }

    void scopePaths()
    {
        QFETCH(SkillScope::Kind, kind);
        QFETCH(AgentID, agent);
        // Nothing is created under this home folder; the results are compared as plain text.
        const SkillRoots roots = SkillRoots::under("/home/me");
        const SkillScope scope{kind, agent};
        const AgentDescriptor& descriptor = AgentRegistry::descriptor(agent);
        // QTEST compares with the column of that name in the current row, which is why these
        // columns are not fetched above.
        QTEST(scope.id(), "id");
        QTEST(scope.displayName(), "displayName");
        QTEST(SkillTargets::skillsDirectory(scope, roots, descriptor), "skills");
        QTEST(SkillTargets::pluginsDirectory(scope, roots, descriptor), "plugins");
        QCOMPARE(SkillTargets::linkPath("pdf", scope, roots, descriptor), SkillTargets::skillsDirectory(scope, roots, descriptor) + "/pdf");
    }

    void roots()
    {
        // The variable is set before live() is called and stays set for the rest of the process.
        qputenv("HOME", "/home/someone");
        QCOMPARE(SkillRoots::live(), (SkillRoots{"/home/someone/.orlo/skills", "/home/someone/.orlo/identities", "/home/someone"}));
        QCOMPARE(SkillTargets::libraryPath("pdf", SkillRoots::live()), QStringLiteral("/home/someone/.orlo/skills/pdf"));
        // Scopes that differ only in their agent are different keys.
        const SkillScope a{SkillScopeKind::space("w"), AgentID::claudeCode}, b{SkillScopeKind::space("w"), AgentID::codex};
        QVERIFY(a != b && a.id() != b.id());
        // Equal scopes built separately must hash alike to work as keys. Different hashes for a
        // and b are not demanded, since collisions are allowed.
        QCOMPARE(qHash(a), qHash(SkillScope{SkillScopeKind::space("w"), AgentID::claudeCode}));
    }
};

QTEST_GUILESS_MAIN(SkillFoldersTest)
#include "tst_SkillFolders.moc"
