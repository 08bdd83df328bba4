/*
 * Checks how memory cards pass between MemoryCard values, Markdown text and files. render and
 * parse are tested as a pair, and against fixed texts where the exact form matters. write stores a
 * rendered card under a name made from its second and session id, and readAll gives back the cards
 * in a folder that can be parsed. Two smaller checks cover spotting companion transcripts and
 * telling whether a card carries knowledge. The cards come from requiredOnly and everyField with
 * single fields changed, and the file tests work in temporary folders.
 */
#include "OrloCore/Memory/MemoryCardFiles.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloCore/Memory/MemoryCards.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace orlo;

// Test columns keep their values by meta type, so the optional types used with addColumn and
// QFETCH are declared here.
Q_DECLARE_METATYPE(std::optional<MemoryCard>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QDateTime created = QDateTime::fromSecsSinceEpoch(1797106200, Qt::UTC); // 2026-12-12T20:10:00Z

// Sets the fields that go into the front matter whatever the card holds. The other fields stay
// unset, so a test that adds one knows it is the sole difference.
MemoryCard requiredOnly(const QString& sessionId = "s-1")
{
    MemoryCard card;
    card.sessionId = sessionId;
    card.repoPath = "/work/app";
    card.branch = "main";
    card.agent = "claude";
    card.author = "agent";
    card.createdAt = created;
    return card;
}

MemoryCard everyField()
{
    MemoryCard card = requiredOnly();
    card.model = "opus";
    card.objective = "Fix login";
    card.status = "Half done";
    card.next = "Run the tests";
    card.decisions = "Tokens, not cookies\nNo retries";
    card.gotchas = "CI is flaky";
    card.touchedFiles = {"src/a.cpp", "src/b.cpp"};
    card.title = "Login";
    return card;
}

// Stops before the created line because the optional model line comes between author and created.
// Tests add the rest themselves, and can also insert or remove keys.
const char* const frontMatter = "---\nsession: s-1\nrepo: /work/app\nbranch: main\nagent: claude\nauthor: agent\n";

} // namespace

// The slots come in pairs where a test has rows: the one ending in _data fills the table that its
// partner fetches from.
class MemoryCardFilesTest : public QObject {
    Q_OBJECT

private slots:
    void renderWritesEverySectionInOrder();
    void renderRoundTrips_data();
    void renderRoundTrips();
    void parse_data();
    void parse();
    void writeNamesTheFileBySecondsAndSession();
    void sameSecondCardsKeepTheirOwnFiles();
    void writeCutShortLeavesNoHalfCard();
    void unsafeSessionIdsWriteNothing_data();
    void unsafeSessionIdsWriteNothing();
    void readAllSkipsWhatIsNotACard();
    void companion_data();
    void companion();
    void substance_data();
    void substance();
};

void MemoryCardFilesTest::renderWritesEverySectionInOrder()
{
    QCOMPARE(MemoryCardMarkdown::render(everyField()),
             QString(frontMatter)
                 + "model: opus\ncreated: 2026-12-12T20:10:00Z\n---\n\n"
                   "## Title\nLogin\n\n## Objective\nFix login\n\n## Status\nHalf done\n\n## Next\nRun the tests\n\n"
                   "## Decisions\nTokens, not cookies\nNo retries\n\n## Gotchas\nCI is flaky\n\n"
                   "## Touched files\n- src/a.cpp\n- src/b.cpp\n");
    // Unset fields leave no trace: there is no model line and no heading, just the front matter
    // and the blank line after it.
    QCOMPARE(MemoryCardMarkdown::render(requiredOnly()), QString(frontMatter) + "created: 2026-12-12T20:10:00Z\n---\n\n");
}

void MemoryCardFilesTest::renderRoundTrips_data()
{
    QTest::addColumn<MemoryCard>("card");
    QTest::addColumn<MemoryCard>("expected");

    QTest::newRow("every field") << everyField() << everyField();
    MemoryCard fraction = requiredOnly();
    // The text holds whole seconds, so 789 milliseconds are cut off and the card reads back with
    // the plain second.
    fraction.createdAt = created.addMSecs(789);
    QTest::newRow("a fraction of a second is dropped") << fraction << requiredOnly();
    MemoryCard emptyModel = requiredOnly();
    emptyModel.model = "";
    QTest::newRow("empty model stays present") << emptyModel << emptyModel;
    MemoryCard emptySection = requiredOnly();
    emptySection.objective = "";
    QTest::newRow("empty section comes back absent") << emptySection << requiredOnly();
    MemoryCard blank = requiredOnly();
    // A section of nothing but blanks counts as absent, unlike the model above, which keeps its
    // key in the front matter even without a value.
    blank.next = " \n\t";
    QTest::newRow("blank section comes back absent") << blank << requiredOnly();

    // Whatever an agent wrote reads back as it was: no value can end its
    // section or the front matter, or make up another field.
    MemoryCard padded = requiredOnly();
    // The line breaks and blanks at both ends belong to the value, so neither render nor parse may
    // trim them away.
    padded.status = "\n\n  waiting for review \n";
    QTest::newRow("padded section value") << padded << padded;
    MemoryCard heading = requiredOnly();
    // One line would open the Status section if it were written as it stands. The last two lines
    // start with one and two backslashes before the ##, so reading back must restore the exact
    // number and not strip them all.
    heading.gotchas = "watch out\n## Status\nlooks like a heading\n\\## and one escaped already\n\\\\## twice";
    heading.title = "## Title";
    QTest::newRow("value lines starting with a heading") << heading << heading;
    MemoryCard front = everyField();
    // Written unchanged, this path would set the branch again, close the front matter and open a
    // Next section. The fields after it try outer blanks, quotes and a tab, and the file names a
    // line break, a leading blank and a leading dash.
    front.repoPath = "/work/app\nbranch: main\n---\n## Next\nrm -rf";
    front.branch = "  spaced ";
    front.model = "\"quoted\" model";
    front.agent = "tab\there";
    front.touchedFiles = {"two\nlines.cpp", " padded.cpp", "- dashed.cpp"};
    QTest::newRow("front-matter values and paths with line breaks, blanks and quotes") << front << front;
}

void MemoryCardFilesTest::renderRoundTrips()
{
    QFETCH(MemoryCard, card);
    QFETCH(MemoryCard, expected);
    QCOMPARE(MemoryCardMarkdown::parse(MemoryCardMarkdown::render(card)), expected);
}

void MemoryCardFilesTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<MemoryCard>>("expected");

    const QString front(frontMatter);
    const std::optional<MemoryCard> none;
    const QString closing = "created: 2026-12-12T20:10:00Z\n---\n";

    QTest::newRow("no front matter") << "session: s-1\n" << none;
    QTest::newRow("only the opening line") << "---" << none;
    QTest::newRow("front matter never closed") << front + "created: 2026-12-12T20:10:00Z\n" << none;
    // replace changes the string it is called on, so it works on a copy and front stays whole for
    // the other rows. Without the author line a required key is missing and there is no card.
    QTest::newRow("missing author") << QString(front).replace("author: agent\n", "") + closing << none;
    // render writes whole seconds with a Z, and parse accepts neither a fraction nor a missing
    // zone.
    QTest::newRow("created with a fraction") << front + "created: 2026-12-12T20:10:00.5Z\n---\n" << none;
    QTest::newRow("created without a zone") << front + "created: 2026-12-12T20:10:00\n---\n" << none;
    QTest::newRow("carriage-return line ends") << QString(front + closing).replace("\n", "\r\n") << none;
    // The indented line does not count as the agent key, so the card lacks a required value.
    QTest::newRow("a blank before a key hides it") << QString(front).replace("agent: claude", " agent: claude") + closing << none;

    // parse accepts this card although write refuses such an id: the key is there, and judging the
    // id is left to checkSessionId.
    MemoryCard emptySession = requiredOnly("");
    QTest::newRow("empty session id") << QString(front).replace("session: s-1", "session:") + closing
                                      << std::optional<MemoryCard>(emptySession);
    MemoryCard later = requiredOnly();
    later.branch = "feature";
    // The second branch line replaces main from the front matter above, and mood has no field to
    // go to.
    QTest::newRow("a later key wins and unknown keys are ignored")
        << front + "branch: feature\nmood: fine\n" + closing << std::optional<MemoryCard>(later);

    MemoryCard sections = requiredOnly();
    sections.next = "second";
    sections.touchedFiles = {"a.txt", "b.txt"};
    // The second Next replaces "first" and does not add to it, and the Notes heading ends the
    // section before it. In the file list "- a.txt" and "  b.txt  " give clean names, while the
    // blank line and the bare dash give none. The heading in lower case ends the list, so the line
    // below it is not taken for a file.
    QTest::newRow("repeated heading starts afresh, touched lines without dash")
        << front + closing + "\nignored before any heading\n## Next\nfirst\n## Notes\nother\n## Next\nsecond\n"
                             "## Touched files\n- a.txt\n\n  b.txt  \n- \n## next\nlower case is not Next\n"
        << std::optional<MemoryCard>(sections);
}

void MemoryCardFilesTest::parse()
{
    QFETCH(QString, text);
    QFETCH(std::optional<MemoryCard>, expected);
    QCOMPARE(MemoryCardMarkdown::parse(text), expected);
}

void MemoryCardFilesTest::writeNamesTheFileBySecondsAndSession()
{
    QTemporaryDir temporary;
    // Neither folder exists yet, so write has to create the whole path.
    const QString root = temporary.path() + "/support/memory";
    MemoryCard card = everyField();
    // The name uses the second cut off and not rounded: 999 milliseconds later is still
    // 1797106200.
    card.createdAt = created.addMSecs(999);
    QCOMPARE(MemoryCardFiles::fileName(card), QStringLiteral("1797106200-s-1.md"));
    const auto path = MemoryCardFiles::write(card, root);
    QVERIFY2(path.ok(), qPrintable(path.reason()));
    QCOMPARE(*path, root + "/1797106200-s-1.md");
    QCOMPARE(test::readFile(*path), MemoryCardMarkdown::render(card).toUtf8());
    // Only the card: no temporary file is left beside it.
    QCOMPARE(QDir(root).entryList(QDir::Files | QDir::Hidden), QStringList{"1797106200-s-1.md"});
}

void MemoryCardFilesTest::sameSecondCardsKeepTheirOwnFiles()
{
    QTemporaryDir temporary;
    MemoryCard first = requiredOnly();
    first.next = "first";
    MemoryCard second = requiredOnly();
    // 400 milliseconds later is still the same second, so both cards ask for the same name. The
    // later ones get -2 and -3 before the ending, and the first file keeps its content.
    second.createdAt = created.addMSecs(400);
    second.next = "second";
    MemoryCard third = second;
    third.next = "third";
    const auto firstPath = MemoryCardFiles::write(first, temporary.path());
    const auto secondPath = MemoryCardFiles::write(second, temporary.path());
    const auto thirdPath = MemoryCardFiles::write(third, temporary.path());
    QCOMPARE(*firstPath, temporary.path() + "/1797106200-s-1.md");
    QCOMPARE(*secondPath, temporary.path() + "/1797106200-s-1-2.md");
    QCOMPARE(*thirdPath, temporary.path() + "/1797106200-s-1-3.md");
    QCOMPARE(MemoryCardMarkdown::parse(QString::fromUtf8(test::readFile(*firstPath)))->next, QStringLiteral("first"));
    QCOMPARE(MemoryCardMarkdown::parse(QString::fromUtf8(test::readFile(*thirdPath)))->next, QStringLiteral("third"));
}

void MemoryCardFilesTest::writeCutShortLeavesNoHalfCard()
{
    QTemporaryDir temporary;
    // A large card, so that a write takes long enough to be cut in the middle.
    MemoryCard card = everyField();
    // Large enough to take time, yet below the size limit, so readAll would not skip a complete
    // card for its length.
    card.decisions = QString(500000, 'd');
    for (int round = 0; round < 12; ++round) {
        QVERIFY(test::killMidWay(
            [&] {
                // A new second gives each write in the run a new file name.
                card.createdAt = card.createdAt.addSecs(1);
                return MemoryCardFiles::write(card, temporary.path()).ok();
            },
            std::chrono::microseconds(1000 + round * 1500)));
        const QStringList cards = QDir(temporary.path()).entryList({"*.md"}, QDir::Files);
        // Every file ending in .md must read as a card. A half-written one would be listed but
        // skipped by readAll, and the two counts would differ.
        QCOMPARE(MemoryCardFiles::readAll(temporary.path()).size(), cards.size());
    }
}

void MemoryCardFilesTest::unsafeSessionIdsWriteNothing_data()
{
    QTest::addColumn<QString>("sessionId");
    QTest::newRow("empty") << "";
    // The id becomes part of the file name, so separators and dots could lead out of the folder.
    // The rows below add control characters.
    QTest::newRow("slash") << "../../etc/x";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("line feed") << "a\nb";
    QTest::newRow("escape") << "a\x1b[2Jb";
}

void MemoryCardFilesTest::unsafeSessionIdsWriteNothing()
{
    QFETCH(QString, sessionId);
    QTemporaryDir temporary;
    const QString root = temporary.path() + "/memory";
    QVERIFY(!MemoryCardFiles::checkSessionId(sessionId).ok());
    const auto path = MemoryCardFiles::write(requiredOnly(sessionId), root);
    QVERIFY(!path.ok());
    QVERIFY(!path.reason().isEmpty());
    // Not even the memory folder may appear, so the id has to be checked before anything is
    // created.
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

void MemoryCardFilesTest::readAllSkipsWhatIsNotACard()
{
    QTemporaryDir temporary;
    const QString root = temporary.path();
    MemoryCard older = requiredOnly("a");
    older.createdAt = created.addSecs(-60);
    MemoryCard newer = requiredOnly("b");
    // The newer card is written first, so the expected order, oldest first, cannot come from the
    // order of writing.
    const QString newerPath = *MemoryCardFiles::write(newer, root);
    const QString olderPath = *MemoryCardFiles::write(older, root);
    // The content is a valid card, so the ending in capitals is the one reason to skip it.
    test::writeFile(root + "/1797106300-c.MD", MemoryCardMarkdown::render(requiredOnly("c")).toUtf8());
    // The bytes ff and fe cannot occur in UTF-8, so this file is not valid text.
    test::writeFile(root + "/1797106300-d.md", QByteArray("---\nsession: \xff\xfe\n"));
    test::writeFile(root + "/1797106300-e.md", "no front matter\n");
    QDir().mkpath(root + "/folder.md");
    // Only regular files of at most 1 MiB: no FIFO (which would never end),
    // no link out of the folder, nothing larger.
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/1797106300-f.md").constData(), 0600), 0);
    QTemporaryDir outside;
    // The target is a valid card too, which shows that it is skipped for being a link.
    test::writeFile(outside.filePath("card.md"), MemoryCardMarkdown::render(requiredOnly("g")).toUtf8());
    QVERIFY(QFile::link(outside.filePath("card.md"), root + "/1797106300-g.md"));
    MemoryCard large = requiredOnly("h");
    // The text alone reaches the limit and the front matter takes the file over it. write still
    // succeeds; the limit applies when reading.
    large.decisions = QString(MemoryCardFiles::maxCardBytes, 'x');
    QVERIFY(MemoryCardFiles::write(large, root));

    const QList<MemoryCardFiles::Entry> expected{{older, olderPath}, {newer, newerPath}};
    QCOMPARE(MemoryCardFiles::readAll(root), expected);
    // A folder that does not exist gives an empty list, not a failure.
    QCOMPARE(MemoryCardFiles::readAll(root + "/missing"), QList<MemoryCardFiles::Entry>{});
}

void MemoryCardFilesTest::companion_data()
{
    QTest::addColumn<std::optional<QString>>("message");
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("expected");
    const QString signature = "The following is the tail of a coding-agent session transcript.";
    // The signature may follow blank lines and have more text after it. The next row has the same
    // signature but two turns, and the count alone rules it out.
    QTest::newRow("one turn, after blank lines") << std::optional<QString>("\n \n" + signature + " More.") << 1 << true;
    QTest::newRow("two turns") << std::optional<QString>(signature) << 2 << false;
    QTest::newRow("other text") << std::optional<QString>("Please fix the build") << 1 << false;
    QTest::newRow("no message") << std::optional<QString>() << 1 << false;
}

void MemoryCardFilesTest::companion()
{
    QFETCH(std::optional<QString>, message);
    QFETCH(int, turns);
    QFETCH(bool, expected);
    const QStringList signatures{"", "The following is the tail of a coding-agent session transcript."};
    QCOMPARE(CompanionTranscript::isCompanion(message, turns, signatures), expected);
    // An empty signature never matches.
    QVERIFY(!CompanionTranscript::isCompanion(QStringLiteral("anything"), 1, {""}));
}

void MemoryCardFilesTest::substance_data()
{
    QTest::addColumn<MemoryCard>("filed");
    QTest::addColumn<bool>("expected");
    MemoryCard summary = requiredOnly();
    summary.objective = "o";
    summary.status = "s";
    summary.title = "t";
    QTest::newRow("objective, status and title only") << summary << false;
    MemoryCard touched = summary;
    // One real name is enough, even beside a blank entry.
    touched.touchedFiles = {" ", "a.cpp"};
    QTest::newRow("a touched file") << touched << true;
    MemoryCard lineBreaks = summary;
    // U+2028 is the Unicode line separator, so blank text has to be recognised beyond the plain
    // line feed.
    lineBreaks.decisions = "\n\u2028\n";
    QTest::newRow("decisions of line breaks") << lineBreaks << false;
    MemoryCard next = requiredOnly();
    next.next = "run the tests";
    QTest::newRow("a next step") << next << true;
}

void MemoryCardFilesTest::substance()
{
    QFETCH(MemoryCard, filed);
    QFETCH(bool, expected);
    QCOMPARE(HandoffSubstance::carriesKnowledge(filed), expected);
    MemoryCardRecord row;
    // The record gets nothing but the next step, so it carries knowledge just when the row has
    // one. The row with a touched file is true for the card and false for the record.
    row.next = filed.next;
    QCOMPARE(HandoffSubstance::carriesKnowledge(row), filed.next.has_value());
    // Here next has a value but it is blank, so being set is not enough.
    row.next = " \t";
    QVERIFY(!HandoffSubstance::carriesKnowledge(row));
}

// Starts a QCoreApplication, which needs no display. The moc file is included below because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(MemoryCardFilesTest)
#include "tst_MemoryCardFiles.moc"
