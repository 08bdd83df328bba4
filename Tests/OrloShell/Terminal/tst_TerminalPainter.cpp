// What the terminal view paints: pixels sampled from the view rendered
// offscreen.

#include "OrloShell/Terminal/OrloTerminalView.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace orlo;

namespace {

const QColor background(16, 16, 24);
const QColor foreground(230, 230, 230);
const QColor cursor(250, 200, 0);
const QColor selection(40, 90, 160);

std::array<TerminalRgb16, 16> ansiColors()
{
    std::array<TerminalRgb16, 16> colors{};
    for (int i = 0; i < 16; ++i) {
        const quint16 high = i >= 8 ? 0xffff : 0xc0c0;
        colors[size_t(i)] = TerminalRgb16{quint16(i & 1 ? high : 0x1010), quint16(i & 2 ? high : 0x1010), quint16(i & 4 ? high : 0x1010)};
    }
    return colors;
}

QColor ansi(int index)
{
    const TerminalRgb16 c = ansiColors()[size_t(index)];
    return QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
}

// A view of a known look, shown, its terminal 10 x 40.
struct Fixture {
    QWidget window;
    OrloTerminalView* view;
    explicit Fixture(int scrollback = 100, double lineSpacing = 1.0)
    {
        view = new OrloTerminalView(scrollback, &window);
        view->setTerminalFont(QFont(QStringLiteral("monospace"), 13));
        view->setLineSpacing(lineSpacing);
        view->setDefaultBackground(background);
        view->setDefaultForeground(foreground);
        view->setCursorColor(cursor);
        view->setSelectionBackground(selection);
        view->installAnsiColors(ansiColors());
        const QSize cell = view->cellSize();
        const int frame = view->frameWidth() * 2;
        const int bar = view->verticalScrollBar()->sizeHint().width();
        view->resize(40 * cell.width() + 4 + frame + bar, 10 * cell.height() + 4 + frame);
        window.resize(view->size());
        window.show();
    }
    // The program's output, as the session receives it.
    void receive(const QByteArray& bytes) { view->session().receive(bytes); }
    // Until the view has been told of the next frame.
    void frame() const
    {
        QSignalSpy shown(&view->session(), &TerminalSession::screenChanged);
        QVERIFY(shown.wait(5000));
    }
    QImage shot() const { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect cell(int row, int column) const { return view->cellRect(row, column); }
    QImage cellImage(int row, int column, int width = 1) const
    {
        const QRect first = cell(row, column);
        return shot().copy(QRect(first.topLeft(), QSize(first.width() * width, first.height())));
    }
};

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixel of an image farthest from a colour: the core of a glyph drawn
// over it.
QColor farthestFrom(const QImage& image, const QColor& from)
{
    QColor best = from;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, from) > distance(best, from))
                best = c;
        }
    }
    return best;
}

// Which pixels of an image differ from a colour: the shape of what was drawn.
QList<QPoint> shape(const QImage& image, const QColor& over)
{
    QList<QPoint> points;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (distance(image.pixelColor(x, y), over) > 60)
                points.append(QPoint(x, y));
        }
    }
    return points;
}

QColor halfway(const QColor& a, const QColor& b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

class TerminalPainterTest : public QObject {
    Q_OBJECT

private slots:
    void cellColours_data();
    void cellColours();
    void cursorCoversTheWholeCharacter_data();
    void cursorCoversTheWholeCharacter();
    void selectionHighlight();
    void blocksAndLinesJoinAcrossCells();
    void topLineStaysWhileOutputArrives();
    void markedFrameIsPaintedWhole();
    void fallbackGlyphsStayInTheirCells();
    void textLooksAsItsLettersAlone_data();
    void textLooksAsItsLettersAlone();
};

void TerminalPainterTest::cellColours_data()
{
    QTest::addColumn<QByteArray>("sgr");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("under");
    const QColor red = ansi(1);
    const QColor green = ansi(2);
    QTest::newRow("default") << QByteArray() << foreground << background;
    QTest::newRow("red on green") << QByteArray("31;42") << red << green;
    QTest::newRow("bold keeps its colour") << QByteArray("1;31") << red << background;
    QTest::newRow("bright") << QByteArray("91") << ansi(9) << background;
    QTest::newRow("faint") << QByteArray("2;31;42") << halfway(red, green) << green;
    QTest::newRow("faint default") << QByteArray("2") << halfway(foreground, background) << background;
    QTest::newRow("inverse") << QByteArray("7;31;42") << green << red;
    QTest::newRow("inverse default") << QByteArray("7") << background << foreground;
    QTest::newRow("concealed") << QByteArray("8;31;42") << green << green;
    QTest::newRow("256 colours") << QByteArray("38;5;196;48;5;21") << QColor(255, 0, 0) << QColor(0, 0, 255);
    QTest::newRow("grey ramp") << QByteArray("38;5;250;48;5;232") << QColor(188, 188, 188) << QColor(8, 8, 8);
    QTest::newRow("true colour") << QByteArray("38;2;10;200;99;48;2;120;1;250") << QColor(10, 200, 99) << QColor(120, 1, 250);
}

void TerminalPainterTest::cellColours()
{
    QFETCH(QByteArray, sgr);
    QFETCH(QColor, text);
    QFETCH(QColor, under);
    Fixture fixture;
    // A full block (drawn as geometry, exactly its colour), a letter (drawn
    // from the font) and a blank, in one style; the cursor out of the way.
    fixture.receive("\x1b[" + sgr + "m\xe2\x96\x88M \x1b[m\x1b[5;1H");
    fixture.frame();
    const QImage shot = fixture.shot();
    const QRect block = fixture.cell(0, 0);
    QCOMPARE(shot.pixelColor(block.center()), text);
    QCOMPARE(shot.pixelColor(fixture.cell(0, 2).center()), under);
    // The letter's strongest pixel is its colour, over the cell's background.
    const QImage letter = shot.copy(fixture.cell(0, 1));
    QCOMPARE(letter.pixelColor(0, 0), under);
    const QColor core = farthestFrom(letter, under);
    QVERIFY2(distance(core, text) <= 24, qPrintable(core.name() + QStringLiteral(" for ") + text.name()));
}

void TerminalPainterTest::cursorCoversTheWholeCharacter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("narrow") << QByteArray("M") << 1;
    QTest::newRow("bold") << QByteArray("\x1b[1mM") << 1;
    QTest::newRow("italic") << QByteArray("\x1b[3mM") << 1;
    QTest::newRow("combining mark") << QByteArray("e\xcc\x81") << 1;
    QTest::newRow("wide") << QByteArray("\xe4\xb8\xad") << 2;
}

void TerminalPainterTest::cursorCoversTheWholeCharacter()
{
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    Fixture fixture;
    fixture.view->setFocus();
    QTRY_VERIFY(fixture.view->hasFocus());
    // The character in the background's colour on the cursor's colour, and
    // the character under a block cursor: the same pixels, whole character,
    // weight, slant and marks.
    fixture.receive("\x1b[38;2;16;16;24;48;2;250;200;0m" + text + "\x1b[m\x1b[3;1H");
    fixture.frame();
    const QImage expected = fixture.cellImage(0, 0, width);
    fixture.receive("\x1b[H\x1b[2K" + text + "\x1b[m\x1b[1;1H");
    fixture.frame();
    const QImage covered = fixture.cellImage(0, 0, width);
    QCOMPARE(covered.pixelColor(covered.width() - 1, 0), cursor);
    QVERIFY(!shape(covered, cursor).isEmpty());
    QCOMPARE(covered, expected);
    // The cell after it is not covered.
    QCOMPARE(fixture.cellImage(0, width).pixelColor(0, 0), background);
}

void TerminalPainterTest::selectionHighlight()
{
    Fixture fixture;
    fixture.receive("\x1b[41mone\x1b[m two three");
    fixture.frame();
    const long long line = fixture.view->emulator().screenTopLine();
    fixture.view->emulator().setSelection(TerminalPosition{line, 1}, TerminalPosition{line, 5});
    fixture.frame();
    const QImage shot = fixture.shot();
    // Selected: columns 1 to 5, over a coloured background too; the text
    // keeps its colour on the highlight.
    QCOMPARE(shot.pixelColor(fixture.cell(0, 0).topLeft()), ansi(1));
    for (int column = 1; column < 6; ++column)
        QCOMPARE(shot.pixelColor(fixture.cell(0, column).topLeft()), selection);
    QCOMPARE(shot.pixelColor(fixture.cell(0, 6).topLeft()), background);
    QVERIFY(distance(farthestFrom(shot.copy(fixture.cell(0, 4)), selection), foreground) <= 24);
    // Cleared, it goes.
    fixture.view->emulator().clearSelection();
    fixture.frame();
    QCOMPARE(fixture.shot().pixelColor(fixture.cell(0, 3).topLeft()), background);
}

void TerminalPainterTest::blocksAndLinesJoinAcrossCells()
{
    // Rows taller than the font, as with a line spacing above one.
    Fixture fixture(100, 1.4);
    // A full block over a full block; a vertical line over a cross over a
    // vertical line; a box's top edge; an upper half block.
    fixture.receive("\xe2\x96\x88 \xe2\x94\x82 \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x96\x80\r\n"
                    "\xe2\x96\x88 \xe2\x94\xbc\r\n"
                    "  \xe2\x94\x82\x1b[9;1H");
    fixture.frame();
    const QImage shot = fixture.shot();
    const QRect first = fixture.cell(0, 0);
    // Down the middle of column 0 (two rows) and column 2 (three rows): no gap.
    for (int y = first.top(); y < first.top() + 2 * first.height(); ++y)
        QVERIFY2(shot.pixelColor(first.center().x(), y) == foreground, qPrintable(QString::number(y)));
    const int middle = fixture.cell(0, 2).center().x();
    for (int y = first.top(); y < first.top() + 3 * first.height(); ++y)
        QVERIFY2(distance(shot.pixelColor(middle, y), foreground) < 10, qPrintable(QString::number(y)));
    // Across the box's top edge from the first corner to the last: no gap.
    const int edge = fixture.cell(0, 4).center().y();
    for (int x = fixture.cell(0, 4).center().x(); x <= fixture.cell(0, 6).center().x(); ++x)
        QVERIFY2(distance(shot.pixelColor(x, edge), foreground) < 10, qPrintable(QString::number(x)));
    // The corners do not reach above the edge.
    QCOMPARE(shot.pixelColor(fixture.cell(0, 4).center().x(), fixture.cell(0, 4).top()), background);
    // The upper half block fills the top half of its cell and nothing below.
    const QRect half = fixture.cell(0, 8);
    QCOMPARE(shot.pixelColor(half.left(), half.top()), foreground);
    QCOMPARE(shot.pixelColor(half.right(), half.top() + half.height() / 2 - 1), foreground);
    QCOMPARE(shot.pixelColor(half.left(), half.top() + half.height() / 2 + 1), background);
}

void TerminalPainterTest::topLineStaysWhileOutputArrives()
{
    // A full scroll-back, read from the middle: output that makes the ring
    // drop its oldest lines does not move what the user reads.
    Fixture fixture(100);
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    fixture.receive(lines);
    fixture.frame();
    QScrollBar* bar = fixture.view->verticalScrollBar();
    QCOMPARE(bar->maximum(), 100);
    bar->setValue(50);
    const TerminalEmulator& terminal = fixture.view->emulator();
    const QString shown = terminal.lineText(fixture.view->topLine());
    const QImage before = fixture.cellImage(0, 0, 12);
    for (int i = 0; i < 3; ++i) {
        fixture.receive("echo\r\n");
        fixture.frame();
        QCOMPARE(terminal.lineText(fixture.view->topLine()), shown);
        QCOMPARE(fixture.cellImage(0, 0, 12), before);
    }
    QCOMPARE(bar->value(), 47);
    // Scrolled to the end, the view follows the output again.
    bar->setValue(bar->maximum());
    fixture.receive("last\r\n");
    fixture.frame();
    QCOMPARE(fixture.view->topLine(), terminal.screenTopLine());
}

void TerminalPainterTest::markedFrameIsPaintedWhole()
{
    Fixture fixture;
    fixture.receive("\x1b[31mold frame\x1b[m");
    fixture.frame();
    const QImage old = fixture.shot();
    // A frame begun and half drawn: the view keeps showing the last one,
    // also when asked to paint.
    QElapsedTimer open;
    open.start();
    fixture.receive("\x1b[?2026h\x1b[H\x1b[2J\x1b[32mnew");
    QTest::qWait(TerminalSession::frameMilliseconds * 3);
    fixture.view->viewport()->repaint();
    const QImage held = fixture.shot();
    if (open.elapsed() < TerminalSession::synchronizedUpdateLimitMilliseconds) // not when this machine stalled us
        QCOMPARE(held, old);
    // Finished, it is shown whole.
    fixture.receive(" frame\x1b[m\x1b[?2026l");
    fixture.frame();
    QCOMPARE(fixture.view->emulator().screenText().section(u'\n', 0, 0), QStringLiteral("new frame"));
    const QImage whole = fixture.shot();
    QVERIFY(whole != old);
    QCOMPARE(whole.pixelColor(fixture.cell(0, 0).topLeft()), background);
    QVERIFY(distance(farthestFrom(whole.copy(fixture.cell(0, 0)), background), ansi(2)) <= 24);
    // A frame never finished is shown after the time limit.
    open.restart();
    fixture.receive("\x1b[?2026h\x1b[H\x1b[2Jstalled");
    QTest::qWait(TerminalSession::frameMilliseconds * 3);
    const QImage stalled = fixture.shot();
    if (open.elapsed() < TerminalSession::synchronizedUpdateLimitMilliseconds)
        QCOMPARE(stalled, whole);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.shot() != whole, TerminalSession::synchronizedUpdateLimitMilliseconds * 4);
}

void TerminalPainterTest::fallbackGlyphsStayInTheirCells()
{
    // Symbols the monospace font lacks ("⏺" and "✻", as agents print them),
    // drawn from a wider fallback font between two markers: nothing of them
    // reaches the marker cells.
    Fixture fixture;
    fixture.receive("\x1b[42m \x1b[m\xe2\x8f\xba\xe2\x9c\xbb\x1b[42m \x1b[m\x1b[5;1H");
    fixture.frame();
    const QImage shot = fixture.shot();
    QVERIFY(!shape(shot.copy(fixture.cell(0, 1)), background).isEmpty());
    const QColor green = ansi(2);
    for (const int column : {0, 3}) {
        const QImage marker = shot.copy(fixture.cell(0, column));
        QCOMPARE(shape(marker, green), QList<QPoint>());
    }
}

void TerminalPainterTest::textLooksAsItsLettersAlone_data()
{
    QTest::addColumn<QByteArray>("style");
    QTest::newRow("regular") << QByteArray("0");
    QTest::newRow("bold") << QByteArray("1");
}

void TerminalPainterTest::textLooksAsItsLettersAlone()
{
    // A line of text (letters, blanks, a symbol outside ASCII among them) is
    // drawn as each of its letters alone in its cell: on the grid, whatever
    // the font's own advance. (Italic letters lean into their neighbours'
    // cells.)
    QFETCH(QByteArray, style);
    const QByteArray text = "Wim, iM {x}  \xe2\x80\xa2 ok_";
    const QString letters = QString::fromUtf8(text);
    Fixture fixture;
    fixture.receive("\x1b[" + style + "m" + text + "\x1b[m\r\n\x1b[?25l");
    fixture.frame();
    const QImage line = fixture.shot();
    for (int column = 0; column < letters.size(); ++column) {
        if (letters.at(column) == u' ')
            continue;
        fixture.receive("\x1b[2;1H\x1b[2K\x1b[2;" + QByteArray::number(column + 1) + "H\x1b[" + style + "m"
                        + letters.mid(column, 1).toUtf8() + "\x1b[m");
        fixture.frame();
        const QRect cell = fixture.cell(0, column);
        QVERIFY2(line.copy(cell) == fixture.shot().copy(cell.translated(0, cell.height())),
                 qPrintable(QStringLiteral("column %1 (%2)").arg(column).arg(letters.at(column))));
    }
}

QTEST_MAIN(TerminalPainterTest)
#include "tst_TerminalPainter.moc"
