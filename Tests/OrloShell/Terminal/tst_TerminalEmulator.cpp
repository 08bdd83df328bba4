/*
 * Feeds raw byte streams to a TerminalEmulator and compares the screen text, scroll-back,
 * selection, links, key bytes and replies that come out with expected values. Many tests go
 * through Harness, which sorts the emulator's output into what the user typed and what the
 * terminal answered. The direct text tests instead run one stream through two emulators and
 * compare complete dumps of both. Lines are addressed by ids that run on from the scroll-back into
 * the screen, so tests take them from firstLine() and screenTopLine() and add offsets. Expected
 * texts depend on the size given to the terminal, since the screen text holds one line for each
 * row.
 */
#include "OrloShell/Terminal/TerminalEmulator.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace orlo;

namespace {

// A terminal whose bytes for the program are collected.
struct Harness {
    // The default of five rows is what gives an empty screen the text of four line breaks in the
    // expected strings below.
    explicit Harness(int rows = 5, int columns = 20, int scrollback = 100) : terminal(rows, columns, scrollback)
    {
        // The callback captures this, so a Harness has to stay where it was built: a copy would go
        // on writing into the first one's arrays. Bytes are appended, so a test that checks
        // several steps clears the arrays in between.
        terminal.onOutput = [this](const char* data, size_t size, bool userInput) {
            (userInput ? typed : replies).append(data, qsizetype(size));
        };
    }
    // Built before the two arrays. The callback is attached in the constructor's body, when all
    // three members exist.
    TerminalEmulator terminal;
    // Bytes sent on behalf of the user: keys, pastes and sendText().
    QByteArray typed;
    // Bytes the terminal sends by itself in answer to queries in the stream.
    QByteArray replies;
};

// Everything a stream leaves behind: every cell of the screen and the
// scroll-back, wrapping marks, combining marks and the cursor.
QString dump(const TerminalEmulator& terminal)
{
    QString out;
    // The range is half open and covers the scroll-back first, then the screen. The ids themselves
    // are not written out, only the contents.
    for (long long id = terminal.firstLine(); id < terminal.endLine(); ++id) {
        const TerminalRow row = terminal.line(id);
        // A plus sign marks a row that continues the wrapped row above it, so two streams with
        // equal letters but different wrapping still differ.
        out += row.continuation ? u'+' : u'|';
        for (const TerminalCell& cell : row.cells)
            out += QString::asprintf("%x/%x/%x/%x/%x ", unsigned(cell.ch), cell.fg, cell.bg, cell.attrs, cell.link);
        // Marks are written with the column they belong to, since the cell itself shows only its
        // base character.
        for (const auto& [column, marks] : row.combining)
            out += QString::asprintf("[%d:", column) + QString::fromUcs4(marks.data(), qsizetype(marks.size())) + u']';
        // One line of the dump for each row, which lets directTextDifference() compare row by row
        // and name the first that differs.
        out += u'\n';
    }
    // The cursor comes last and without a line break, so it forms the final line of the dump.
    out += QString::asprintf("cursor %d,%d", terminal.cursorRow(), terminal.cursorColumn());
    return out;
}

// Feeds a stream to two terminals, one writing runs of text straight into its
// screen and one leaving every byte to libvterm, in reads of the given size,
// and gives the first difference (empty when they agree).
QString directTextDifference(const QByteArray& stream, int rows, int columns, int readSize)
{
    // Both get the same small scroll-back, so streams that overflow its 50 lines also compare
    // which lines are dropped.
    TerminalEmulator direct(rows, columns, 50);
    TerminalEmulator plain(rows, columns, 50);
    // Has to be set before the first feed, or the plain terminal would take the start of the
    // stream by the same path as the other.
    plain.setDirectText(false);
    // The read size must be above zero for the loop to advance. mid() stops at the end of the
    // stream, so the last read may be shorter: 10 bytes in reads of 7 give 7 and 3.
    for (qsizetype at = 0; at < stream.size(); at += readSize) {
        direct.feed(stream.mid(at, readSize));
        plain.feed(stream.mid(at, readSize));
    }
    const QStringList a = dump(direct).split(u'\n');
    const QStringList b = dump(plain).split(u'\n');
    // Goes to the end of the longer dump. value() gives an empty string past the end of the
    // shorter one, so a surplus row counts as a difference instead of reading out of range.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString x = a.value(i);
        const QString y = b.value(i);
        if (x != y) {
            // Finds the first character that differs, then steps back 60 for context: a difference
            // at 100 is shown from 40, one at 20 from 0.
            qsizetype at = 0;
            while (at < x.size() && at < y.size() && x.at(at) == y.at(at))
                ++at;
            at = std::max<qsizetype>(0, at - 60);
            // The line number counts rows of the dump from zero, starting at the oldest kept line.
            // It is not a line id.
            return QStringLiteral("line %1, from %2:\n direct %3\n libvterm %4").arg(i).arg(at).arg(x.mid(at, 200), y.mid(at, 200));
        }
    }
    // An empty result is what callers take as agreement.
    return {};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and feeds a test the rows of the
// slot with the same name plus "_data". A new test has to be declared here to run at all.
class TerminalEmulatorTest : public QObject {
    Q_OBJECT

private slots:
    void screenText_data();
    void screenText();
    void scrollingKeepsHistoryInOrder();
    void scrollbackPacksAndUnpacksRows();
    void scrollbackStaysCompact();
    void scrollbackDropsOldestLinesAtCapacity();
    void scrollRegionsAndInsertDelete();
    void scrollRegionsThatDoNotFitAreRefused();
    void alternateScreenKeepsPrimaryContent();
    void resizeKeepsCursorLineAndPullsHistoryBack();
    void wideAndCombiningCharacters();
    void selectionJoinsWrappedLines();
    void selectionModes();
    void searchFindsMatchesInHistoryAndScreen();
    void links_data();
    void links();
    void keyEncodings_data();
    void keyEncodings();
    void kittyKeyboardFlags();
    void pasteIsBracketedAndCannotEndItself();
    void controlStrings_data();
    void controlStrings();
    void controlStringSplitAcrossReads();
    void oversizedControlStringsAreDropped();
    void replyingNeverCountsAsUserInput();
    void longParameterListsStayWithinLibvtermsLimit();
    void largeWritesDoNotExhaustTheStack();
    void directTextMatchesLibvterm_data();
    void directTextMatchesLibvterm();
    void directTextMatchesLibvtermOnMixedStreams();
    void erasingSavedLinesClearsTheScrollback();
    void selectionFollowsItsText_data();
    void selectionFollowsItsText();
    void faintAndConcealed_data();
    void faintAndConcealed();
    void synchronizedOutput();
};

// Each expected text has four line breaks for the five rows of the default Harness. Blanks at the
// end of a row are left out, even when the program wrote them.
void TerminalEmulatorTest::screenText_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("prompt, words with blanks, empty row")
        << QByteArray("$ ls\r\nfoo bar   \r\n") << QStringLiteral("$ ls\nfoo bar\n\n\n");
    QTest::newRow("attributes do not show") << QByteArray("\x1b[1;31mred\x1b[0m plain") << QStringLiteral("red plain\n\n\n\n");
    // Addresses count from 1, so 3;5 is the third row with four columns before the x.
    QTest::newRow("cursor addressing") << QByteArray("\x1b[3;5Hx\x1b[1;1Hy") << QStringLiteral("y\n\n    x\n\n");
    // After six letters the cursor is at column 6; three to the left makes 3, and erasing from
    // there to the end leaves "abc".
    QTest::newRow("erase line") << QByteArray("abcdef\x1b[3D\x1b[K") << QStringLiteral("abc\n\n\n\n");
    QTest::newRow("carriage return overwrites") << QByteArray("hello\rJ") << QStringLiteral("Jello\n\n\n\n");
    QTest::newRow("clear screen") << QByteArray("junk\x1b[2J\x1b[Hnew") << QStringLiteral("new\n\n\n\n");
    // The b is printed once and then repeated three times, giving four between a and c.
    QTest::newRow("repeat the last character") << QByteArray("ab\x1b[3bc") << QStringLiteral("abbbbc\n\n\n\n");
    QTest::newRow("repeat with nothing to repeat") << QByteArray("\x1b[b\x1b[5bok") << QStringLiteral("ok\n\n\n\n");
    // The length is given because the input holds a zero byte, which would otherwise end it. The
    // literal is broken before "b", since b is a hex digit and would join the escape. With no
    // character printed yet, both repeats print nothing and only z shows.
    QTest::newRow("repeat with sub-parameters and a control inside") << QByteArray("\x1b[5:1\x00" "b\x1b[2\x07" "bz", 13) << QStringLiteral("z\n\n\n\n");
    QTest::newRow("double-width lines are drawn as ordinary lines") << QByteArray("\x1b#6wide\x1b#3top") << QStringLiteral("widetop\n\n\n\n");
    // Column 4 is index 3, so the cells at 1 and 2 were never written but must keep b in its
    // place.
    QTest::newRow("unwritten cells inside a line read as spaces") << QByteArray("a\x1b[1;4Hb") << QStringLiteral("a  b\n\n\n\n");
}

void TerminalEmulatorTest::screenText()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    Harness h;
    // Read once before: the text is kept between reads until the screen changes.
    QCOMPARE(h.terminal.screenText(), QStringLiteral("\n\n\n\n"));
    h.terminal.feed(input);
    QCOMPARE(h.terminal.screenText(), expected);
}

void TerminalEmulatorTest::scrollingKeepsHistoryInOrder()
{
    Harness h(3, 10);
    for (int i = 1; i <= 8; ++i)
        h.terminal.feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("line 7\nline 8\n"));
    QCOMPARE(h.terminal.scrollbackCount(), 6);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(h.terminal.lineText(h.terminal.firstLine() + i), QStringLiteral("line %1").arg(i + 1));
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("line 7"));
}

void TerminalEmulatorTest::scrollbackPacksAndUnpacksRows()
{
    Harness h(2, 16);
    // The words take columns 0 to 3 and 5 to 6, the two wide characters 8 to 11, and the e with
    // its accent 13. On two rows the first line feed moves down and the other two scroll, storing
    // this row and an empty one.
    h.terminal.feed("\x1b[1;4;38;5;208mbold\x1b[0m \x1b[48;2;1;2;3mbg\x1b[0m \xe4\xb8\xad\xe6\x96\x87 e\xcc\x81\r\n\r\n\r\n");
    QCOMPARE(h.terminal.scrollbackCount(), 2);
    const TerminalRow stored = h.terminal.line(h.terminal.firstLine());
    // The accent comes back as a separate code point after the e, not merged into one letter.
    QCOMPARE(TerminalEmulator::rowText(stored), QStringLiteral("bold bg 中文 e\u0301"));
    QCOMPARE(stored.cells[0].fg, TerminalColor::indexed(208));
    QVERIFY(stored.cells[0].attrs & TerminalAttr::bold);
    QVERIFY(stored.cells[0].attrs & TerminalAttr::underline);
    QCOMPARE(stored.cells[5].bg, TerminalColor::rgb(1, 2, 3));
    // A wide character fills two cells: the first holds it and the second is marked as its
    // continuation.
    QVERIFY(stored.cells[8].attrs & TerminalAttr::wide);
    QVERIFY(stored.cells[9].attrs & TerminalAttr::wideContinuation);
    // The row has its full width again, although its text ends at column 13.
    QCOMPARE(stored.cells.size(), size_t(16));

    // Packing is lossless for what the screen held.
    TerminalRow row = h.terminal.line(h.terminal.firstLine());
    QCOMPARE(TerminalScrollback::unpack(TerminalScrollback::pack(row), 16), row);
}

void TerminalEmulatorTest::scrollbackStaysCompact()
{
    TerminalEmulator terminal(60, 200, 10000);
    // One letter less than the width, so no line wraps before its line feed and each makes one
    // stored row.
    QByteArray line(199, 'x');
    line += "\r\n";
    // With the cursor's own line there are 10101 lines; less the 60 on the screen, 10041 have
    // scrolled off, which is more than the scroll-back takes.
    for (int i = 0; i < 10100; ++i)
        terminal.feed(line);
    QCOMPARE(terminal.scrollbackCount(), 10000);
    // Ten million bytes for 10000 rows of 200 cells allow under 5 bytes a cell, which rows kept as
    // full cells with colours and attributes would exceed.
    QVERIFY2(terminal.scrollback().storedBytes() < 10 * 1000 * 1000, QByteArray::number(qulonglong(terminal.scrollback().storedBytes())));
}

// Seven lines and the cursor's make eight, so six leave the two-row screen and three of them fit.
// Ids started at 0 with n1, so after n1 to n3 are dropped the first line is 3. Dropping does not
// renumber what stays.
void TerminalEmulatorTest::scrollbackDropsOldestLinesAtCapacity()
{
    Harness h(2, 10, 3);
    for (int i = 1; i <= 7; ++i)
        h.terminal.feed(QByteArray("n") + QByteArray::number(i) + "\r\n");
    QCOMPARE(h.terminal.scrollbackCount(), 3);
    QCOMPARE(h.terminal.lineText(h.terminal.firstLine()), QStringLiteral("n4"));
    QCOMPARE(h.terminal.firstLine(), 3);
    QCOMPARE(h.terminal.screenText(), QStringLiteral("n7\n"));
}

void TerminalEmulatorTest::scrollRegionsAndInsertDelete()
{
    Harness h(5, 10);
    h.terminal.feed("1\r\n2\r\n3\r\n4\r\n5");
    // Region rows 2..4: a line feed at its bottom scrolls only the region.
    h.terminal.feed("\x1b[2;4r\x1b[4;1H\nX");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("1\n3\n4\nX\n5"));
    // The "2" that left the region at its top is gone: lines pushed out of a region that begins
    // below the first row do not become history.
    QCOMPARE(h.terminal.scrollbackCount(), 0);
    // Reverse index at the region's top scrolls it down.
    h.terminal.feed("\x1b[2;1H\x1bMY");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("1\nY\n3\n4\n5"));
    // The region is reset first. Two blanks inserted at the second column push "bcdef" right.
    h.terminal.feed("\x1b[r\x1b[1;1Habcdef\x1b[1;2H\x1b[2@");
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("a  bcdef"));
    // Deleting three cells from the second column takes both blanks and the b.
    h.terminal.feed("\x1b[1;2H\x1b[3P");
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("acdef"));
    // Insert and delete lines.
    h.terminal.feed("\x1b[2;1H\x1b[L");
    // The new line at row 2 moves the rows below down by one, and the 5 falls off the bottom.
    QCOMPARE(h.terminal.screenText(), QStringLiteral("acdef\n\nY\n3\n4"));
    h.terminal.feed("\x1b[1;1H\x1b[2M");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("Y\n3\n4\n\n"));
}

void TerminalEmulatorTest::scrollRegionsThatDoNotFitAreRefused()
{
    Harness h(5, 10);
    h.terminal.feed("1\r\n2\r\n3\r\n4\r\n5");
    // The first region starts at row 6 of a five-row screen and the second has its top below its
    // bottom. With both refused, the line feed at row 5 scrolls the whole screen, and the 1 leaves
    // at the top.
    h.terminal.feed("\x1b[6r\x1b[9;3r\x1b[5;1H\nX");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("2\n3\n4\n5\nX"));
    // A region set before the screen shrank is reset.
    h.terminal.feed("\x1b[2;5r\x1b[3;2H");
    // Shrinking keeps the bottom rows 4, 5 and X. The two line feeds that follow must scroll all
    // three rows; a leftover region starting at row 2 would hold the 4 in place.
    h.terminal.resize(3, 10);
    h.terminal.feed("\x1b[3;1H\r\nY\r\nZ");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("X\nY\nZ"));
}

void TerminalEmulatorTest::alternateScreenKeepsPrimaryContent()
{
    Harness h(3, 10);
    h.terminal.feed("shell$ ");
    // Mode 1049 switches to the alternate screen. The eleven characters written there wrap after
    // ten columns.
    h.terminal.feed("\x1b[?1049h\x1b[H\x1b[2Jfull screen");
    QVERIFY(h.terminal.altScreen());
    QCOMPARE(h.terminal.screenText(), QStringLiteral("full scree\nn\n"));
    for (int i = 0; i < 5; ++i)
        h.terminal.feed("\r\nmore");
    // Lines scrolling off the alternate screen must not enter the history of the primary one.
    QCOMPARE(h.terminal.scrollbackCount(), 0);
    h.terminal.feed("\x1b[?1049l");
    QVERIFY(!h.terminal.altScreen());
    QCOMPARE(h.terminal.screenText(), QStringLiteral("shell$\n\n"));
}

void TerminalEmulatorTest::resizeKeepsCursorLineAndPullsHistoryBack()
{
    Harness h(4, 10);
    h.terminal.feed("a\r\nb\r\nc\r\nd\r\ne");
    // Five lines on four rows: "a" has scrolled off.
    QCOMPARE(h.terminal.scrollbackCount(), 1);
    // Shrinking to two rows moves b and c into the history as well, so the cursor's line stays
    // visible at the bottom.
    h.terminal.resize(2, 10);
    QCOMPARE(h.terminal.screenText(), QStringLiteral("d\ne"));
    QCOMPARE(h.terminal.cursorRow(), 1);
    QCOMPARE(h.terminal.scrollbackCount(), 3);
    // Growing takes the two newest lines back from the history, and the cursor moves down with its
    // line from row 1 to row 3. "a" stays stored.
    h.terminal.resize(4, 6);
    QCOMPARE(h.terminal.screenText(), QStringLiteral("b\nc\nd\ne"));
    QCOMPARE(h.terminal.cursorRow(), 3);
    QCOMPARE(h.terminal.columns(), 6);
    h.terminal.feed("\r\nf");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("c\nd\ne\nf"));
}

void TerminalEmulatorTest::wideAndCombiningCharacters()
{
    Harness h(2, 6);
    // Three characters of two cells each fill the six columns, so x goes to the next row.
    h.terminal.feed("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97x");
    QCOMPARE(h.terminal.screenText(), QStringLiteral("中文字\nx"));
    // Overwriting the right half of a wide character blanks its left half.
    h.terminal.feed("\x1b[1;2Hz");
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral(" z文字"));
    // The mark arrives after its letter and joins the cell of the a instead of taking one of its
    // own.
    h.terminal.feed("\x1b[2;1Ha\xcc\x88");
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine() + 1), QStringLiteral("a\u0308"));
}

void TerminalEmulatorTest::selectionJoinsWrappedLines()
{
    Harness h(4, 10);
    h.terminal.feed("0123456789abcde\r\nnext");
    const long long top = h.terminal.screenTopLine();
    // Fifteen characters on ten columns make a full row and a continuation; "next" began after a
    // line feed and is a line of its own.
    QVERIFY(h.terminal.line(top + 1).continuation);
    QVERIFY(!h.terminal.line(top + 2).continuation);
    int changes = 0;
    h.terminal.onSelectionChanged = [&changes] { ++changes; };
    // Both ends are included: the selection starts at the 2 and column 1 of the last row is the e
    // of "ne". The wrapped rows join without a line break.
    h.terminal.setSelection({top, 2}, {top + 2, 1});
    QCOMPARE(h.terminal.selectedText(), QStringLiteral("23456789abcde\nne"));
    QCOMPARE(changes, 1);
    QVERIFY(h.terminal.isSelected(top + 1, 0));
    // Column 2 is the first one past the end.
    QVERIFY(!h.terminal.isSelected(top + 2, 2));
    // Selecting backwards gives the same text.
    h.terminal.setSelection({top + 2, 1}, {top, 2});
    QCOMPARE(h.terminal.selectedText(), QStringLiteral("23456789abcde\nne"));
    h.terminal.clearSelection();
    QVERIFY(!h.terminal.hasSelection());
    QCOMPARE(h.terminal.selectedText(), QString());
}

void TerminalEmulatorTest::selectionModes()
{
    Harness h(3, 30);
    h.terminal.feed("git commit --amend   \r\nsecond line");
    const long long top = h.terminal.screenTopLine();
    // Both ends are the same cell, the o of "commit"; word mode widens it to columns 4 to 9.
    h.terminal.setSelection({top, 5}, {top, 5}, TerminalSelectionMode::word);
    QCOMPARE(h.terminal.selectedText(), QStringLiteral("commit"));
    // Line mode takes whole rows whatever the columns are. The blanks after "--amend" were written
    // by the program but are not copied.
    h.terminal.setSelection({top, 3}, {top + 1, 0}, TerminalSelectionMode::line);
    QCOMPARE(h.terminal.selectedText(), QStringLiteral("git commit --amend\nsecond line"));
    // The empty third row is part of the selection, which accounts for the line break at the end.
    h.terminal.selectAll();
    QCOMPARE(h.terminal.selectedText(), QStringLiteral("git commit --amend\nsecond line\n"));
}

void TerminalEmulatorTest::searchFindsMatchesInHistoryAndScreen()
{
    Harness h(2, 20);
    // Four lines on two rows: the first two are history and the last two are on the screen, so one
    // search has to cover both.
    h.terminal.feed("Error one\r\nok\r\nerror \xe4\xb8\xad two error\r\nlast");
    // Case is ignored unless asked for, so "Error" counts here and not in the case-sensitive
    // search below.
    const auto matches = h.terminal.find(QStringLiteral("error"));
    QCOMPARE(int(matches.size()), 3);
    QCOMPARE(matches[0].start, (TerminalPosition{h.terminal.firstLine(), 0}));
    QCOMPARE(matches[2].start.column, 13); // after a double-width character
    QCOMPARE(matches[2].length, 5);
    QCOMPARE(int(h.terminal.find(QStringLiteral("error"), Qt::CaseSensitive).size()), 2);
    QCOMPARE(int(h.terminal.find(QStringLiteral("中 t")).size()), 1);
    // Lengths are in cells, not characters: the wide character takes two, the blank and the t one
    // each.
    QCOMPARE(h.terminal.find(QStringLiteral("中 t"))[0].length, 4);
    // An empty search text gives no matches, not one at every position.
    QVERIFY(h.terminal.find(QString()).empty());
}

// The end column is the one after the link: the first address starts at 4 and is 25 characters
// long, so it ends at 29.
void TerminalEmulatorTest::links_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("explicitLink");
    QTest::newRow("web address") << QByteArray("see https://example.com/a?b=1 now") << 10 << QStringLiteral("https://example.com/a?b=1") << 4 << 29
                                 << false;
    QTest::newRow("sentence punctuation is dropped") << QByteArray("(at http://x.y/z).") << 6 << QStringLiteral("http://x.y/z") << 4 << 16 << false;
    // This closing bracket has its opening one inside the address. In the row above the opening
    // one stands before the address, so there the bracket is cut off.
    QTest::newRow("balanced bracket stays") << QByteArray("https://w.org/A_(b)") << 3 << QStringLiteral("https://w.org/A_(b)") << 0 << 19
                                            << false;
    // The text is the target from the escape sequence, while the columns cover the five letters of
    // the label on the screen.
    QTest::newRow("hyperlink escape") << QByteArray("\x1b]8;id=1;https://h.example/p\x1b\\label\x1b]8;;\x1b\\ after") << 2
                                      << QStringLiteral("https://h.example/p") << 0 << 5 << true;
    // The columns cover only the word under the pointer, 7 to 19, but the text goes on to the end
    // of the line.
    QTest::newRow("path words run to the end of the line") << QByteArray("edited docs/plan.md and more") << 9
                                                           << QStringLiteral("docs/plan.md and more") << 7 << 19 << false;
    QTest::newRow("blank gives nothing") << QByteArray("a   b") << 2 << QString() << 0 << 0 << false;
}

void TerminalEmulatorTest::links()
{
    QFETCH(QByteArray, line);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, explicitLink);
    Harness h(3, 40);
    h.terminal.feed(line);
    const auto link = h.terminal.linkAt({h.terminal.screenTopLine(), column});
    // A row with no text expects no link, and its start and end values are not looked at.
    if (text.isEmpty()) {
        QVERIFY(!link);
        return;
    }
    QVERIFY(link);
    QCOMPARE(link->text, text);
    QCOMPARE(link->startColumn, start);
    QCOMPARE(link->endColumn, end);
    QCOMPARE(link->explicitHyperlink, explicitLink);
}

void TerminalEmulatorTest::keyEncodings_data()
{
    QTest::addColumn<QByteArray>("modes");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Plain integers, because a value's type has to match the column it is put in.
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int alt = Qt::AltModifier;
    const int shift = Qt::ShiftModifier;
    // Pushes flag 1 of the kitty keyboard protocol, under which keys that are ambiguous in the old
    // encoding are sent as a code and modifiers.
    const QByteArray kitty("\x1b[>1u");
    QTest::newRow("letter") << QByteArray() << int(Qt::Key_A) << none << "a" << QByteArray("a");
    // With no key code the text alone decides, and it goes out as UTF-8.
    QTest::newRow("unicode text") << QByteArray() << 0 << none << QStringLiteral("é") << QByteArray("\xc3\xa9");
    QTest::newRow("ctrl+c") << QByteArray() << int(Qt::Key_C) << ctrl << "\x03" << QByteArray("\x03");
    // Control keeps the low five bits of the letter: D is 0x44, which gives 0x04. The result must
    // be the same whether or not the key event carries text.
    QTest::newRow("ctrl+d without text") << QByteArray() << int(Qt::Key_D) << ctrl << "" << QByteArray("\x04");
    // The length is needed because the expected byte is zero.
    QTest::newRow("ctrl+space") << QByteArray() << int(Qt::Key_Space) << ctrl << "" << QByteArray("\0", 1);
    QTest::newRow("ctrl+[") << QByteArray() << int(Qt::Key_BracketLeft) << ctrl << "" << QByteArray("\x1b");
    QTest::newRow("alt+b") << QByteArray() << int(Qt::Key_B) << alt << "b" << QByteArray("\x1b" "b");
    QTest::newRow("return") << QByteArray() << int(Qt::Key_Return) << none << "\r" << QByteArray("\r");
    QTest::newRow("alt+return") << QByteArray() << int(Qt::Key_Return) << alt << "\r" << QByteArray("\x1b\r");
    QTest::newRow("tab") << QByteArray() << int(Qt::Key_Tab) << none << "\t" << QByteArray("\t");
    QTest::newRow("shift+tab") << QByteArray() << int(Qt::Key_Backtab) << shift << "" << QByteArray("\x1b[Z");
    // Plain backspace sends DEL, and with control held it sends BS.
    QTest::newRow("backspace") << QByteArray() << int(Qt::Key_Backspace) << none << "\b" << QByteArray("\x7f");
    QTest::newRow("ctrl+backspace") << QByteArray() << int(Qt::Key_Backspace) << ctrl << "" << QByteArray("\x08");
    QTest::newRow("escape") << QByteArray() << int(Qt::Key_Escape) << none << "\x1b" << QByteArray("\x1b");
    QTest::newRow("up") << QByteArray() << int(Qt::Key_Up) << none << "" << QByteArray("\x1b[A");
    QTest::newRow("up in application cursor mode") << QByteArray("\x1b[?1h") << int(Qt::Key_Up) << none << "" << QByteArray("\x1bOA");
    // The number after the semicolon is 1 plus the modifiers, with shift 1, alt 2 and control 4,
    // so control gives 5 and, in the next row, shift gives 2.
    QTest::newRow("ctrl+right") << QByteArray() << int(Qt::Key_Right) << ctrl << "" << QByteArray("\x1b[1;5C");
    QTest::newRow("shift+home") << QByteArray() << int(Qt::Key_Home) << shift << "" << QByteArray("\x1b[1;2H");
    QTest::newRow("delete") << QByteArray() << int(Qt::Key_Delete) << none << "" << QByteArray("\x1b[3~");
    QTest::newRow("page down") << QByteArray() << int(Qt::Key_PageDown) << none << "" << QByteArray("\x1b[6~");
    QTest::newRow("f1") << QByteArray() << int(Qt::Key_F1) << none << "" << QByteArray("\x1bOP");
    QTest::newRow("f5") << QByteArray() << int(Qt::Key_F5) << none << "" << QByteArray("\x1b[15~");
    QTest::newRow("keypad 5, numeric") << QByteArray() << int(Qt::Key_5) << int(Qt::KeypadModifier) << "5" << QByteArray("5");
    // In application mode the keypad digits are sent as the letters from p on, so 5 becomes u.
    QTest::newRow("keypad 5, application") << QByteArray("\x1b=") << int(Qt::Key_5) << int(Qt::KeypadModifier) << "5"
                                           << QByteArray("\x1bOu");
    QTest::newRow("kitty: escape") << kitty << int(Qt::Key_Escape) << none << "\x1b" << QByteArray("\x1b[27u");
    // The key is its lower-case code point, 99 for c, followed by the same modifier number as for
    // the arrow keys.
    QTest::newRow("kitty: ctrl+c") << kitty << int(Qt::Key_C) << ctrl << "\x03" << QByteArray("\x1b[99;5u");
    QTest::newRow("kitty: alt+x") << kitty << int(Qt::Key_X) << alt << "x" << QByteArray("\x1b[120;3u");
    QTest::newRow("kitty: plain text stays") << kitty << int(Qt::Key_A) << none << "a" << QByteArray("a");
    QTest::newRow("kitty: plain return stays") << kitty << int(Qt::Key_Return) << none << "\r" << QByteArray("\r");
    QTest::newRow("kitty: ctrl+backspace") << kitty << int(Qt::Key_Backspace) << ctrl << "" << QByteArray("\x1b[127;5u");
    // Popping the pushed flags brings the one-byte form back.
    QTest::newRow("kitty popped again") << kitty + "\x1b[<u" << int(Qt::Key_Escape) << none << "\x1b" << QByteArray("\x1b");
}

void TerminalEmulatorTest::keyEncodings()
{
    QFETCH(QByteArray, modes);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    Harness h;
    h.terminal.feed(modes);
    // Drops anything the mode sequences caused, so the last check concerns the key press alone.
    h.replies.clear();
    h.terminal.sendKey(key, Qt::KeyboardModifiers(modifiers), text);
    QCOMPARE(h.typed, bytes);
    QVERIFY(h.replies.isEmpty());
}

void TerminalEmulatorTest::kittyKeyboardFlags()
{
    Harness h;
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 0u);
    h.terminal.feed("\x1b[?u");
    QCOMPARE(h.replies, QByteArray("\x1b[?0u"));
    // Each push stores the current flags and sets new ones, so 3 is in force with 1 kept below it.
    h.terminal.feed("\x1b[>1u\x1b[>3u");
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 3u);
    // Mode 2 adds bits to the current entry without pushing: 3 with 4 gives 7.
    h.terminal.feed("\x1b[=4;2u");
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 7u);
    h.replies.clear();
    h.terminal.feed("\x1b[?u");
    QCOMPARE(h.replies, QByteArray("\x1b[?7u"));
    h.terminal.feed("\x1b[<u");
    // One pop removes the whole entry, added bits included, and uncovers the 1.
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 1u);
    // The alternate screen has its own stack.
    h.terminal.feed("\x1b[?1049h");
    // The primary screen's 1 is not carried over.
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 0u);
    h.terminal.feed("\x1b[>1u\x1b[?1049l");
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 1u);
    // Popping more than was pushed ends at no flags.
    h.terminal.feed("\x1b[<5u");
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 0u);
    // A leader split from its sequence by the read still counts.
    h.terminal.feed("\x1b[");
    h.terminal.feed(">1u");
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 1u);
    h.terminal.feed("\x1b");
    h.terminal.feed("[<u");
    QCOMPARE(h.terminal.kittyKeyboardFlags(), 0u);
}

void TerminalEmulatorTest::pasteIsBracketedAndCannotEndItself()
{
    Harness h;
    h.terminal.paste(QStringLiteral("a\nb\r\nc"));
    // A line feed and a CR LF pair each become a single carriage return, as the Return key sends.
    QCOMPARE(h.typed, QByteArray("a\rb\rc"));
    h.typed.clear();
    h.terminal.feed("\x1b[?2004h");
    h.terminal.paste(QStringLiteral("x\x1b[201~; rm -rf ~\n"));
    // The ESC inside the pasted text is removed, so its end marker turns into ordinary characters
    // and the only real one is the terminal's own.
    QCOMPARE(h.typed, QByteArray("\x1b[200~x[201~; rm -rf ~\r\x1b[201~"));
    QVERIFY(h.terminal.bracketedPaste());
}

void TerminalEmulatorTest::controlStrings_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QString>("screen");
    QTest::newRow("title with BEL") << QByteArray("\x1b]0;my title\x07ok") << QStringLiteral("my title") << QByteArray() << QStringLiteral("ok");
    QTest::newRow("title with ST") << QByteArray("\x1b]2;t2\x1b\\ok") << QStringLiteral("t2") << QByteArray() << QStringLiteral("ok");
    // The control byte is dropped from the middle and the letters around it close up.
    QTest::newRow("controls removed from titles") << QByteArray("\x1b]2;a\x01" "b\x07") << QStringLiteral("ab") << QByteArray() << QString();
    QTest::newRow("title query is never answered") << QByteArray("\x1b]2;secret\x07\x1b[21t\x1b[20t") << QStringLiteral("secret") << QByteArray()
                                                   << QString();
    QTest::newRow("clipboard read is never answered") << QByteArray("\x1b]52;c;?\x07") << QString() << QByteArray() << QString();
    QTest::newRow("clipboard write is ignored") << QByteArray("\x1b]52;c;aGVsbG8=\x07x") << QString() << QByteArray() << QStringLiteral("x");
    QTest::newRow("font query is never answered") << QByteArray("\x1b]50;?\x07") << QString() << QByteArray() << QString();
    // Colours are answered with four hex digits a component, the two-digit value written twice.
    QTest::newRow("background colour query") << QByteArray("\x1b]11;?\x07") << QString() << QByteArray("\x1b]11;rgb:1e1e/1e1e/1e1e\x1b\\")
                                             << QString();
    // Two letters leave the cursor in the third column, counted from 1.
    QTest::newRow("cursor position report") << QByteArray("ab\x1b[6n") << QString() << QByteArray("\x1b[1;3R") << QStringLiteral("ab");
    // Three string types the terminal has no use for. Each is swallowed up to its terminator, and
    // none of its content may reach the screen.
    QTest::newRow("application strings are dropped") << QByteArray("\x1b_Gi=1;AAAA\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\z") << QString() << QByteArray()
                                                     << QStringLiteral("z");
    // CAN ends the string at once: the title stays unset and the text after it is printed
    // normally.
    QTest::newRow("string aborted by CAN") << QByteArray("\x1b]0;never\x18shown") << QString() << QByteArray() << QStringLiteral("shown");
    // A control byte between ESC and the bracket does not break the introducer. The next two rows
    // ask the same of high bytes and of an intermediate.
    QTest::newRow("controls inside the introducer") << QByteArray("\x1b\x0c]0;t\x07x") << QStringLiteral("t") << QByteArray() << QStringLiteral("x");
    QTest::newRow("high bytes before the introducer") << QByteArray("\x1b\xff\xff]0;v\x07w") << QStringLiteral("v") << QByteArray() << QStringLiteral("w");
    QTest::newRow("intermediates before the introducer") << QByteArray("\x1b ]0;u\x07y") << QStringLiteral("u") << QByteArray() << QStringLiteral("y");
    // An ESC that does not begin the terminator drops the string but still starts a sequence of
    // its own, so "[1m" must not show as text.
    QTest::newRow("string aborted by another escape") << QByteArray("\x1b]0;never\x1b[1mbold") << QString() << QByteArray()
                                                      << QStringLiteral("bold");
}

void TerminalEmulatorTest::controlStrings()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, title);
    QFETCH(QByteArray, replies);
    QFETCH(QString, screen);
    Harness h(2, 20);
    h.terminal.feed(input);
    QCOMPARE(h.terminal.title(), title);
    QCOMPARE(h.replies, replies);
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), screen);
}

void TerminalEmulatorTest::controlStringSplitAcrossReads()
{
    // Every split of the stream, including between ESC and "\" of the
    // terminator, gives the same result as one read.
    const QByteArray stream("\x1b[2ba\x1b]0;split title\x1b\\b\x1b]8;;https://x.y\x1b\\c\x1b]8;;\x1b\\d\x1bP$qm\x1b\\e");
    // Runs from 1 to one less than the length, so neither part is empty. Each cut gets a new
    // terminal, as leftover parser state would hide a fault of the next one.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        Harness h(2, 20);
        h.terminal.feed(stream.left(cut));
        h.terminal.feed(stream.mid(cut));
        QCOMPARE(h.terminal.title(), QStringLiteral("split title"));
        QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("abcde"));
        // Column 2 is the c, the one letter written while the hyperlink was open.
        const auto link = h.terminal.linkAt({h.terminal.screenTopLine(), 2});
        QVERIFY(link && link->explicitHyperlink);
        QCOMPARE(link->text, QStringLiteral("https://x.y"));
    }
    // One byte at a time.
    Harness h(2, 20);
    for (char c : stream)
        h.terminal.feed(&c, 1);
    QCOMPARE(h.terminal.title(), QStringLiteral("split title"));
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("abcde"));
}

void TerminalEmulatorTest::oversizedControlStringsAreDropped()
{
    Harness h(2, 20);
    // Sets a title first, so the check below can tell a dropped string from one that was cut short
    // and applied.
    h.terminal.feed("\x1b]0;small\x07");
    QByteArray huge("\x1b]0;");
    huge += QByteArray(int(TerminalEmulator::maxStringBytes) + 10, 'x');
    // The literal is broken after the BEL because the a of "after" is a hex digit.
    huge += "\x07" "after";
    h.terminal.feed(huge);
    QCOMPARE(h.terminal.title(), QStringLiteral("small"));
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("after"));
    // A string just under the cap is still served.
    QByteArray fits("\x1b]2;");
    // The "2;" counts towards the limit as well, so two letters fewer make a string of exactly
    // maxStringBytes.
    fits += QByteArray(int(TerminalEmulator::maxStringBytes) - 2, 'y');
    fits += "\x07";
    h.terminal.feed(fits);
    QCOMPARE(h.terminal.title().size(), qsizetype(TerminalEmulator::maxStringBytes) - 2);
    // A hyperlink table that is full hands out no more ids rather than failing.
    for (int i = 0; i < 70000; ++i)
        h.terminal.feed(QByteArray("\x1b]8;;u") + QByteArray::number(i) + "\x07");
    // Goes back to the first column, so the L is the cell tested below. It must be printed even
    // though its link gets no id.
    h.terminal.feed("\r\x1b]8;;https://late\x07L\x1b]8;;\x07");
    const auto link = h.terminal.linkAt({h.terminal.screenTopLine(), 0});
    QVERIFY(!link || !link->explicitHyperlink);
}

void TerminalEmulatorTest::replyingNeverCountsAsUserInput()
{
    Harness h;
    // Asks for the device attributes, the cursor position and the keyboard flags; the answers have
    // to come without the user-input mark.
    h.terminal.feed("\x1b[c\x1b[6n\x1b[?u");
    QVERIFY(!h.replies.isEmpty());
    QVERIFY(h.typed.isEmpty());
    h.terminal.sendText(QStringLiteral("hi"));
    QCOMPARE(h.typed, QByteArray("hi"));
}

void TerminalEmulatorTest::longParameterListsStayWithinLibvtermsLimit()
{
    Harness h(2, 20);
    // Twenty colour attributes: split, and every one still applies.
    h.terminal.feed("\x1b[1;3;4;9;38;2;10;20;30;48;5;200;0;1;38;5;100;48;2;1;2;3;7mX");
    const TerminalCell& cell = h.terminal.screenRow(0).cells[0];
    // The 0 in the middle clears what was set before it, so italic is gone. What remains is bold,
    // foreground 100, background 1,2,3 and reverse. A split inside a colour would leave its
    // numbers to be read as attributes.
    QCOMPARE(cell.fg, TerminalColor::indexed(100));
    QCOMPARE(cell.bg, TerminalColor::rgb(1, 2, 3));
    QVERIFY(cell.attrs & TerminalAttr::bold);
    QVERIFY(cell.attrs & TerminalAttr::reverse);
    QVERIFY(!(cell.attrs & TerminalAttr::italic));
    // Other sequences that long are dropped.
    h.terminal.feed(QByteArray("\x1b[") + QByteArray(40, ':') + "H" + QByteArray("\x1b[") + QByteArray(40, ';') + "Jok");
    // Had the H been carried out, "ok" would have been written over the X.
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("Xok"));
    // Also when the sequence is broken off, or split by the read.
    h.terminal.feed(QByteArray("\x1b[") + QByteArray(36, ':') + "?u!");
    // Neither half is over the limit by itself, so the count has to carry on from one read to the
    // next.
    h.terminal.feed(QByteArray("\x1b[") + QByteArray(20, ';'));
    h.terminal.feed(QByteArray(20, ';') + "m?");
    // The "u!" is text after the sequence broken off by the question mark, and the last "?"
    // follows the one dropped as too long.
    QCOMPARE(h.terminal.lineText(h.terminal.screenTopLine()), QStringLiteral("Xoku!?"));
}

void TerminalEmulatorTest::largeWritesDoNotExhaustTheStack()
{
    TerminalEmulator terminal(24, 80);
    // Sixteen mebibytes in a single feed, so storage that grew on the stack with the size of the
    // write would overflow it.
    const QByteArray big(16 * 1024 * 1024, 'x');
    terminal.feed(big);
    // The bytes fill 209715 rows of 80 and leave 16 over, so the top row of the screen is a full
    // one.
    QCOMPARE(terminal.lineText(terminal.screenTopLine()).size(), 80);
}

void TerminalEmulatorTest::directTextMatchesLibvterm_data()
{
    QTest::addColumn<QByteArray>("stream");
    const QByteArray line = "the quick brown fox jumps over the lazy dog ";
    // The line has 44 characters, so six make 264: six full rows of the 40-column screen and 24
    // more.
    const QByteArray longRun = line.repeated(6);
    QTest::newRow("lines") << (line + "\r\n" + line + line + "\r\n").repeated(20);
    QTest::newRow("runs that wrap over several rows") << longRun + longRun;
    // The first run stops one cell short of the edge. The second crosses it, as "next" and 36
    // letters fill the row and four more wrap.
    QTest::newRow("run ending at the last column") << QByteArray(39, 'x') + "\r\nnext" + QByteArray(40, 'y') + "z";
    // Without wrapping, text past the edge keeps overwriting the last cell instead of starting a
    // row.
    QTest::newRow("autowrap off") << "\x1b[?7l" + longRun + "\r\n" + longRun;
    QTest::newRow("insert mode") << line + "\r\x1b[4h" + line + "\x1b[4l" + line;
    // Text shorter than the row, so what insertion pushes right stays in view.
    QTest::newRow("insert mode then soft reset") << "\x1b[4h\x1b[!pxyz\r" + line.left(20);
    QTest::newRow("insert mode then reset") << "\x1b[4h\x1b" "cxyz\r" + line.left(20);
    QTest::newRow("shifted G1 then reset") << "\x1b)0\x0e\x1b" "c" + line;
    // Insert mode comes first in one list and second in the other, so it has to be found at either
    // place.
    QTest::newRow("insert mode with a second argument") << line + "\r\x1b[4;20h" + line + "\x1b[20;4l" + line;
    // With this set in force letters stand for line-drawing signs, so a run of plain bytes is no
    // longer plain text.
    QTest::newRow("DEC graphics in G0") << "\x1b(0" + line + "\x1b(B" + line;
    QTest::newRow("DEC graphics shifted in") << "\x1b)0\x0e" + line + "\x0f" + line;
    // A control byte inside a sequence takes effect at once and the sequence carries on after it,
    // so the character set changes before the text begins.
    QTest::newRow("shift inside a sequence") << "\x1b)0\x1b[1\x0em" + line + "\x1b[\x0f" "0m" + line;
    QTest::newRow("G2 by locking shift") << "\x1b*0\x1bn" + line + "\x1b(B\x0f" + line;
    // A single shift applies to the next character only; the rest of the run is ordinary again.
    QTest::newRow("single shift") << "\x1b*0\x1bN" + line + line;
    QTest::newRow("UK set") << "\x1b(A#" + line + "#\x1b(B#" + line;
    QTest::newRow("charsets after a reset") << "\x1b(0\x1b" "c" + line;
    QTest::newRow("charsets after a soft reset") << "\x1b(0\x1b[!p" + line;
    // The margins leave 16 columns, so the run has to wrap at column 20 and go on at column 5.
    QTest::newRow("left and right margins") << "\x1b[?69h\x1b[5;20s\x1b[1;5H" + longRun + "\x1b[?69l" + line;
    // In origin mode rows count from the top of the region, so row 2 is row 4 of the screen.
    QTest::newRow("origin mode and a scroll region") << "\x1b[3;5r\x1b[?6h\x1b[2;3H" + longRun + "\x1b[?6l" + longRun;
    QTest::newRow("over double-width characters") << "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\r x" + line
                                                         + "\r\n" + line + "\xe4\xb8\xad\r" + line.left(21);
    // The mark belongs to the last letter of a run already written. In the final case an attribute
    // change stands between the two.
    QTest::newRow("combining mark after a run") << line + "e\xcc\x81" + line + "\x1b[1m\xcc\x88";
    // An unfinished character is broken off by plain text, which must neither vanish nor be joined
    // to it.
    QTest::newRow("UTF-8 split before a run") << line + "\xe4\xb8" + line + "\xe4" + line;
    QTest::newRow("runs between box-drawing characters") << ("\xe2\x94\x82 " + line + "\xe2\x94\x82\r\n").repeated(3) + "\xe2\x94" + line + "\x82";
    // One column is left, too few for a wide character, so it moves to the next row.
    QTest::newRow("wide character at the last column") << QByteArray(39, 'a') + "\xe4\xb8\xad" + line;
    QTest::newRow("protected cells") << "\x1b[1\"q" + line + "\x1b[0\"q\r\x1b[?2K" + line;
    QTest::newRow("hyperlink and colours") << "\x1b]8;;https://x.y\x07\x1b[1;38;5;200;48;2;1;2;3m" + line + "\x1b]8;;\x07\x1b[m" + line;
    QTest::newRow("repeat after a run") << line + "\x1b[5b" + line;
    QTest::newRow("after a malformed sequence") << "\x1b[1<" + line + "\x1b[2\x80" + line + "\x1b[?1;2\x1b" + line;
    QTest::newRow("tabs and backspaces") << line + "\t" + line + "\b\b\b" + line;
    // Bare line feeds keep the column. The stream takes some 75 rows of 40, more than the 6 on the
    // screen and 50 in the scroll-back together, so dropping old lines is compared too.
    QTest::newRow("bottom of the screen scrolls") << (longRun + "\n").repeated(10);
    QTest::newRow("cursor at the last column before a run") << "\x1b[1;40H" + line + "\x1b[2;40H\x1b[C" + line;
    QTest::newRow("faint and concealed runs") << "\x1b[2m" + line + "\x1b[8m" + line + "\x1b[22;28m" + line;
    QTest::newRow("alternate screen") << line + "\x1b[?1049h" + longRun + "\x1b[?1049l" + line;
    QTest::newRow("erase and insert characters") << line + "\r\x1b[5@" + line + "\x1b[3P\x1b[10X" + line;
}

void TerminalEmulatorTest::directTextMatchesLibvterm()
{
    QFETCH(QByteArray, stream);
    // Reads of one byte split every sequence. The longest stream, "lines", has 2720 bytes, so 4096
    // takes each stream whole.
    for (int readSize : {1, 7, 64, 4096}) {
        // The streams above are built for these 40 columns; runs of 39 and 40 would miss the edge
        // at another width.
        const QString difference = directTextDifference(stream, 6, 40, readSize);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("reads of %1: %2").arg(readSize).arg(difference)));
    }
}

void TerminalEmulatorTest::directTextMatchesLibvtermOnMixedStreams()
{
    // Streams pieced together from text runs and sequences that move the
    // cursor, change modes and character sets, and edit the screen.
    const QList<QByteArray> pieces = {
        "lorem ipsum dolor sit amet consectetur", "adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore",
        "\r\n", "\n", "\r", "\t", "\b", "\x1b[H", "\x1b[5;30H", "\x1b[2J", "\x1b[K", "\x1b[1K", "\x1b[3L", "\x1b[2M", "\x1b[4@",
        "\x1b[2P", "\x1b[5X", "\x1b[2;5r", "\x1b[r", "\x1b[?6h", "\x1b[?6l", "\x1b[?7l", "\x1b[?7h", "\x1b[4h", "\x1b[4l",
        "\x1b(0", "\x1b(B", "\x0e", "\x0f", "\x1b)0", "\x1b)B", "\x1bn", "\x1b*0", "\x1b*B", "\x1bN", "\x1bo", "\x1b" "7", "\x1b" "8", "\x1b[?1049h",
        "\x1b[?1049l", "\x1b[1;31m", "\x1b[0m", "\x1b[2m", "\x1b[38;5;2m", "\x1b[?69h\x1b[3;25s", "\x1b[?69l", "\x1b[3b",
        "\xe4\xb8\xad", "e\xcc\x81", "\xcc\x81", "\xe4", "\xb8\xad", "\x1b[1\"q", "\x1b[0\"q", "\x1b[!p", "\x1b" "c", "\x1bM",
        "\x1b[S", "\x1b[T", "\x1b[10C", "\x1b[3D", "\x1b[1<", "\x1b[2\x80", "\x1b]0;title\x07", "\x1b#6",
    };
    // The fixed seed makes each run produce the same streams, so a reported stream number can be
    // found again. Adding a piece or a draw changes the streams that follow.
    QRandomGenerator random(12);
    for (int stream = 0; stream < 300; ++stream) {
        QByteArray bytes;
        // bounded() leaves out its upper end, so a stream has 20 to 139 pieces, on 10 to 69
        // columns and 3 to 10 rows, in reads of 1 to 300 bytes.
        const int length = 20 + int(random.bounded(120));
        for (int i = 0; i < length; ++i)
            bytes += pieces.at(random.bounded(pieces.size()));
        const int columns = 10 + int(random.bounded(60));
        const int rows = 3 + int(random.bounded(8));
        const int readSize = 1 + int(random.bounded(300));
        const QString difference = directTextDifference(bytes, rows, columns, readSize);
        // The message carries the size, the read size and the stream itself, percent-encoded to
        // keep control bytes out of the log, which is enough to repeat the case alone.
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("stream %1 (%2x%3, reads of %4): %5\n%6")
                                                      .arg(stream)
                                                      .arg(rows)
                                                      .arg(columns)
                                                      .arg(readSize)
                                                      .arg(difference, QString::fromLatin1(bytes.toPercentEncoding()))));
    }
}

void TerminalEmulatorTest::erasingSavedLinesClearsTheScrollback()
{
    Harness h(3, 10, 50);
    for (int i = 1; i <= 8; ++i)
        h.terminal.feed(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    QCOMPARE(h.terminal.scrollbackCount(), 6);
    // Taken before the erase, to show afterwards that ids go on and do not start again at zero.
    const long long screenTop = h.terminal.screenTopLine();
    // What clear(1) writes: home, erase the screen, erase the saved lines.
    h.terminal.feed("\x1b[H\x1b[2J\x1b[3J$ ");
    QCOMPARE(h.terminal.scrollbackCount(), 0);
    QCOMPARE(h.terminal.screenText(), QStringLiteral("$\n\n"));
    // The screen's lines keep their ids, so positions held elsewhere stay valid.
    QCOMPARE(h.terminal.screenTopLine(), screenTop);
    // With no history left, the first line and the top of the screen are the same.
    QCOMPARE(h.terminal.firstLine(), screenTop);
    h.terminal.feed("\r\nnext\r\nmore\r\n");
    // From the first row, two line feeds move down and the third scrolls, so the prompt line is
    // the first to be stored again.
    QCOMPARE(h.terminal.scrollbackCount(), 1);
    QCOMPARE(h.terminal.lineText(h.terminal.firstLine()), QStringLiteral("$"));
}

void TerminalEmulatorTest::selectionFollowsItsText_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("text");
    // The screen is 4 rows of 20 with a 3-line scroll-back; "beta gamma" on
    // the second row is selected.
    QTest::newRow("another row changes") << QByteArray("\x1b[4;1Hprompt$ ls") << true << QStringLiteral("beta gamma");
    QTest::newRow("the same text written again") << QByteArray("\x1b[2;1Hbeta gamma") << true << QStringLiteral("beta gamma");
    // Two lines scroll off, "alpha" and the selected one. Both fit in the scroll-back, so the id
    // still leads to the text.
    QTest::newRow("scrolled into the scroll-back") << QByteArray("\x1b[4;1H\n\n") << true << QStringLiteral("beta gamma");
    // Replaces five of the ten selected cells; a partial change is enough to drop the selection.
    QTest::newRow("written over") << QByteArray("\x1b[2;1Hdelta") << false << QString();
    QTest::newRow("erased") << QByteArray("\x1b[2;1H\x1b[2K") << false << QString();
    QTest::newRow("moved by a scroll within a region") << QByteArray("\x1b[2;4r\x1b[4;1H\n\x1b[r") << false << QString();
    // Six lines scroll off and the last three are kept. The selected line was the second, so it is
    // gone.
    QTest::newRow("scrolled out of the scroll-back") << QByteArray("\x1b[4;1H\n\n\n\n\n\n") << false << QString();
    QTest::newRow("scroll-back erased") << QByteArray("\x1b[4;1H\n\n\x1b[3J") << false << QString();
    QTest::newRow("alternate screen") << QByteArray("\x1b[?1049h") << false << QString();
}

void TerminalEmulatorTest::selectionFollowsItsText()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, kept);
    QFETCH(QString, text);
    Harness h(4, 20, 3);
    h.terminal.feed("alpha\r\nbeta gamma\r\nepsilon");
    const long long line = h.terminal.screenTopLine() + 1;
    // Column 9 is the last letter, as the end is included.
    h.terminal.setSelection({line, 0}, {line, 9});
    QCOMPARE(h.terminal.selectedText(), QStringLiteral("beta gamma"));
    int changes = 0;
    // Attached after the selection is made, so only changes caused by the output are counted.
    h.terminal.onSelectionChanged = [&changes] { ++changes; };
    h.terminal.feed(output);
    QCOMPARE(h.terminal.hasSelection(), kept);
    QCOMPARE(h.terminal.selectedText(), text);
    // Losing the selection is reported exactly once, and output that leaves it alone is not
    // reported at all.
    QCOMPARE(changes, kept ? 0 : 1);
}

void TerminalEmulatorTest::faintAndConcealed_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("attrs");
    const int faint = TerminalAttr::faint;
    const int concealed = TerminalAttr::concealed;
    const int bold = TerminalAttr::bold;
    QTest::newRow("faint") << QByteArray("\x1b[2mX") << faint;
    // Code 22 ends both at once; there is no separate end for faint.
    QTest::newRow("normal intensity ends faint and bold") << QByteArray("\x1b[1;2m\x1b[22mX") << 0;
    QTest::newRow("bold and faint together") << QByteArray("\x1b[2m\x1b[1mX") << (faint | bold);
    QTest::newRow("reset") << QByteArray("\x1b[2;8m\x1b[mX") << 0;
    // Codes in one sequence apply from left to right: the 0 ends concealed and the 2 after it
    // still counts.
    QTest::newRow("reset before faint in one sequence") << QByteArray("\x1b[8m\x1b[0;2mX") << faint;
    QTest::newRow("concealed") << QByteArray("\x1b[8mX") << concealed;
    QTest::newRow("revealed") << QByteArray("\x1b[8;2m\x1b[28mX") << faint;
    // Here 2 and 8 are colour numbers after 38;5 and 48;5. A reader that took each number by
    // itself would set faint and concealed.
    QTest::newRow("indexed colour 2 is no faint") << QByteArray("\x1b[38;5;2;48;5;8mX") << 0;
    QTest::newRow("true colour 2 and 8 are no attributes") << QByteArray("\x1b[48;2;2;8;2mX") << 0;
    // The colon form has an empty field between the 2 and the components, and all of it is one
    // parameter.
    QTest::newRow("colour with sub-parameters") << QByteArray("\x1b[38:2::2:8:2mX") << 0;
    // The literals are broken because 7 and 8 are hex digits and would join the escape before
    // them.
    QTest::newRow("saved and restored with the cursor") << QByteArray("\x1b[2m\x1b" "7\x1b[0m\x1b" "8X") << faint;
    QTest::newRow("saved with the alternate screen") << QByteArray("\x1b[8m\x1b[?1049h\x1b[0m\x1b[?1049lX") << concealed;
    QTest::newRow("soft reset") << QByteArray("\x1b[2;8m\x1b[!pX") << 0;
    // The 0 ends the first bold. The 1 and the final 2 come after it, and the 2 follows a complete
    // colour, so it means faint.
    QTest::newRow("in a long list") << QByteArray("\x1b[1;3;4;9;38;2;10;20;30;48;5;200;0;1;38;5;100;2mX") << (faint | bold);
}

void TerminalEmulatorTest::faintAndConcealed()
{
    QFETCH(QByteArray, output);
    QFETCH(int, attrs);
    Harness h(3, 20, 10);
    // On three rows, two of the four line feeds scroll, so the tested row is read from the
    // scroll-back.
    h.terminal.feed("before " + output + " after\r\n\n\n\n");
    // The attributes reach the cell and survive the scroll-back's packing.
    const TerminalRow row = h.terminal.line(h.terminal.firstLine());
    // The X follows the seven characters of "before ".
    const int column = int(QByteArray("before ").size());
    // Leaves out other attributes, such as the underline one row sets, so the rows compare only
    // the three at stake.
    const int mask = TerminalAttr::faint | TerminalAttr::concealed | TerminalAttr::bold;
    QCOMPARE(row.cells[size_t(column)].attrs & mask, attrs);
    // Text written before the sequence must not be changed by it.
    QCOMPARE(row.cells[0].attrs & mask, 0);
    // Concealed text is still copied.
    h.terminal.setSelection({h.terminal.firstLine(), 0}, {h.terminal.firstLine(), 19});
    QCOMPARE(h.terminal.selectedText(), QStringLiteral("before X after"));
}

void TerminalEmulatorTest::synchronizedOutput()
{
    Harness h;
    h.terminal.feed("\x1b[?2026$p");
    // In the answer 2 stands for a mode that is off and 1 for one that is on.
    QCOMPARE(h.replies, QByteArray("\x1b[?2026;2$y"));
    h.replies.clear();
    h.terminal.feed("\x1b[?2026h");
    QVERIFY(h.terminal.synchronizedUpdate());
    h.terminal.feed("\x1b[?2026$p");
    QCOMPARE(h.replies, QByteArray("\x1b[?2026;1$y"));
    // The mode comes second in the list, after cursor visibility, so each number has to be looked
    // at and not only the first.
    h.terminal.feed("frame\x1b[?25;2026l");
    QVERIFY(!h.terminal.synchronizedUpdate());
    // Other modes are still answered by libvterm.
    h.replies.clear();
    h.terminal.feed("\x1b[?7$p");
    // Mode 7 is autowrap, which is on from the start.
    QCOMPARE(h.replies, QByteArray("\x1b[?7;1$y"));
}

// Runs without a display, as no test opens a window. The include below brings in the meta-object
// code the class needs, because it is declared in a source file.
QTEST_GUILESS_MAIN(TerminalEmulatorTest)
#include "tst_TerminalEmulator.moc"
