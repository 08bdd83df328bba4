/*
 * Checks how text from outside is made fit to show: direction controls are removed, piled-up
 * combining marks are thinned and the length is capped. There are two forms, a line and a block,
 * each with its own length, and only a line is wrapped in isolates when it holds right-to-left
 * text. One table compares exact results, and a second set feeds in about a million units of one
 * character to show that the output stays bounded whatever comes in.
 */
#include "OrloCore/Foundation/OutsideText.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace orlo;

namespace {

QString repeated(const QString& part, qsizetype times)
{
    return part.repeated(times);
}

} // namespace

class OutsideTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("oneLine");
        QTest::addColumn<QString>("expected");
        // U+2068 opens an isolate and U+2069 closes it, so right-to-left text between them cannot
        // reorder what stands around it. The input may hold the same two characters, but those are
        // dropped; only the pair added around the result remains.
        const QString fsi = QStringLiteral("\u2068");
        const QString pdi = QStringLiteral("\u2069");
        const QString ellipsis = QStringLiteral("\u2026");
        QTest::newRow("plain title") << QStringLiteral("Fix the build") << true << QStringLiteral("Fix the build");
        QTest::newRow("empty") << QString() << true << QString();
        QTest::newRow("override in a title does nothing")
            << QStringLiteral("ctx \u202Egnp.exe\u202C") << true << QStringLiteral("ctx gnp.exe");
        // Twelve controls stand between thirteen letters, one in each gap, so any control that
        // slipped through would show up between two known letters.
        QTest::newRow("every direction control dropped from a line")
            << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De\u202Ef\u2066g\u2067h\u2068i\u2069j\u200Ek\u200Fl\u061Cm") << true
            << QStringLiteral("abcdefghijklm");
        QTest::newRow("a right-to-left title is isolated")
            << QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1") << true << fsi + QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1") + pdi;
        // The override is gone from the result and the isolates enclose only the two letters that
        // are left.
        QTest::newRow("an override before right-to-left text goes, the text is isolated")
            << QStringLiteral("\u202E\u0627\u0628") << true << fsi + QStringLiteral("\u0627\u0628") + pdi;
        QTest::newRow("a block keeps its lines, not its controls")
            << QStringLiteral("one\n\u202Etwo\u202C") << false << QStringLiteral("one\ntwo");
        QTest::newRow("a block is not isolated") << QStringLiteral("\u05D0\u05D1") << false << QStringLiteral("\u05D0\u05D1");
        QTest::newRow("a line keeps its line breaks") << QStringLiteral("a\nb") << true << QStringLiteral("a\nb");
        QTest::newRow("a few marks on a letter stay")
            << QStringLiteral("Vi\u00EA\u0323t e\u0301\u0302\u0303\u0304") << true << QStringLiteral("Vi\u00EA\u0323t e\u0301\u0302\u0303\u0304");
        // The count starts again at each letter: nine marks on e are cut to four, while the single
        // mark on x is kept.
        QTest::newRow("marks past four on a letter go")
            << QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 9) + QStringLiteral("x\u0302") << true
            << QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 4) + QStringLiteral("x\u0302");
        // The line ends in an ellipsis although only e and four marks are kept, so dropped marks
        // can still lead to a cut. The block in the next row does reach the "!" behind the same
        // 100,000 marks.
        QTest::newRow("e and 100,000 acute accents, as a line")
            << QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 100000) << true
            << QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 4) + ellipsis;
        QTest::newRow("e and 100,000 acute accents, as a block")
            << QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 100000) + QStringLiteral("!") << false
            << QStringLiteral("e") + repeated(QStringLiteral("\u0301"), 4) + QStringLiteral("!");
        QTest::newRow("a line at its length is whole") << repeated(QStringLiteral("a"), OutsideText::lineLength) << true
                                                      << repeated(QStringLiteral("a"), OutsideText::lineLength);
        // One letter more than the limit is enough for a cut. The ellipsis comes on top of the
        // full length, so the result is one unit longer than lineLength.
        QTest::newRow("a line past its length is cut") << repeated(QStringLiteral("a"), OutsideText::lineLength + 1) << true
                                                      << repeated(QStringLiteral("a"), OutsideText::lineLength) + ellipsis;
        // The input is 3,000,000 units long. The expected text is first made longer than needed
        // and then cut to blockLength, so the cut may fall anywhere within the three-unit pattern.
        QTest::newRow("a block past its length is cut") << repeated(QStringLiteral("ab\n"), 1000000) << false
                                                       << repeated(QStringLiteral("ab\n"), OutsideText::blockLength).left(OutsideText::blockLength) + ellipsis;
        // A letter of two units at the cut is not split.
        QTest::newRow("a cut never splits a surrogate pair")
            << repeated(QStringLiteral("a"), OutsideText::lineLength - 1) + QStringLiteral("\U0001F600") << true
            << repeated(QStringLiteral("a"), OutsideText::lineLength - 1) + ellipsis;
        // The joiner U+200D between the two emoji has to stay, although its neighbours U+200E and
        // U+200F are direction controls and are dropped.
        QTest::newRow("emoji stay") << QStringLiteral("\U0001F468\u200D\U0001F469 ok") << true
                                    << QStringLiteral("\U0001F468\u200D\U0001F469 ok");
    }

    void shown()
    {
        QFETCH(QString, text);
        QFETCH(bool, oneLine);
        QFETCH(QString, expected);
        const QString result = OutsideText::shown(text, oneLine ? OutsideText::Form::line : OutsideText::Form::block);
        QCOMPARE(result, expected);
    }

    // Whatever the text, what a view lays out is bounded: a megabyte of
    // letters, of marks, or of controls.
    void shownIsBounded_data()
    {
        QTest::addColumn<QString>("text");
        // 1 << 20 is 1,048,576 UTF-16 units. The four rows take different paths: letters are kept
        // up to the limit, marks have no letter to sit on, overrides are dropped, and
        // right-to-left letters also bring in the isolates.
        QTest::newRow("1 MB of letters") << repeated(QStringLiteral("x"), 1 << 20);
        QTest::newRow("1 MB of marks") << repeated(QStringLiteral("\u0301"), 1 << 20);
        QTest::newRow("1 MB of overrides") << repeated(QStringLiteral("\u202E"), 1 << 20);
        QTest::newRow("1 MB of right-to-left letters") << repeated(QStringLiteral("\u05D0"), 1 << 20);
    }

    void shownIsBounded()
    {
        QFETCH(QString, text);
        const QString line = OutsideText::line(text);
        // The 3 units allowed beyond the limit are the ellipsis and the two isolates, which a cut
        // right-to-left line needs together.
        QVERIFY2(line.size() <= OutsideText::lineLength + 3, qPrintable(QString::number(line.size())));
        QVERIFY2(!line.contains(QChar(0x202E)), "an override stayed in a line");
        const QString block = OutsideText::block(text);
        QVERIFY2(!block.contains(QChar(0x202E)), "an override stayed in a block");
        // A block is never isolated in the table above, so only the ellipsis may go past its
        // limit.
        QVERIFY2(block.size() <= OutsideText::blockLength + 1, qPrintable(QString::number(block.size())));
    }
};

QTEST_GUILESS_MAIN(OutsideTextTest)
#include "tst_OutsideText.moc"
