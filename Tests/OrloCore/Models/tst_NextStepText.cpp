/*
 * Checks two pieces of text made for a next step: a headline taken from a title or, failing that,
 * from the content, and a short note cut from a selection. Qt Test runs each slot once per row of
 * the table built by its _data partner. The slot fetches cells by column name and type, so a
 * renamed or retyped column has to change in both.
 */
#include "OrloCore/Models/NextCapture.h"
#include "OrloCore/Models/ThreadNextHeadline.h"

#include <QTest>

using namespace orlo;

// Makes the optional known to Qt's meta-type system, through which the test tables store and fetch
// their cells.
Q_DECLARE_METATYPE(std::optional<QString>)

class NextStepTextTest : public QObject {
    Q_OBJECT

private slots:
    void headline_data();
    void headline();
    void captureNote_data();
    void captureNote();
};

void NextStepTextTest::headline_data()
{
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");

    const std::optional<QString> none;
    QTest::newRow("title with blanks around") << std::optional<QString>("  Fix login \n") << "body" << "Fix login";
    QTest::newRow("blank title falls back") << std::optional<QString>(" \t\n\u2028 ") << "first\nsecond" << "first";
    QTest::newRow("empty lines then level-two heading") << none << "\n\n  ##   Ship it  \nmore" << "Ship it";
    QTest::newRow("heading mark glued to text") << none << "#Title" << "Title";
    QTest::newRow("closing mark stays") << none << "## Title ##" << "Title ##";
    QTest::newRow("ordinary line keeps its blanks") << none << "\n  plain text \t\nnext" << "  plain text \t";
    // Stripping the marks would leave nothing, so the line comes back with its blanks, and the
    // search does not go on to "later text".
    QTest::newRow("marks only line is answered as is") << none << "  ###  \nlater text" << "  ###  ";
    QTest::newRow("empty content unchanged") << none << "" << "";
    QTest::newRow("blank content unchanged") << none << " \n\t\n  " << " \n\t\n  ";
    QTest::newRow("no-break space is a blank") << none << "\u00A0\n\u00A0# Head\u00A0" << "Head";
}

void NextStepTextTest::headline()
{
    QFETCH(std::optional<QString>, title);
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QCOMPARE(ThreadNextHeadline::text(title, content), expected);
    // Without a title, the overload that takes only the content has to give the same answer.
    if (!title)
        QCOMPARE(ThreadNextHeadline::text(content), expected);
}

void NextStepTextTest::captureNote_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("limit");
    QTest::addColumn<std::optional<QString>>("expected");

    const QString letters300(300, QChar('a'));
    QString words; // 60 words of 5 letters: word i starts at 6 * i
    for (int i = 0; i < 60; ++i)
        words += (i ? " " : "") + QString(5, QChar('a' + i % 26));

    // The NULs are added as QChar because a C string literal would end at the first one.
    QTest::newRow("NUL breaks words") << QString("a") + QChar(0) + QChar(0) + "b" << 280 << std::optional<QString>("a b");
    QTest::newRow("runs of white space collapse")
        << " \t one \n\n two\r\n\u2028three\u00A0 " << 280 << std::optional<QString>("one two three");
    QTest::newRow("only white space and NUL") << QString(" \t\n") + QChar(0) + "\r\u2029" << 280 << std::optional<QString>();
    QTest::newRow("empty") << "" << 280 << std::optional<QString>();
    // With no space to go back to, the cut falls at 280 exactly. The ellipsis comes on top of the
    // limit, giving 281 characters.
    QTest::newRow("300 letters without a space")
        << letters300 << 280 << std::optional<QString>(QString(280, QChar('a')) + "…");
    QTest::newRow("exactly the limit stays whole") << QString(280, QChar('b')) << 280 << std::optional<QString>(QString(280, QChar('b')));
    // The first 280 characters end inside the word at 276..280: the cut goes
    // back to the space at 275.
    QTest::newRow("cut at the last space") << words << 280 << std::optional<QString>(words.left(275) + "…");
    // Each emoji is one grapheme but two UTF-16 units: five make 10 units, and a limit of 4 keeps
    // four of them, or 8 units, plus the ellipsis.
    QTest::newRow("graphemes are counted, not code units")
        << QString("\U0001F600").repeated(5) << 4 << std::optional<QString>(QString("\U0001F600").repeated(4) + "…");
}

void NextStepTextTest::captureNote()
{
    QFETCH(QString, selection);
    QFETCH(int, limit);
    QFETCH(std::optional<QString>, expected);
    const auto note = NextCapture::note(selection, limit);
    QCOMPARE(note, expected);
    // The bound allows two code units for each grapheme and spare room for the ellipsis: limit 4
    // gives 10, and the emoji note has 9. A row with longer grapheme clusters would need a wider
    // bound.
    if (note)
        QVERIFY(note->size() <= 2 * (limit + 1));
}

QTEST_GUILESS_MAIN(NextStepTextTest)
#include "tst_NextStepText.moc"
