/*
 * Checks the text form of a project note: front matter between two "---" lines, followed by the
 * body. Rendering and parsing are tested alone and then chained, where the expected note shows
 * what the trip loses. Parsing gives no note when the title, the creation time or the closing mark
 * is missing. The path is not part of the text, so the caller passes it to parse.
 */
#include "OrloCore/Notes/ProjectNoteMarkdown.h"

#include <QTest>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<ProjectNote>)

namespace {

// The expected texts below spell out this moment as 2026-03-05T14:07:09Z, so both have to change
// together.
const QDateTime created(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC);

ProjectNote note(const QString& title)
{
    ProjectNote note;
    note.path = "/p/docs/notes/n.md";
    note.title = title;
    note.createdAt = created;
    return note;
}

// Puts a blank line before the body and a line feed after it; the parser has to drop both, since
// the rows expect plain "Body".
QString file(const QString& frontMatter, const QString& body = "Body")
{
    return "---\n" + frontMatter + "\n---\n\n" + body + "\n";
}

} // namespace

class ProjectNoteMarkdownTest : public QObject {
    Q_OBJECT

private slots:
    void renderWritesTheFrontMatter();
    void roundTrip_data();
    void roundTrip();
    void parse_data();
    void parse();
};

void ProjectNoteMarkdownTest::renderWritesTheFrontMatter()
{
    ProjectNote full = note("Release checklist");
    full.tags = {"release", "ops"};
    full.sourceSessionId = "abc-123";
    // Extra values are written raw, without quotes, so owner keeps its two leading blanks after
    // the usual one. Zeta comes first because capitals sort before small letters, and the extra
    // "title" is left out because the note writes its own.
    full.extraFrontMatter = {{"owner", "  Ana \"A\""}, {"Zeta", "z"}, {"title", "ignored"}};
    full.body = "\n\n- [ ] tag the build\n  ";
    QCOMPARE(ProjectNoteMarkdown::render(full),
             QStringLiteral("---\ntitle: \"Release checklist\"\ncreated: 2026-03-05T14:07:09Z\ntags: [\"release\", \"ops\"]\n"
                            "source_session: \"abc-123\"\nZeta: z\nowner:   Ana \"A\"\n---\n\n- [ ] tag the build\n"));

    ProjectNote bare = note("");
    // An empty session id is left out like an absent one, whereas the empty title is still written
    // as a pair of quotes.
    bare.sourceSessionId = "";
    QCOMPARE(ProjectNoteMarkdown::render(bare), QStringLiteral("---\ntitle: \"\"\ncreated: 2026-03-05T14:07:09Z\n---\n\n\n"));
    QCOMPARE(ProjectNoteMarkdown::quote("a/b \u00e9\t\"x\"\\"), QStringLiteral("\"a\\/b \u00e9\\t\\\"x\\\"\\\\\""));
}

void ProjectNoteMarkdownTest::roundTrip_data()
{
    QTest::addColumn<ProjectNote>("written");
    QTest::addColumn<ProjectNote>("expected");

    // The line feed has to be escaped on writing, or the title would spread over two lines of
    // front matter.
    ProjectNote escaped = note("Say \"hi\" \\ to\nall / everyone");
    escaped.body = "Body";
    QTest::newRow("title with quote, backslash, line feed") << escaped << escaped;

    ProjectNote extra = note("Plan");
    extra.tags = {"a, b", "c"};
    extra.extraFrontMatter = {{"owner", "ana"}};
    extra.body = "Body";
    ProjectNote extraRead = extra;
    // A comma inside a tag splits it when read back.
    extraRead.tags = {"\"a", "b\"", "c"};
    QTest::newRow("extra keys survive, tags split at commas") << extra << extraRead;

    ProjectNote fraction = note("Plan");
    // The fraction is cut, not rounded: 09.750 seconds reads back as 09.
    fraction.createdAt = created.addMSecs(750);
    fraction.body = "  \n Body  \n\n";
    ProjectNote fractionRead = note("Plan");
    // The blank first line goes, but the blanks on the text line itself stay.
    fractionRead.body = " Body  ";
    QTest::newRow("time cut to the second, blank lines around the body dropped") << fraction << fractionRead;
}

void ProjectNoteMarkdownTest::roundTrip()
{
    QFETCH(ProjectNote, written);
    QFETCH(ProjectNote, expected);
    QCOMPARE(ProjectNoteMarkdown::parse(ProjectNoteMarkdown::render(written), written.path), expected);
}

void ProjectNoteMarkdownTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<ProjectNote>>("expected");
    const std::optional<ProjectNote> none;
    // Hides the file-level date of the same name inside this function; note() still uses the date.
    const QString created = "created: 2026-03-05T14:07:09Z";
    // Sets the body that file() writes by default, then applies the row's change, so a row can
    // still replace the body.
    const auto with = [](ProjectNote value, const std::function<void(ProjectNote&)>& change) {
        value.body = "Body";
        change(value);
        return std::optional<ProjectNote>(value);
    };

    QTest::newRow("unquoted title with its own colon")
        << file("title: Plan: phase 2\n" + created) << with(note("Plan: phase 2"), [](ProjectNote&) {});
    // A value that fails to decode is kept whole, outer quotes included, instead of rejecting the
    // note.
    QTest::newRow("quoted value that is not JSON")
        << file("title: \"say \"hi\"\"\n" + created) << with(note("\"say \"hi\"\""), [](ProjectNote&) {});
    QTest::newRow("two JSON strings give the first") << file("title: \"one\", \"two\"\n" + created)
                                                     << with(note("one"), [](ProjectNote&) {});
    QTest::newRow("bare tags") << file("title: T\n" + created + "\ntags: a, b")
                               << with(note("T"), [](ProjectNote& n) { n.tags = {"a", "b"}; });
    QTest::newRow("empty tag list") << file("title: T\n" + created + "\ntags: []") << with(note("T"), [](ProjectNote&) {});
    // 16:07:09 at +02:00 is 14:07:09 UTC, the same moment as in the other rows. The line without a
    // colon and the one with an empty key are skipped and leave no extra entry.
    QTest::newRow("offset time, quoted session, odd lines")
        << file("title: T\ncreated: \"2026-03-05T16:07:09+02:00\"\nsource_session: \"s1\"\nno colon here\n: empty key")
        << with(note("T"), [](ProjectNote& n) { n.sourceSessionId = "s1"; });
    QTest::newRow("last key wins, empty session absent")
        << file("title: A\ntitle: B\n" + created + "\nsource_session: \"\"") << with(note("B"), [](ProjectNote&) {});
    QTest::newRow("empty body") << "---\ntitle: T\n" + created + "\n---\n\n\n" << with(note("T"), [](ProjectNote& n) { n.body = ""; });

    // The parser refuses a fraction, so render has to cut it for its own output to be readable.
    QTest::newRow("fractional seconds") << file("title: T\ncreated: 2026-03-05T14:07:09.5Z") << none;
    QTest::newRow("no created") << file("title: T") << none;
    QTest::newRow("no title") << file(created) << none;
    // The doubled backslash puts an escape into the text, which decodes to a line feed between two
    // blanks: still a blank title.
    QTest::newRow("blank quoted title") << file("title: \" \\n \"\n" + created) << none;
    // When the whole file uses carriage returns, the body comes back with plain line feeds. The
    // next row shows that a single return in a line-feed file is kept as content.
    QTest::newRow("carriage-return line ends") << file("title: T\n" + created, "Body\nmore").replace("\n", "\r\n")
                                               << with(note("T"), [](ProjectNote& n) { n.body = "Body\nmore"; });
    QTest::newRow("a return inside a line-feed file stays")
        << file("title: T\n" + created, "Body\r\nmore") << with(note("T"), [](ProjectNote& n) { n.body = "Body\r\nmore"; });
    // List items may be indented or not, and quotes around an item are removed.
    QTest::newRow("block-list tags") << file("title: T\n" + created + "\ntags:\n- infra\n  - \"on call\"")
                                     << with(note("T"), [](ProjectNote& n) { n.tags = {"infra", "on call"}; });
    QTest::newRow("unterminated front matter") << "---\ntitle: T\n" + created + "\n" << none;
}

void ProjectNoteMarkdownTest::parse()
{
    QFETCH(QString, text);
    QFETCH(std::optional<ProjectNote>, expected);
    QCOMPARE(ProjectNoteMarkdown::parse(text, "/p/docs/notes/n.md"), expected);
}

QTEST_GUILESS_MAIN(ProjectNoteMarkdownTest)
#include "tst_ProjectNoteMarkdown.moc"
