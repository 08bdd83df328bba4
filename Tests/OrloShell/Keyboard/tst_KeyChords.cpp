/*
 * Checks the shortcut inventory on each test layout and then feeds it key events. The first test
 * walks the chords that ChordMap assigns for a layout and looks for clashes, unwanted modifiers
 * and chords that cannot be found again. The second follows a press as the app would see it: a
 * QKeyEvent goes through KeyPressReader::read together with the layout, and the resulting KeyPress
 * goes to KeyMapShortcut::match. The last one covers KeyPressReader::heldAfter, which works from
 * the event alone.
 */
#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/KeyMapShortcut.h"
#include "OrloShell/Keyboard/KeyPressReader.h"

#include "Support/KeyboardLayouts.h"

#include <QKeyEvent>
#include <QTest>

using namespace orlo;

namespace {

// Gives a chord in readable form for the failure messages.
QString describe(const KeyChord& chord)
{
    return ChordMap::chordText(chord.modifiers, {chord.key.code});
}

} // namespace

// The inventory's chords on every layout, and real key events matched against them.
class KeyChordsTest : public QObject {
    Q_OBJECT

private slots:
    // No two shortcuts share a chord; none takes a key the terminal's program
    // needs (Ctrl+letter, Ctrl+C, Ctrl+D, and the terminal's own Ctrl+Shift+C
    // and Ctrl+Shift+V); none holds Super; every shortcut but the bracket
    // spelling (which needs AltGr off the U.S. layouts) has a chord.
    void collisionFreeOnEveryLayout_data()
    {
        test::addLayoutRows();
    }
    void collisionFreeOnEveryLayout()
    {
        QFETCH(int, index);
        const test::NamedLayout named = test::keyboardLayouts().at(index);
        const KeyboardLayoutSource& layout = *named.layout;
        // Decides from the layout's name whether the bracket spelling can be typed without AltGr.
        const bool usLayout = named.name.contains("U.S.") || named.name.contains("us");
        const ChordMap map(layout);
        const QList<KeyChord> terminal = ChordMap::terminalChords(layout);
        QCOMPARE(terminal.size(), 2);
        // Remembers which shortcut took each chord, so that a clash can name both sides.
        QHash<KeyChord, QString> owners;
        for (const EntryChords& entry : map.entries()) {
            // An entry without an alternate yields a null pointer here, which the loop skips.
            for (const AssignedChord* chord : {&entry.binding, entry.alternate ? &*entry.alternate : nullptr}) {
                if (!chord)
                    continue;
                // The comparison is by address: it asks whether this is the entry's main binding,
                // not whether the two chords are equal.
                const QString who = entry.id.rawValue + (chord == &entry.binding ? "" : " (alternate)");
                const bool mayBeDead = !usLayout && entry.id == ShortcutID::nextPageBrackets;
                // This is an equality, so off the U.S. layouts the bracket spelling must be dead,
                // and any other chord must not be.
                QVERIFY2(chord->isDead() == mayBeDead, qPrintable(who));
                QVERIFY2(!chord->modifiers.contains(ModifierSet::command), qPrintable(who));
                // The four shortcuts named here must have exactly one modifier. The others need at
                // least Ctrl and Shift and may add more, such as Alt, which keeps them off plain
                // Ctrl+letter.
                if (entry.id == ShortcutID::skyView || entry.id == ShortcutID::openFileLink)
                    QCOMPARE(chord->modifiers, ModifierSet::control);
                else if (entry.id == ShortcutID::pageBack || entry.id == ShortcutID::pageForward)
                    QCOMPARE(chord->modifiers, ModifierSet::option);
                else
                    QVERIFY2(chord->modifiers.contains({ModifierSet::control, ModifierSet::shift}), qPrintable(who));
                // One assigned chord can stand for several key chords, and each of them has to be
                // free and lead back to its own shortcut through find.
                for (const KeyChord& one : chord->chords()) {
                    QVERIFY2(!terminal.contains(one), qPrintable(who + " takes " + describe(one)));
                    QVERIFY2(!owners.contains(one),
                             qPrintable(who + " and " + owners.value(one) + " share " + describe(one)));
                    owners.insert(one, who);
                    const std::optional<ChordMap::Hit> hit = map.find(one);
                    QVERIFY(hit && hit->id == entry.id);
                }
            }
        }
    }

    // Each row is one event as Qt would deliver it, with the shortcut it must trigger. The scan
    // code names the physical key, while key and text depend on the layout: 61 is the slash key in
    // the U.S. rows and the minus key in the German ones.
    void keyEvents_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut"); // "" when the press is not a chord
        const int press = QEvent::KeyPress;
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        const int ctrlShiftAlt = ctrlShift | Qt::AltModifier;
        // The char pointers end up as QString cells, which fits the columns declared above.
        const auto row = [](const char* name, const char* layout, int type, int key, int modifiers, quint32 scanCode,
                            const QString& text, const char* shortcut) {
            QTest::newRow(name) << layout << type << key << modifiers << scanCode << text << shortcut;
        };
        // U.S.
        row("ctrl shift k", "us", press, Qt::Key_K, ctrlShift, 45, "\x0b", "closePanel");
        row("ctrl shift alt k", "us", press, Qt::Key_K, ctrlShiftAlt, 45, "\x0b", "removeFromView");
        // Same key and modifiers as the first row; the event type alone rules it out.
        row("release is no chord", "us", QEvent::KeyRelease, Qt::Key_K, ctrlShift, 45, "\x0b", "");
        row("ctrl k reaches the terminal", "us", press, Qt::Key_K, ctrl, 45, "\x0b", "");
        row("ctrl c reaches the terminal", "us", press, Qt::Key_C, ctrl, 54, "\x03", "");
        row("ctrl d reaches the terminal", "us", press, Qt::Key_D, ctrl, 40, "\x04", "");
        row("terminal copy", "us", press, Qt::Key_C, ctrlShift, 54, "\x03", "");
        row("terminal paste", "us", press, Qt::Key_V, ctrlShift, 55, "\x16", "");
        row("plain k", "us", press, Qt::Key_K, 0, 45, "k", "");
        row("super k", "us", press, Qt::Key_K, Qt::MetaModifier, 45, "k", "");
        // With Shift held Qt reports the question mark and not the slash, so the match cannot rest
        // on the event's key code alone.
        row("ctrl shift slash", "us", press, Qt::Key_Question, ctrlShift, 61, "\x1f", "toggleMode");
        row("ctrl shift alt slash", "us", press, Qt::Key_Question, ctrlShiftAlt, 61, "\x1f", "keyMap");
        row("ctrl shift down", "us", press, Qt::Key_Down, ctrlShift, 116, "", "nextPanel");
        row("ctrl shift alt down", "us", press, Qt::Key_Down, ctrlShiftAlt, 116, "", "focusPaneVertical");
        row("ctrl tab", "us", press, Qt::Key_Tab, ctrl, 23, "\t", "skyView");
        // Qt reports Shift+Tab as Backtab. Sky view wants Ctrl alone, so the added Shift makes
        // this no chord.
        row("ctrl shift tab", "us", press, Qt::Key_Backtab, ctrlShift, 23, "", "");
        row("ctrl shift 1", "us", press, Qt::Key_Exclam, ctrlShift, 10, "!", "panelByNumber");
        row("ctrl shift alt 9", "us", press, Qt::Key_ParenLeft, ctrlShiftAlt, 18, "(", "spaceByNumber");
        row("find counts everywhere", "us", press, Qt::Key_F, ctrlShift, 41, "\x06", "find");
        // A scan code of 0 says nothing about the physical key, so here the letter has to come
        // from Qt's key code.
        row("synthetic letter", "us", press, Qt::Key_K, ctrlShift, 0, "", "closePanel");
        row("synthetic arrow", "us", press, Qt::Key_Down, ctrlShift, 0, "", "nextPanel");
        // Qt sends this event ahead of the key press to ask whether a widget wants the key, so it
        // has to read like a press.
        row("shortcut override", "us", QEvent::ShortcutOverride, Qt::Key_K, ctrlShift, 45, "\x0b", "closePanel");
        // German
        row("de at with altgr", "de", press, Qt::Key_At, 0, 24, "@", "");
        // AltGr is not flagged in the modifiers here; the bracket itself gives it away. The same
        // key 17 with a parenthesis, two rows down, is Ctrl+Shift+8 and does match.
        row("de altgr bracket with ctrl shift", "de", press, Qt::Key_BracketLeft, ctrlShift, 17, "[", "");
        // The opposite case: the key reads as a plain 8, and the group switch flag is what marks
        // AltGr.
        row("de altgr reported as group switch", "de", press, Qt::Key_8, ctrlShift | Qt::GroupSwitchModifier, 17, "",
            "");
        row("de ctrl shift 8", "de", press, Qt::Key_ParenLeft, ctrlShift, 17, "(", "panelByNumber");
        // Shift+7 types a slash on this layout, but the press must still count as the digit key.
        row("de ctrl shift 7", "de", press, Qt::Key_Slash, ctrlShift, 16, "\x1f", "panelByNumber");
        // Alt separates the two shortcuts that share the minus key: with it the mode toggles,
        // without it the text gets smaller.
        row("de toggle on the minus key", "de", press, Qt::Key_Underscore, ctrlShiftAlt, 61, "\x1f", "toggleMode");
        row("de smaller on the minus key", "de", press, Qt::Key_Underscore, ctrlShift, 61, "\x1f", "smallerText");
        row("de bigger on the dead acute", "de", press, Qt::Key_Dead_Grave, ctrlShift, 21, "", "biggerText");
        row("de bigger on plus", "de", press, Qt::Key_Asterisk, ctrlShift, 35, "*", "biggerText");
        row("de home", "de", press, Qt::Key_Equal, ctrlShift, 19, "=", "home");
        row("de actual size", "de", press, Qt::Key_Equal, ctrlShiftAlt, 19, "=", "actualSize");
        row("de key map on sharp s", "de", press, Qt::Key_Question, ctrlShift, 20, "?", "keyMap");
        // French
        row("fr at with altgr", "fr", press, Qt::Key_At, ctrlShift, 19, "@", "");
        row("fr home", "fr", press, Qt::Key_0, ctrlShift, 19, "0", "home");
        // The French number row types its digits with Shift, so key and text already hold the
        // digit, unlike the U.S. row that reports an exclamation mark.
        row("fr panel on ampersand", "fr", press, Qt::Key_1, ctrlShift, 10, "1", "panelByNumber");
        row("fr panel 6", "fr", press, Qt::Key_6, ctrlShift, 15, "6", "panelByNumber");
        row("fr smaller on the parenthesis key", "fr", press, Qt::Key_degree, ctrlShift, 20, "°", "smallerText");
        row("fr settings", "fr", press, Qt::Key_Question, ctrlShift, 58, "?", "settings");
        row("fr key map", "fr", press, Qt::Key_Question, ctrlShiftAlt, 58, "?", "keyMap");
        row("fr toggle on colon", "fr", press, Qt::Key_Slash, ctrlShift, 60, "\x1f", "toggleMode");
        // Key 20 with the degree sign is the smaller text chord above; with a bracket it was typed
        // through AltGr and must be left alone.
        row("fr right bracket needs altgr", "fr", press, Qt::Key_BracketRight, ctrlShift, 20, "]", "");
    }
    void keyEvents()
    {
        QFETCH(QString, layout);
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, scanCode);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        const std::shared_ptr<const KeyboardLayoutSource> source = test::borrowed(*test::xkbLayout(layout));
        // The native virtual key and native modifiers are passed as 0, so the reader has to manage
        // with the scan code, key, modifiers and text.
        const QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers), scanCode, 0, 0, text);
        const KeyPress press = KeyPressReader::read(event, *source);
        const std::optional<ChordMap::Hit> hit = KeyMapShortcut::match(press, source);
        // A null QString equals an empty one, so a press that matches nothing fits the rows with
        // an empty shortcut.
        QCOMPARE(hit ? hit->id.rawValue : QString(), shortcut);
        // The yes-or-no question must agree with the match for each row.
        QCOMPARE(KeyMapShortcut::isOrloChord(press, source), !shortcut.isEmpty());
    }

    // The modifiers given are those from before the event, so the key itself has to be added on a
    // press and taken away on a release. The casts are needed because QTest checks a cell's type
    // against its column.
    void heldModifiersFollowModifierKeys_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<qint64>("held");
        QTest::newRow("shift pressed, reported before") << int(QEvent::KeyPress) << int(Qt::Key_Shift) << 0 << ModifierSet::shift.rawValue;
        // Ctrl and Shift were down; releasing Ctrl must leave Shift alone.
        QTest::newRow("ctrl released, reported before") << int(QEvent::KeyRelease) << int(Qt::Key_Control)
                                                        << int(Qt::ControlModifier | Qt::ShiftModifier) << ModifierSet::shift.rawValue;
        QTest::newRow("super held") << int(QEvent::KeyPress) << int(Qt::Key_Meta) << 0 << ModifierSet::command.rawValue;
        QTest::newRow("caps lock changes nothing") << int(QEvent::KeyPress) << int(Qt::Key_CapsLock) << 0 << qint64(0);
        // Qt keeps the keypad flag among the modifiers, but it marks where a key sits and must not
        // count as held.
        QTest::newRow("keypad is no modifier") << int(QEvent::KeyPress) << int(Qt::Key_1) << int(Qt::KeypadModifier) << qint64(0);
    }
    void heldModifiersFollowModifierKeys()
    {
        QFETCH(int, type);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(qint64, held);
        const QKeyEvent event(QEvent::Type(type), key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(KeyPressReader::heldAfter(event), ModifierSet(held));
    }
};

// The key events are built by hand and passed straight to the reader, so no window or GUI
// application is needed.
QTEST_GUILESS_MAIN(KeyChordsTest)
#include "tst_KeyChords.moc"
