/*
 * Checks the chord text a menu item shows for a shortcut on U.S., German and French layouts, and
 * that some shortcuts give no chord. Both tests are driven by tables: a row names a layout, the
 * test builds a ChordMap from it and compares the resulting text, with an empty string standing
 * for no chord. The first test looks a shortcut up by id or passes an altered copy of its
 * inventory entry; the second asks for numbered panel and space items and looks each chord up in
 * the map again.
 */
#include "Orlo/UI/Menus/MenuChord.h"
#include "OrloCore/Shortcuts/ChordMap.h"

#include "Support/KeyboardLayouts.h"

#include <QTest>

using namespace orlo;

// What chord an inventory entry gives a menu item, and the numbered items.
class MenuChordsTest : public QObject {
    Q_OBJECT

private slots:
    void entries_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("alternate");
        QTest::addColumn<int>("change"); // 0 none, 1 click, 2 character range, 3 monitor only, 4 backspace, 5 letter key
        QTest::addColumn<QString>("chord"); // "" for none
        // Takes the ShortcutID itself and stores its raw string, as the column is a QString. The
        // chord goes through fromUtf8 because some rows hold characters such as "←".
        const auto row = [](const char* name, const char* layout, const ShortcutID& id, bool alternate, int change,
                            const char* chord) {
            QTest::newRow(name) << layout << id.rawValue << alternate << change << QString::fromUtf8(chord);
        };
        row("comma with command", "us", ShortcutID::settings, false, 0, "Ctrl+Shift+,");
        row("unknown id", "us", ShortcutID(QStringLiteral("nothing")), false, 0, "");
        // Dictation is monitor only in the inventory as it stands; the later "changed to monitor
        // only" row gets the same result by altering the settings entry.
        row("monitor only", "us", ShortcutID::dictation, false, 0, "");
        row("alternate of an entry without one", "us", ShortcutID::settings, true, 0, "");
        row("alternate arrow", "us", ShortcutID::nextPage, true, 0, "Ctrl+Shift+←");
        row("option adds alt", "us", ShortcutID::removeFromView, false, 0, "Ctrl+Shift+Alt+K");
        row("shift spelling takes alt", "us", ShortcutID::findNext, true, 0, "Ctrl+Shift+Alt+G");
        row("changed to a click", "us", ShortcutID::settings, false, 1, "");
        row("changed to a run", "us", ShortcutID::settings, false, 2, "");
        row("changed to monitor only", "us", ShortcutID::settings, false, 3, "");
        // The entry is changed to backspace, yet the comma chord is expected: the map was built
        // from the unaltered inventory, and a backspace binding still allows a chord. The letter
        // key in the next row doesn't, so it gives none.
        row("backspace key", "us", ShortcutID::settings, false, 4, "Ctrl+Shift+,");
        row("letter key by position", "us", ShortcutID::settings, false, 5, "");
        row("bracket behind altgr", "de", ShortcutID::nextPageBrackets, false, 0, "");
        row("moved to the u.s. key", "de", ShortcutID::toggleMode, false, 0, "Ctrl+Shift+Alt+-");
        // The same shortcut as the row above, on another layout: the French chord needs no Alt and
        // is named by the label on that keyboard's key.
        row("relabelled key", "fr", ShortcutID::toggleMode, false, 0, "Ctrl+Shift+:");
        row("fr key map", "fr", ShortcutID::keyMap, false, 0, "Ctrl+Shift+Alt+,");
    }
    void entries()
    {
        QFETCH(QString, layout);
        QFETCH(QString, id);
        QFETCH(bool, alternate);
        QFETCH(int, change);
        QFETCH(QString, chord);
        const ChordMap map(*test::xkbLayout(layout));
        // Null for an id the inventory doesn't hold, which sends the "unknown id" row to the
        // overload that takes an id.
        const ShortcutEntry* known = ShortcutInventory::entry(ShortcutID(id));
        std::optional<MenuChord> got;
        if (!known) {
            got = MenuChords::of(ShortcutID(id), alternate, map);
        } else {
            // A copy, so the changes below don't reach the shared inventory entry that later rows
            // read.
            ShortcutEntry entry = *known;
            const ModifierSet modifiers = entry.binding.modifiers;
            if (change == 1)
                entry.binding = ShortcutBinding::click(modifiers);
            if (change == 2)
                entry.binding = ShortcutBinding::characterRange({QStringLiteral("1"), QStringLiteral("2")}, modifiers);
            if (change == 3)
                entry.discoverability = Discoverability::monitorOnly;
            if (change == 4)
                entry.binding = ShortcutBinding::physical(PhysicalKey::backspace, modifiers);
            if (change == 5)
                entry.binding = ShortcutBinding::physical(PhysicalKey::letter(QStringLiteral("a")), modifiers);
            // The chord itself is the map's, so a changed kind only decides whether there is one.
            got = MenuChords::of(entry, alternate, map);
        }
        QCOMPARE(got ? got->text : QString(), chord);
    }

    void numberedItems_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("space");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("chord");
        QTest::newRow("us panel 1") << "us" << false << 1 << "Ctrl+Shift+1";
        QTest::newRow("us space 9") << "us" << true << 9 << "Ctrl+Shift+Alt+9";
        QTest::newRow("de panel 7") << "de" << false << 7 << "Ctrl+Shift+7";
        // The French digit row types "&" and "é" without Shift, so panel 1 and space 2 show those
        // labels instead of the digits.
        QTest::newRow("fr panel 1") << "fr" << false << 1 << "Ctrl+Shift+&";
        QTest::newRow("fr space 2") << "fr" << true << 2 << "Ctrl+Shift+Alt+é";
        // The rows above reach 9; 10 has no chord, so the test skips the lookup in the map for it.
        QTest::newRow("past the run") << "us" << false << 10 << "";
    }
    void numberedItems()
    {
        QFETCH(QString, layout);
        QFETCH(bool, space);
        QFETCH(int, n);
        QFETCH(QString, chord);
        const KeyboardLayoutSource& source = *test::xkbLayout(layout);
        const ChordMap map(source);
        const std::optional<MenuChord> got =
            MenuChords::numbered(space ? ShortcutID::spaceByNumber : ShortcutID::panelByNumber, n, map, source);
        QCOMPARE(got ? got->text : QString(), chord);
        if (got) {
            // The way back from chord to item: positions in the map count from zero, so the chord
            // for space 9 must be found with index 8.
            const std::optional<ChordMap::Hit> hit = map.find(got->chord);
            QVERIFY(hit && hit->index == n - 1);
        }
    }
};

// No widget is created here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(MenuChordsTest)
#include "tst_MenuChords.moc"
