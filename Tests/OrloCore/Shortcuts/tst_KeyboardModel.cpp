/*
 * Checks the keyboard shortcut model, from single key codes up to what a declared shortcut becomes
 * on US, French and German boards. Most cases are table rows: a slot ending in _data fills them,
 * and QtTest runs the slot of the same name once per row. Rows carry a short layout name, which
 * test::referenceLayout turns into the layout under test, so they share no state. The legend rows
 * pin down facts about the layouts that the resolution rows build on, so a legend failure can
 * explain a resolution failure. Two last cases use small layouts of their own for rules the
 * reference layouts cannot show.
 */
#include "OrloCore/Shortcuts/KeyboardGeometry.h"
#include "OrloCore/Shortcuts/ModifierSet.h"
#include "OrloCore/Shortcuts/PhysicalKey.h"
#include "OrloCore/Shortcuts/ShortcutBinding.h"
#include "OrloCore/Shortcuts/StaticKeyboardLayoutSource.h"

#include "Support/ReferenceLayouts.h"

#include <QTest>

using namespace orlo;

// Makes these types known to Qt's meta-type system, so that test columns can hold them and QFETCH
// can read them back. The macro belongs at global scope, hence its place before the anonymous
// namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ShortcutBinding)
Q_DECLARE_METATYPE(ShortcutResolution)

namespace {

// Keeps the order of the codes, which matters because QList equality compares position by
// position.
QList<PhysicalKey> keys(std::initializer_list<const char*> codes)
{
    QList<PhysicalKey> list;
    for (const char* code : codes)
        list << PhysicalKey(QString::fromLatin1(code));
    return list;
}

constexpr ModifierSet cmd = ModifierSet::command;

} // namespace

// Keys, modifier sets, the two boards, the reference layouts and how a binding
// resolves on them.
class KeyboardModelTest : public QObject {
    Q_OBJECT

private slots:
    void namedFaces_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<std::optional<QString>>("face");
        QTest::addColumn<bool>("named");
        // A face that is present but empty differs from no face at all: Power is a named key with
        // nothing printed on it, while KeyA has no named face.
        QTest::newRow("power draws a blank cap") << "Power" << std::optional<QString>("") << true;
        QTest::newRow("F alone") << "F" << std::optional<QString>() << false;
        QTest::newRow("F10") << "F10" << std::optional<QString>("F10") << true;
        QTest::newRow("Fn") << "Fn" << std::optional<QString>("fn") << true;
        // F must be followed by digits alone to count as a function key, so F10 is named while F
        // and F1a are not. Fn has a face of its own.
        QTest::newRow("F digit letter") << "F1a" << std::optional<QString>() << false;
        QTest::newRow("letter") << "KeyA" << std::optional<QString>() << false;
        QTest::newRow("digit") << "Digit1" << std::optional<QString>() << false;
        QTest::newRow("intl backslash") << "IntlBackslash" << std::optional<QString>() << false;
        QTest::newRow("right alt") << "AltRight" << std::optional<QString>("⌥") << true;
        QTest::newRow("enter") << "Enter" << std::optional<QString>("return") << true;
    }
    void namedFaces()
    {
        QFETCH(QString, code);
        QFETCH(std::optional<QString>, face);
        QFETCH(bool, named);
        QCOMPARE(PhysicalKey(code).namedFace(), face);
        QCOMPARE(PhysicalKey(code).isModifierOrNamed(), named);
    }

    void keysAndModifiers()
    {
        // The upper case of ß is the two letters SS, so the code grows to KeySS.
        QCOMPARE(PhysicalKey::letter("ß").code, QString("KeySS"));
        QCOMPARE(PhysicalKey::letter("a"), PhysicalKey::letter("A"));
        QCOMPARE(PhysicalKey::function(12).code, QString("F12"));
        // Only letter() folds case; a code passed to the constructor is compared exactly as given.
        QVERIFY(PhysicalKey("keyA") != PhysicalKey("KeyA"));
        // Equal keys must hash alike, however they were built, or lookups in a QHash or QSet would
        // miss them.
        QCOMPARE(qHash(PhysicalKey("KeyA")), qHash(PhysicalKey::letter("a")));

        QCOMPARE(ModifierSet().glyphs(), QString());
        // The glyph order is fixed and does not follow the order in which the modifiers were
        // listed.
        QCOMPARE((ModifierSet{ModifierSet::command, ModifierSet::shift, ModifierSet::option, ModifierSet::control}).glyphs(),
                 QString("⌃⌥⇧⌘"));
        QCOMPARE((ModifierSet{ModifierSet::command, ModifierSet::shift}).glyphs(), QString("⇧⌘"));
        // Command stands for both of its keys but control for the left one only, and control comes
        // first although it was listed second.
        QCOMPARE((ModifierSet{ModifierSet::command, ModifierSet::control}).keys(),
                 keys({"ControlLeft", "MetaLeft", "MetaRight"}));
        const ModifierSet both{ModifierSet::shift, ModifierSet::command};
        QVERIFY(both.contains(cmd) && both.isSuperset(cmd) && cmd.isSubset(both));
        QCOMPARE(both - cmd, ModifierSet::shift);
        QVERIFY(both.isDisjoint(ModifierSet::option));
    }

    void geometries()
    {
        for (const KeyboardGeometry* geometry : {&KeyboardGeometry::ansi(), &KeyboardGeometry::iso()}) {
            for (int r = 0; r < geometry->rows.size(); ++r) {
                int width = 0;
                for (const KeyCap& cap : geometry->rows.at(r)) {
                    width += cap.width;
                    // The down arrow is not among the caps of either board, yet a binding to it
                    // still resolves to ArrowDown, as the arrow down row further on expects.
                    QVERIFY(cap.key != PhysicalKey::arrowDown);
                    QCOMPARE(cap.isFunctionRow, r == 0);
                    QCOMPARE(cap.spansTwoRows, geometry == &KeyboardGeometry::iso() && cap.key == PhysicalKey::enter);
                }
                // A key two rows tall is a cap of one row but also takes room in another. Adding
                // that borrowed width keeps every row equally wide: the caps of ISO row 3 sum to
                // rowWidth minus 6.
                QCOMPARE(width + geometry->widthBorrowedByTallKey(r), KeyboardGeometry::rowWidth);
            }
        }
        QCOMPARE(KeyboardGeometry::iso().widthBorrowedByTallKey(3), 6);
        QCOMPARE(KeyboardGeometry::ansi().rows.at(0).size(), 14);
        QVERIFY(KeyboardGeometry::ansi() != KeyboardGeometry::iso());
        QCOMPARE(StaticKeyboardLayoutSource::germanQWERTZ().geometry(), KeyboardGeometry::iso());
    }

    void referenceLegends_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("code");
        QTest::addColumn<std::optional<QString>>("unshifted");
        QTest::addColumn<std::optional<QString>>("shifted");
        const std::optional<QString> none;
        QTest::newRow("us has no intl backslash") << "us" << "IntlBackslash" << none << none;
        // Three layouts by four codes give twelve rows. These keys type no printed character, so
        // no legend is expected on any layout.
        for (const char* layout : {"us", "fr", "de"}) {
            for (const char* code : {"Escape", "Space", "F5", "ArrowUp"})
                QTest::addRow("%s %s", layout, code) << layout << code << none << none;
        }
        QTest::newRow("us q") << "us" << "KeyQ" << std::optional<QString>("q") << none;
        // Codes name positions, not characters: KeyQ is the same place on each board, and the
        // French one prints a there.
        QTest::newRow("fr a on q") << "fr" << "KeyQ" << std::optional<QString>("a") << none;
        QTest::newRow("fr q on a") << "fr" << "KeyA" << std::optional<QString>("q") << none;
        QTest::newRow("fr w on z") << "fr" << "KeyZ" << std::optional<QString>("w") << none;
        QTest::newRow("fr m on semicolon") << "fr" << "Semicolon" << std::optional<QString>("m") << none;
        QTest::newRow("fr comma on m") << "fr" << "KeyM" << std::optional<QString>(",") << std::optional<QString>("?");
        QTest::newRow("de z on y") << "de" << "KeyY" << std::optional<QString>("z") << none;
        QTest::newRow("de y on z") << "de" << "KeyZ" << std::optional<QString>("y") << none;
        QTest::newRow("de ü") << "de" << "BracketLeft" << std::optional<QString>("ü") << none;
        QTest::newRow("de ö") << "de" << "Semicolon" << std::optional<QString>("ö") << none;
        QTest::newRow("de ä") << "de" << "Quote" << std::optional<QString>("ä") << none;
        QTest::newRow("de equal") << "de" << "Digit0" << std::optional<QString>("0") << std::optional<QString>("=");
    }
    void referenceLegends()
    {
        QFETCH(QString, layout);
        QFETCH(QString, code);
        QFETCH(std::optional<QString>, unshifted);
        QFETCH(std::optional<QString>, shifted);
        QVERIFY(test::legendIs(test::referenceLayout(layout).legend(PhysicalKey(code)), unshifted, shifted));
    }

    // The expected values are listed as keys, modifiers, relabel, unreachable character, chip
    // faces and whether Shift was needed.
    void resolution_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<ShortcutBinding>("binding");
        QTest::addColumn<ShortcutResolution>("expected");
        using B = ShortcutBinding;
        const ModifierSet optCmd{ModifierSet::option, cmd};
        const ModifierSet shiftCmd{ModifierSet::shift, cmd};
        const QStringList digits{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
        // A dead binding keeps its modifiers and names the character that no key types; keys,
        // faces and relabel stay empty.
        const auto dead = [](const QString& c, ModifierSet m) {
            ShortcutResolution r;
            r.modifiers = m;
            r.unreachable = c;
            return r;
        };
        QTest::newRow("bracket on us") << "us" << B::character("]", cmd)
                                       << ShortcutResolution{keys({"BracketRight"}), cmd, {}, {}, {"]"}, false};
        QTest::newRow("bracket on fr") << "fr" << B::character("]", cmd) << dead("]", cmd);
        QTest::newRow("bracket on de") << "de" << B::character("]", cmd) << dead("]", cmd);
        // French Period prints : and gives / with Shift. The chip shows the printed :, the relabel
        // records / against :, and the modifiers stay plain command because the need for Shift is
        // reported only by the last flag.
        QTest::newRow("slash on fr") << "fr" << B::character("/", cmd)
                                     << ShortcutResolution{keys({"Period"}), cmd, Relabel{"/", ":"}, {}, {":"}, true};
        QTest::newRow("question on us") << "us" << B::character("?", cmd)
                                        << ShortcutResolution{keys({"Slash"}), cmd, Relabel{"?", "/"}, {}, {"/"}, true};
        QTest::newRow("equal on de") << "de" << B::character("=", cmd)
                                     << ShortcutResolution{keys({"Digit0"}), cmd, Relabel{"=", "0"}, {}, {"0"}, true};
        // Here Shift is part of the declared shortcut. The German key prints + unshifted, so the
        // flag stays false and nothing is relabelled.
        QTest::newRow("plus on de") << "de" << B::character("+", shiftCmd)
                                    << ShortcutResolution{keys({"BracketRight"}), shiftCmd, {}, {}, {"+"}, false};
        QTest::newRow("zero on fr") << "fr" << B::character("0", optCmd)
                                    << ShortcutResolution{keys({"Digit0"}), optCmd, Relabel{"0", "à"}, {}, {"à"}, true};
        // A range yields a key for each character, but the relabel holds only the first pair, 1
        // against &, and the chip only the first and last faces, & and ç.
        QTest::newRow("digits on fr")
            << "fr" << B::characterRange(digits, cmd)
            << ShortcutResolution{keys({"Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"}),
                                  cmd, Relabel{"1", "&"}, {}, {"&", "ç"}, true};
        QTest::newRow("digits on de")
            << "de" << B::characterRange(digits, cmd)
            << ShortcutResolution{keys({"Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9"}),
                                  cmd, {}, {}, {"1", "9"}, false};
        // One missing character kills the whole range. The first one missing is reported, ] and
        // not [, and the keys already found for 1 and 2 are dropped.
        QTest::newRow("range with a missing third") << "de" << B::characterRange({"1", "2", "]", "[", "4"}, cmd) << dead("]", cmd);
        // Nothing to look up means nothing unreachable, so an empty range has no keys but is not
        // dead.
        QTest::newRow("empty range") << "us" << B::characterRange({}, cmd) << ShortcutResolution{{}, cmd, {}, {}, {}, false};
        QTest::newRow("tab") << "fr" << B::physical(PhysicalKey::tab, ModifierSet::control)
                             << ShortcutResolution{keys({"Tab"}), ModifierSet::control, {}, {}, {"⇥"}, false};
        QTest::newRow("arrow down") << "us" << B::physical(PhysicalKey::arrowDown, cmd)
                                    << ShortcutResolution{keys({"ArrowDown"}), cmd, {}, {}, {"▼"}, false};
        // A physical binding declares a position and no character, so the face follows the layout
        // and there is nothing to relabel.
        QTest::newRow("physical q on fr") << "fr" << B::physical(PhysicalKey("KeyQ"), cmd)
                                          << ShortcutResolution{keys({"KeyQ"}), cmd, {}, {}, {"a"}, false};
        // The chip has one face that is blank, which is not the same as an empty list of faces.
        QTest::newRow("power") << "us" << B::physical(PhysicalKey::power, cmd)
                               << ShortcutResolution{keys({"Power"}), cmd, {}, {}, {""}, false};
        QTest::newRow("click") << "us" << B::click(cmd) << ShortcutResolution{{}, cmd, {}, {}, {"-click"}, false};
        // The US legend for KeyT has no shifted T, so the capital is found by ignoring case: the
        // key is relabelled from T to t without counting as reached through Shift.
        QTest::newRow("capital letter") << "us" << B::character("T", cmd)
                                        << ShortcutResolution{keys({"KeyT"}), cmd, Relabel{"T", "t"}, {}, {"t"}, false};
        // F5 here is text to be typed, not a key, and no legend carries it.
        QTest::newRow("function row only") << "us" << B::character("F5", cmd) << dead("F5", cmd);
    }
    void resolution()
    {
        QFETCH(QString, layout);
        QFETCH(ShortcutBinding, binding);
        QFETCH(ShortcutResolution, expected);
        const ShortcutResolution resolved = binding.resolve(test::referenceLayout(layout));
        QCOMPARE(resolved.keys, expected.keys);
        QCOMPARE(resolved.chipFaces, expected.chipFaces);
        // QCOMPARE leaves the test on a mismatch, so the relabels are dereferenced below only when
        // both sides have one.
        QCOMPARE(resolved.relabelled.has_value(), expected.relabelled.has_value());
        if (expected.relabelled) {
            QCOMPARE(resolved.relabelled->declared, expected.relabelled->declared);
            QCOMPARE(resolved.relabelled->printed, expected.relabelled->printed);
        }
        QCOMPARE(resolved.unreachable, expected.unreachable);
        QCOMPARE(resolved.reachedViaShift, expected.reachedViaShift);
        QCOMPARE(resolved.modifiers, expected.modifiers);
        // Being dead must follow from the unreachable character and not from missing keys, since a
        // click and an empty range have no keys either.
        QCOMPARE(resolved.isDead(), expected.unreachable.has_value());
    }

    // A layout whose letters carry their capital as the shifted legend finds a
    // capital through Shift before the letter rule.
    void shiftedCapitalWinsOverLetterRule()
    {
        const StaticKeyboardLayoutSource capitals("Capitals", KeyboardGeometry::ansi(), {{"KeyT", KeyLegend("t", "T")}});
        const ShortcutResolution r = ShortcutBinding::character("T", cmd).resolve(capitals);
        QCOMPARE(r.keys, keys({"KeyT"}));
        // The key is the same as in the capital letter row above, where the flag is false, so this
        // flag is what tells the two rules apart.
        QVERIFY(r.reachedViaShift);
    }

    // A key that types a character only on the function row never reaches it.
    void functionRowNeverTypes()
    {
        // Unlike F5 in the reference layouts, F1 does have a legend here, so the lookup must pass
        // over the key itself.
        const StaticKeyboardLayoutSource odd("Odd", KeyboardGeometry::ansi(), {{"F1", KeyLegend("§")}});
        QVERIFY(ShortcutBinding::character("§", cmd).resolve(odd).isDead());
    }
};

QTEST_GUILESS_MAIN(KeyboardModelTest)
#include "tst_KeyboardModel.moc"
