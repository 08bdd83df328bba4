/*
 * Drives the key map overlay as a live widget: it sends key, hover and click events and reads back
 * the focus, headline, visible rows and board key states. The Window helper builds a parent window
 * with content below the overlay and counts how often the overlay asks to be closed. Drawing is
 * checked by rendering a board twice, once with a legend hidden, and locating the pixels that
 * changed. Most slots first show the window, because focus, the installed monitor and the laid-out
 * sizes are read from a shown overlay.
 */
#include "Orlo/UI/KeyMap/KeyMapOverlayView.h"
#include "Orlo/UI/KeyMap/KeyMapRowView.h"
#include "Orlo/UI/KeyMap/KeyMapSectionView.h"
#include "Orlo/UI/KeyMap/KeyboardBoardView.h"

#include "Support/KeyboardLayouts.h"

#include <QApplication>
#include <QDir>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QtTest>

using namespace orlo;
using test::borrowed;

// Needed for the modifiers column of the Escape test, whose values pass through QVariant.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// A layout source that can hide one key's legend, to see what that legend drew.
class WithoutLegend final : public KeyboardLayoutSource {
public:
    // Keeps a reference and no copy, so the base layout must outlive this wrapper.
    explicit WithoutLegend(const KeyboardLayoutSource& base) : m_base(base) {}
    QString displayName() const override { return m_base.displayName(); }
    const KeyboardGeometry& geometry() const override { return m_base.geometry(); }
    std::optional<KeyLegend> legend(const PhysicalKey& key) const override
    {
        // The key is compared at each call, so changing hidden takes effect the next time a board
        // asks for its legends, with no need to build a new board.
        return key == hidden ? std::nullopt : m_base.legend(key);
    }
    bool hasAltGr() const override { return m_base.hasAltGr(); }

    // A default-constructed key is the resting value, with which the full set of legends is drawn.
    PhysicalKey hidden;

private:
    const KeyboardLayoutSource& m_base;
};

// The conversion fixes the pixel format at 32 bits, whatever format the grab returns, so that
// images from different calls can be compared and saved alike.
QImage rendered(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The bounding box of the pixels that differ between two renderings.
QRect difference(const QImage& a, const QImage& b)
{
    // Starts as a null rectangle, and uniting with that gives the other rectangle, so the box is
    // empty exactly when no pixel differs. Differing pixels at (3, 2) and (7, 5) give a box at (3,
    // 2), 5 wide and 4 high. Both images must have the same size and a 32-bit format, because b is
    // read with the bounds of a and each pixel is read as a QRgb.
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (rowA[x] != rowB[x])
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

QPalette darkPalette()
{
    // The roles not set here keep the application's default colours.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 32, 36));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    palette.setColor(QPalette::Base, QColor(22, 24, 27));
    palette.setColor(QPalette::Text, QColor(235, 235, 240));
    palette.setColor(QPalette::Button, QColor(48, 50, 56));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    return palette;
}

// A workspace window with some content under the overlay.
struct Window {
    // Declared first and therefore destroyed last. It is the Qt parent of content and overlay and
    // deletes them, so the two pointers below must not be deleted by hand.
    QWidget window;
    QLabel* content = nullptr;
    KeyMapOverlayView* overlay = nullptr;
    int cancels = 0;

    Window(const KeyboardLayoutSource& layout, QSize size)
    {
        window.setPalette(darkPalette());
        window.resize(size);
        content = new QLabel(QStringLiteral("claude ▸ working on the build\n$ cmake --build build\n[12/80] Building CXX object"),
                             &window);
        content->setGeometry(0, 0, size.width(), size.height());
        content->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 22));
        // Created after the label, which puts it above the label among the window's children. The
        // callback captures this, so a Window has to stay at the address where it was built.
        overlay = new KeyMapOverlayView(borrowed(layout), [this] { ++cancels; }, &window);
        overlay->setGeometry(0, 0, size.width(), size.height());
    }

    bool show()
    {
        window.show();
        // Asks for activation before waiting, since the search field can hold the keyboard focus
        // only in an active window. The result is false when the window is not exposed within Qt's
        // default timeout, and callers check it before they go on.
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowExposed(&window);
    }
};

// One key event with exactly these modifiers (QTest would press and release
// the modifier keys around it).
void sendKey(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = {})
{
    // The event can live on the stack because sendEvent delivers it before returning and takes no
    // ownership.
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

QStringList sectionTitles(const KeyMapOverlayView& overlay)
{
    // Empty while the short list is shown, since that list has no sections; callers use this to
    // tell the two lists apart.
    QStringList titles;
    for (const KeyMapSectionView* section : overlay.findChildren<KeyMapSectionView*>())
        titles << section->column().title;
    return titles;
}

const KeyMapRowView* rowView(const KeyMapOverlayView& overlay, const ShortcutID& id)
{
    // Gives null when the row is not in the current list. The callers dereference the result at
    // once, so they ask for shortcuts that the list is known to show at that point.
    for (const KeyMapRowView* row : overlay.rowViews()) {
        if (row->row().id == id)
            return row;
    }
    return nullptr;
}

} // namespace

// The key map as a real widget, drawn offscreen.
class KeyMapOverlayTest : public QObject {
    Q_OBJECT

private slots:
    // Each layout's legends are drawn on the key the layout puts them on: the
    // pixels a legend changes lie inside that key's cap and nowhere else. The
    // whole overlay is rendered too (kept as PNGs when ORLO_KEYMAP_PNG_DIR names
    // a folder).
    void everyLayoutDrawsItsLegendsOnTheirKeys_data()
    {
        // Adds one row per layout, with the index that the test looks up in keyboardLayouts().
        test::addLayoutRows();
    }
    void everyLayoutDrawsItsLegendsOnTheirKeys()
    {
        QFETCH(int, index);
        // Kept in scope for the whole test, because layout below is a reference to what
        // named.layout points to.
        const test::NamedLayout named = test::keyboardLayouts().at(index);
        const KeyboardLayoutSource& layout = *named.layout;

        Window window(layout, QSize(1280, 800));
        QVERIFY(window.show());
        QCOMPARE(window.overlay->board()->boardWidth(), 760.0);
        // Taken before the focus changes below, so the first picture shows the resting map.
        const QImage whole = rendered(window.window);
        if (const QString folder = qEnvironmentVariable("ORLO_KEYMAP_PNG_DIR"); !folder.isEmpty()) {
            whole.save(QDir(folder).filePath(named.name + QStringLiteral(".png")));
            window.overlay->setFocusState(KeyMapFocus::action(ShortcutID::toggleMode));
            rendered(window.window).save(QDir(folder).filePath(named.name + QStringLiteral(" toggle.png")));
            // The last picture combines two states: modifiers held, and a list filtered by the
            // text.
            window.overlay->setFocusState(KeyMapFocus::holding({ModifierSet::control, ModifierSet::shift}));
            window.overlay->searchField()->setText(QStringLiteral("text"));
            rendered(window.window).save(QDir(folder).filePath(named.name + QStringLiteral(" held.png")));
        }

        // The board must read through to this very object: the loop changes hidden after the board
        // has been built. It is a separate board of width 420, so the overlay's own focus and
        // tints play no part in the comparison.
        WithoutLegend without(layout);
        KeyboardBoardView board(borrowed(without), 420);
        board.setPalette(darkPalette());
        QImage image(board.size(), QImage::Format_ARGB32);
        const auto draw = [&] {
            // The black fill removes what the previous drawing left; without it a hidden legend's
            // old pixels could remain and the difference would be empty. The copy keeps the
            // returned picture apart from the image that the next call paints over.
            image.fill(Qt::black);
            board.render(&image);
            return image.copy();
        };
        const QImage full = draw();
        int drawn = 0;
        for (const QList<KeyCap>& row : layout.geometry().rows) {
            for (const KeyCap& cap : row) {
                const std::optional<KeyLegend> legend = layout.legend(cap.key);
                if (!legend)
                    continue;
                // The reported text is the unshifted legend, read while no legend is hidden.
                QCOMPARE(board.legendText(cap.key), std::optional(legend->unshifted));
                // One legend is hidden for one drawing and then restored, so the difference from
                // full belongs to this key alone. The key is restored before the checks.
                without.hidden = cap.key;
                const QRect changed = difference(full, draw());
                without.hidden = PhysicalKey();
                QVERIFY2(!changed.isEmpty(), qPrintable(cap.key.code + " draws nothing"));
                // The box surrounds the changed pixels, so one stray pixel elsewhere on the board
                // stretches it beyond the cap and fails the check.
                QVERIFY2(board.capRect(cap.key).contains(QRectF(changed)),
                         qPrintable(cap.key.code + " draws outside its cap"));
                ++drawn;
            }
        }
        // Guards against a loop that skips keys: a layout that returned no legends would otherwise
        // pass without a single comparison. ISO boards have one legend key more than the others.
        QCOMPARE(drawn, layout.geometry() == KeyboardGeometry::iso() ? 48 : 47);
    }

    void boardGeometry()
    {
        KeyboardBoardView board(borrowed(StaticKeyboardLayoutSource::germanQWERTZ()), 420);
        // The numbers fit a board 72 units wide, 420 / 72 = 5.8333, and a key four units high, 4 ×
        // 5.8333 = 23.333. They are compared with a tolerance because they are rounded here.
        QVERIFY(qAbs(board.keyUnit() - 5.8333) < 0.001);
        QVERIFY(qAbs(board.keyHeight() - 23.333) < 0.001);
        QCOMPARE(board.functionRowHeight(), 12.0);
        QVERIFY(qAbs(board.cornerRadius() - 3.2667) < 0.001);
        // 25 for the gaps, five key rows of 23.333 and a function row of 12 make about 153.67.
        QCOMPARE(board.boardSize().height(), 5 * 5 + 5 * board.keyHeight() + 12);
        // The ISO Enter is one row high at the end of its own row; the row
        // below it is shorter and centred like every row.
        const QRectF enter = board.capRect(PhysicalKey::enter);
        // Equal tops place Enter in the row of the right bracket, and not spread over two rows.
        const QRectF bracket = board.capRect(PhysicalKey::bracketRight);
        QCOMPARE(enter.height(), board.keyHeight());
        QCOMPARE(enter.top(), bracket.top());
        const QRectF capsLock = board.capRect(PhysicalKey::capsLock);
        const QRectF backslash = board.capRect(PhysicalKey::backslash);
        // The space left of Caps Lock equals the space right of the backslash, which is what a
        // centred row means.
        QVERIFY(qAbs(capsLock.left() - (420 - backslash.right())) < 0.001);
        // A key without a cap on this board gives an empty rectangle.
        QVERIFY(board.capRect(PhysicalKey::arrowDown).isEmpty());
        // Modifier caps carry this keyboard's names.
        QCOMPARE(board.legendText(PhysicalKey::commandLeft), std::optional<QString>("super"));
        QCOMPARE(board.legendText(PhysicalKey::controlLeft), std::optional<QString>("ctrl"));
        // An empty string and no value differ here: the power key has a cap, but nothing is
        // written on it.
        QCOMPARE(board.legendText(PhysicalKey::power), std::optional<QString>(""));
        KeyboardBoardView german(borrowed(*test::xkbLayout("de")), 420);
        QCOMPARE(german.legendText(PhysicalKey::optionRight), std::optional<QString>("altgr"));
    }

    void sizesFollowTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("board");
        QTest::addColumn<int>("card");
        // The two taller windows leave 150 around the card (700 - 550 and 900 - 750). At a height
        // of 300 the same sum would give 150, but the card is held at 240.
        QTest::newRow("narrow") << QSize(800, 300) << 420.0 << 240;
        QTest::newRow("middling") << QSize(1000, 700) << 566.0 << 550;
        // The board stops growing at 760: a window 1280 wide gives the same width in the layout
        // test.
        QTest::newRow("wide") << QSize(1300, 900) << 760.0 << 750;
    }
    void sizesFollowTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, board);
        QFETCH(int, card);
        Window window(StaticKeyboardLayoutSource::usQWERTY(), size);
        QVERIFY(window.show());
        QCOMPARE(window.overlay->board()->boardWidth(), board);
        QCOMPARE(window.overlay->listCard()->height(), card);
    }

    void escapeClosesWhateverModifiers_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("alone") << Qt::KeyboardModifiers();
        QTest::newRow("with ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier);
        QTest::newRow("with ctrl shift") << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void escapeClosesWhateverModifiers()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        Window window(StaticKeyboardLayoutSource::usQWERTY(), QSize(1100, 700));
        int escapesBelow = 0;
        // A competing shortcut on the same chord in the window below. It would fire for the whole
        // application if the overlay let the key through.
        auto* below = new QShortcut(QKeySequence(Qt::Key_Escape | modifiers), &window.window);
        below->setContext(Qt::ApplicationShortcut);
        QObject::connect(below, &QShortcut::activated, [&] { ++escapesBelow; });
        QVERIFY(window.show());
        QTest::keyClick(window.overlay->searchField(), Qt::Key_Escape, modifiers);
        // Exactly one cancel: a key can reach a widget first as a shortcut override and then as a
        // press, and the two must not both close the map.
        QCOMPARE(window.cancels, 1);
        QCOMPARE(escapesBelow, 0);
    }

    // While the map is open an application chord does nothing; ordinary keys
    // type into the search field; once hidden, chords work again.
    void chordsAreSwallowedWhileShown()
    {
        Window window(StaticKeyboardLayoutSource::usQWERTY(), QSize(1100, 700));
        int closes = 0;
        auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), &window.window);
        close->setContext(Qt::ApplicationShortcut);
        QObject::connect(close, &QShortcut::activated, [&] { ++closes; });
        QVERIFY(window.show());
        QVERIFY(window.overlay->monitorInstalled());
        // Focus may arrive after the window is exposed, so it is waited for before keys are typed.
        QTRY_VERIFY(window.overlay->searchField()->hasFocus());

        QTest::keyClick(window.overlay->searchField(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(closes, 0);
        QTest::keyClicks(window.overlay->searchField(), QStringLiteral("kill"));
        QCOMPARE(window.overlay->filter(), QStringLiteral("kill"));
        // The filter also removes sections without a match, leaving the single section that holds
        // the kill action.
        QCOMPARE(sectionTitles(*window.overlay), QStringList{"Stop something"});

        window.overlay->hide();
        QVERIFY(!window.overlay->monitorInstalled());
        // The control for the zero above: the same chord now reaches the shortcut, which shows
        // that the overlay was what held it back. It goes to the content because the overlay is
        // hidden.
        QTest::keyClick(window.content, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(closes, 1);
    }

    void heldModifiersFocusTheMap()
    {
        Window window(StaticKeyboardLayoutSource::usQWERTY(), QSize(1100, 700));
        QVERIFY(window.show());
        KeyMapOverlayView& overlay = *window.overlay;
        QWidget* field = overlay.searchField();
        const ModifierSet ctrlShift{ModifierSet::control, ModifierSet::shift};

        // The modifiers given are the state before the event: pressing Ctrl carries none, and
        // pressing Shift then carries Ctrl. The overlay therefore has to add the pressed key
        // itself to arrive at Ctrl+Shift.
        sendKey(field, QEvent::KeyPress, Qt::Key_Control);
        sendKey(field, QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier);
        QCOMPARE(overlay.focus(), KeyMapFocus::holding(ctrlShift));
        QCOMPARE(overlay.headline(), QStringLiteral("Ctrl+Shift held"));
        QCOMPARE(overlay.board()->states().value(PhysicalKey::controlLeft), KeyMapKeyState::held);
        QCOMPARE(overlay.board()->states().value(PhysicalKey("KeyK")), KeyMapKeyState::target);
        // contains() is used because value() returns a default for a missing key; a key with no
        // part in the focus must have no entry.
        QVERIFY(!overlay.board()->states().contains(PhysicalKey::commandLeft));
        // Rows stay legible when their chord uses exactly the held modifiers: closePanel needs
        // both, while skyView needs Ctrl alone and comes back once Shift is released.
        QVERIFY(rowView(overlay, ShortcutID::closePanel)->isLegible());
        QVERIFY(!rowView(overlay, ShortcutID::skyView)->isLegible());
        QVERIFY(!rowView(overlay, ShortcutID::newAgentInWorktree)->isLegible());

        // A release still lists the released key among its modifiers, so the overlay has to
        // subtract it to be left with Ctrl.
        sendKey(field, QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(overlay.focus(), KeyMapFocus::holding(ModifierSet::control));
        QVERIFY(rowView(overlay, ShortcutID::skyView)->isLegible());
        QVERIFY(!rowView(overlay, ShortcutID::closePanel)->isLegible());

        sendKey(field, QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(overlay.focus(), KeyMapFocus::resting());
        QVERIFY(rowView(overlay, ShortcutID::closePanel)->isLegible());
        QCOMPARE(overlay.headline(), QStringLiteral("Every key that does something"));
    }

    // A modifier pressed over a hovered row takes the focus, and releasing it
    // returns to resting; a change that leaves nothing held keeps the row.
    void modifiersOverAHoveredRow()
    {
        Window window(StaticKeyboardLayoutSource::usQWERTY(), QSize(1100, 700));
        QVERIFY(window.show());
        KeyMapOverlayView& overlay = *window.overlay;
        const KeyMapRowView* close = rowView(overlay, ShortcutID::closePanel);
        // Sent by hand, so the test does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        // The list hands out const rows while sendEvent needs a mutable object. The same row
        // pointer is used again below, so focus changes must not rebuild the rows.
        QApplication::sendEvent(const_cast<KeyMapRowView*>(close), &enter);
        QCOMPARE(overlay.focus(), KeyMapFocus::action(ShortcutID::closePanel));
        QVERIFY(close->isHighlighted());
        QCOMPARE(overlay.headline(), QStringLiteral("This one kills the agent"));

        // Caps Lock is not among the held modifiers the map tracks, so the set stays empty and the
        // hovered row keeps the focus.
        sendKey(overlay.searchField(), QEvent::KeyPress, Qt::Key_CapsLock);
        QCOMPARE(overlay.focus(), KeyMapFocus::action(ShortcutID::closePanel));

        sendKey(overlay.searchField(), QEvent::KeyPress, Qt::Key_Control);
        QCOMPARE(overlay.focus(), KeyMapFocus::holding(ModifierSet::control));
        QVERIFY(!close->isHighlighted());
        sendKey(overlay.searchField(), QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(overlay.focus(), KeyMapFocus::resting());

        // The row lost the focus to Ctrl earlier, so this late leave finds the map resting and
        // must not disturb it.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(const_cast<KeyMapRowView*>(close), &leave);
        QCOMPARE(overlay.focus(), KeyMapFocus::resting());
    }

    void hoveringKeysOfTheBoard()
    {
        Window window(StaticKeyboardLayoutSource::usQWERTY(), QSize(1100, 700));
        QVERIFY(window.show());
        KeyMapOverlayView& overlay = *window.overlay;
        KeyboardBoardView* board = overlay.board();
        QTest::mouseMove(board, board->capRect(PhysicalKey("KeyK")).center().toPoint());
        QCOMPARE(overlay.focus(), KeyMapFocus::forKey(PhysicalKey("KeyK")));
        // The headline counts the actions on the key whatever their modifiers.
        QCOMPARE(overlay.headline(), QStringLiteral("2 actions on “k”"));
        QVERIFY(!rowView(overlay, ShortcutID::nextPanel)->isLegible());
        QVERIFY(rowView(overlay, ShortcutID::closePanel)->isLegible());
        // Leaving the board clears the key focus, just as leaving a row does.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(board, &leave);
        QCOMPARE(overlay.focus(), KeyMapFocus::resting());
    }

    void listAndFooter()
    {
        Window window(StaticKeyboardLayoutSource::usQWERTY(), QSize(1100, 700));
        QVERIFY(window.show());
        KeyMapOverlayView& overlay = *window.overlay;
        QCOMPARE(overlay.rowViews().size(), 10);
        QVERIFY(sectionTitles(overlay).isEmpty());
        // The count in the footer is of shortcuts, not of the rows currently listed.
        QCOMPARE(overlay.footerButton()->text(), QStringLiteral("See all 35 shortcuts  ›"));

        // A space alone switches to the grouped list, unfiltered.
        QTest::keyClick(overlay.searchField(), Qt::Key_Space);
        QCOMPARE(sectionTitles(overlay).size(), 8);
        QCOMPARE(overlay.rowViews().size(), 25);

        // Without a match the list is empty, but the footer still offers the way to the full list.
        overlay.searchField()->setText(QStringLiteral("nothing like this"));
        QVERIFY(overlay.rowViews().isEmpty());
        QCOMPARE(overlay.footerButton()->text(), QStringLiteral("See all 35 shortcuts  ›"));

        QTest::mouseClick(overlay.footerButton(), Qt::LeftButton);
        // The click clears the search as well; otherwise the old text would leave the full list
        // empty.
        QCOMPARE(overlay.filter(), QString());
        QVERIFY(overlay.showingAll());
        QCOMPARE(sectionTitles(overlay).size(), 8);
        QCOMPARE(overlay.footerButton()->text(), QStringLiteral("‹  The nine that matter most"));

        QTest::mouseClick(overlay.footerButton(), Qt::LeftButton);
        QVERIFY(!overlay.showingAll());
        QCOMPARE(overlay.rowViews().size(), 10);
    }

    void clicksOnTheBackdropCancel()
    {
        Window window(StaticKeyboardLayoutSource::usQWERTY(), QSize(1100, 700));
        QVERIFY(window.show());
        // Clicks on the card and the board belong to those widgets and must not fall through to
        // the overlay, where they would count as a click on the backdrop.
        QTest::mouseClick(window.overlay->listCard(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(window.overlay->board(), Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(window.cancels, 0);
        // Five points from the left edge at half height lies outside both the card and the board.
        QTest::mouseClick(window.overlay, Qt::LeftButton, {}, QPoint(5, window.overlay->height() / 2));
        QCOMPARE(window.cancels, 1);
        // No name is given, so this is the first push button found under the overlay. A button
        // created ahead of the closing one would be clicked instead.
        QTest::mouseClick(window.overlay->findChild<QPushButton*>(), Qt::LeftButton);
        QCOMPARE(window.cancels, 2);
    }
};

QTEST_MAIN(KeyMapOverlayTest)
#include "tst_KeyMapOverlay.moc"
