/*
 * Checks the text made from ProjectNote values: search listings, one-line excerpts, a note in full
 * and its handle. The notes are built in memory with a fixed folder and creation time, so the
 * expected strings can be written out exactly and no disk is touched. Each _data function fills a
 * table, and Qt Test runs the function of the same name without the suffix once per row.
 */
#include "OrloCore/Notes/ProjectNotesToolText.h"

#include <QTest>

using namespace orlo;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

ProjectNote note(const QString& name, const QString& title, const QString& body, const QStringList& tags = {})
{
    ProjectNote note;
    note.path = "/work/app/docs/notes/" + name;
    note.title = title;
    // UTC keeps the "Z" time expected in fullText() the same whatever time zone the test machine
    // is in.
    note.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 30), Qt::UTC);
    note.tags = tags;
    note.body = body;
    return note;
}

// limits() relies on this shape: each name starts with "n", and each one-line body adds exactly
// one indented excerpt line below its note.
QList<ProjectNote> numbered(int count)
{
    QList<ProjectNote> notes;
    for (int i = 1; i <= count; ++i)
        notes.append(note(QString("n%1.md").arg(i), QString("Note %1").arg(i), "line"));
    return notes;
}

} // namespace

class ProjectNotesToolTextTest : public QObject {
    Q_OBJECT

private slots:
    void searchResults();
    void limits_data();
    void limits();
    void excerpt_data();
    void excerpt();
    void fullText();
};

void ProjectNotesToolTextTest::searchResults()
{
    // The second note does not hold "staging" and is still listed, because searchResults() formats
    // the notes it is given and does not filter them. It has no tags and only headings, so it gets
    // neither brackets nor an excerpt line.
    const QList<ProjectNote> notes{
        note("2026-03-05-release.md", "Release", "# Steps\n\n  Tag the build  \nDeploy to STAGING first", {"ops", "release"}),
        note("2026-03-04-headings.md", "Only headings", "# One\n\n## Two\n"),
    };
    QCOMPARE(ProjectNotesToolText::searchResults(notes, "staging", std::nullopt),
             QStringLiteral("2026-03-05-release.md  Release  [ops, release]\n    Deploy to STAGING first\n"
                            "2026-03-04-headings.md  Only headings"));
    // Without a query the excerpt is the first line that is neither blank nor a heading, trimmed.
    // section() picks the second output line, which is that excerpt.
    QCOMPARE(ProjectNotesToolText::searchResults(notes, "", std::nullopt).section('\n', 1, 1),
             QStringLiteral("    Tag the build"));
    // A query of white space counts as no query, so an empty list is reported as a project without
    // notes. A real query is quoted back with its inner spaces unchanged.
    QCOMPARE(ProjectNotesToolText::searchResults({}, " \n", std::nullopt),
             QStringLiteral("This project has no notes yet \u2014 docs/notes is empty."));
    QCOMPARE(ProjectNotesToolText::searchResults({}, "Deploy  Prod", std::nullopt),
             QStringLiteral("No note matches \"Deploy  Prod\". Try fewer or broader words."));
}

void ProjectNotesToolTextTest::limits_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<std::optional<int>>("limit");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("default of ten") << 12 << std::optional<int>() << 10 << "\u2026and 2 more. Narrow the query or raise the limit.";
    QTest::newRow("zero shows one") << 3 << std::optional<int>(0) << 1 << "\u2026and 2 more. Narrow the query or raise the limit.";
    QTest::newRow("negative shows one") << 3 << std::optional<int>(-4) << 1 << "\u2026and 2 more. Narrow the query or raise the limit.";
    // The limit of 500 is brought down to 50, so 60 - 50 = 10 notes remain for the closing line.
    QTest::newRow("at most fifty") << 60 << std::optional<int>(500) << 50 << "\u2026and 10 more. Narrow the query or raise the limit.";
    QTest::newRow("all fit") << 3 << std::optional<int>(5) << 3 << "    line";
}

void ProjectNotesToolTextTest::limits()
{
    QFETCH(int, count);
    QFETCH(std::optional<int>, limit);
    QFETCH(int, shown);
    QFETCH(QString, lastLine);
    const QStringList lines = ProjectNotesToolText::searchResults(numbered(count), "", limit).split('\n');
    // Excerpt lines start with spaces and the closing line with an ellipsis, so counting a leading
    // "n" counts notes only.
    QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith('n'); }), shown);
    QCOMPARE(lines.last(), lastLine);
}

void ProjectNotesToolTextTest::excerpt_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QString>("expected");
    const QString exact(160, 'x');
    QTest::newRow("exactly the width") << exact << QStringList{} << exact;
    // The ellipsis is part of the width: 161 characters become 159 plus the ellipsis, 160 in all.
    QTest::newRow("one over the width") << exact + "y" << QStringList{} << QString(159, 'x') + "\u2026";
    QTest::newRow("first line holding a term, any case") << "intro\nThe KEY part\nkey again" << QStringList{"key"} << "The KEY part";
    QTest::newRow("no term found: first line") << "\n\n  intro\t\nmore" << QStringList{"absent"} << "intro";
    QTest::newRow("headings and blanks only") << "# A\n  ## B\n \n" << QStringList{} << "";
}

void ProjectNotesToolTextTest::excerpt()
{
    QFETCH(QString, body);
    QFETCH(QStringList, terms);
    QFETCH(QString, expected);
    QCOMPARE(ProjectNotesToolText::excerpt(note("n.md", "T", body), terms, 160), expected);
}

void ProjectNotesToolTextTest::fullText()
{
    ProjectNote read = note("2026-03-05-release.md", "Release", "Body");
    // The body has no final line feed, yet the full text ends in one.
    QCOMPARE(ProjectNotesToolText::fullText(read),
             QStringLiteral("Note 2026-03-05-release.md at /work/app/docs/notes/2026-03-05-release.md\n\n"
                            "---\ntitle: \"Release\"\ncreated: 2026-03-05T09:30:00Z\n---\n\nBody\n"));
    QCOMPARE(ProjectNotesToolText::handle(read), QStringLiteral("2026-03-05-release.md"));
}

QTEST_GUILESS_MAIN(ProjectNotesToolTextTest)
#include "tst_ProjectNotesToolText.moc"
