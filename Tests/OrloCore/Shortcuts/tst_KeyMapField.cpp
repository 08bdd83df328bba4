/*
 * Pins the shortcut inventory and what is derived from it for a given keyboard layout. ChordMap
 * assigns each entry's bindings to chords and settles collisions; KeyMapField turns the entries
 * into rows, key states and captions. The slots fetch a layout by name or use the U.S. one, then
 * compare results flattened to strings by the helpers at the top. Several numbers depend on each
 * other, such as 35 entries, 8 groups, 10 essentials and 25 other rows, so adding or moving an
 * entry means updating several slots together.
 */
#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/KeyMapField.h"
#include "OrloCore/Shortcuts/ShortcutInventory.h"
#include "OrloCore/Shortcuts/StaticKeyboardLayoutSource.h"

#include "Support/ReferenceLayouts.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace orlo;

// KeyMapFocus is a column type in two of the tables. Outcomes and tones travel as int instead, so
// they need no declaration.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(KeyMapFocus)

namespace {

const ModifierSet ctrlShift{ModifierSet::control, ModifierSet::shift};

// Key states written compactly: "ControlLeft=modifier ArrowDown=target".
QString describe(const QHash<PhysicalKey, KeyMapKeyState>& states)
{
    // Indexed by the numeric value of KeyMapKeyState, so the names must follow the order of its
    // enumerators, and a new state needs a name here.
    static const char* names[] = {"target", "modifier", "unreachable", "held"};
    QStringList parts;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        parts << it.key().code + "=" + names[int(it.value())];
    // QHash iterates in no fixed order. Sorting makes the text repeatable, and the expected
    // strings must therefore list their keys in the same sorted order.
    parts.sort();
    return parts.join(' ');
}

// Keeps the order of the rows, so comparing the result checks their order as well as their
// presence.
QStringList ids(const QList<KeyMapRow>& rows)
{
    QStringList list;
    for (const KeyMapRow& row : rows)
        list << row.id.rawValue;
    return list;
}

// The pointer leads into the list that was passed in, so the caller has to keep that list alive
// and unchanged while using it. An id without a row gives null.
const KeyMapRow* rowOf(const QList<KeyMapRow>& rows, const ShortcutID& id)
{
    for (const KeyMapRow& row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// Essentials come first, then the columns with an empty filter, which hides nothing. On the U.S.
// layout that makes 10 + 25 = 35 rows, one for each inventory entry.
QList<KeyMapRow> allRows(const KeyboardLayoutSource& layout)
{
    QList<KeyMapRow> rows = KeyMapField::essentials(layout);
    for (const KeyMapColumn& column : KeyMapField::everythingElse(layout, {}))
        rows += column.rows;
    return rows;
}

} // namespace

// The inventory, how its chords land on the reference layouts, and what the
// key map shows for them.
class KeyMapFieldTest : public QObject {
    Q_OBJECT

private slots:
    void inventoryShape()
    {
        const QList<ShortcutEntry>& all = ShortcutInventory::all();
        QCOMPARE(all.size(), 35);
        QSet<QString> seen;
        // The parentheses matter: they make one zero per group, while braces would make a list
        // holding a single number.
        QList<int> groupSizes(allShortcutGroups().size());
        for (const ShortcutEntry& e : all) {
            QVERIFY2(!seen.contains(e.id.rawValue), qPrintable(e.id.rawValue));
            seen.insert(e.id.rawValue);
            // Compares addresses, not contents: the lookup has to return the very element of
            // `all()`, so that list must stay in place.
            QCOMPARE(ShortcutInventory::entry(e.id), &e);
            // Holds in both directions: an entry is monitor-only exactly when it belongs to the
            // group that has no menu.
            QCOMPARE(e.discoverability == Discoverability::monitorOnly, e.group == ShortcutGroup::nowhereInAMenu);
            ++groupSizes[int(e.group)];
        }
        // The sizes follow the numeric order of ShortcutGroup and add up to the 35 above: 7 + 6 +
        // 3 + 5 + 2 + 2 + 7 + 3.
        QCOMPARE(groupSizes, (QList<int>{7, 6, 3, 5, 2, 2, 7, 3}));
        // Ids are case-sensitive: "nextPanel" exists, "NextPanel" does not.
        QVERIFY(!ShortcutInventory::entry(ShortcutID("NextPanel")));
        QVERIFY(!ShortcutInventory::entry(ShortcutID("nothing")));
        QCOMPARE(ids(KeyMapField::essentials(StaticKeyboardLayoutSource::usQWERTY())),
                 (QStringList{"nextPanel", "searchSessions", "newAgent", "newAgentInWorktree", "closePanel",
                              "toggleMode", "skyView", "breakOverlay", "dictation", "openFileLink"}));
        QCOMPARE(ShortcutInventory::entry(ShortcutID::find)->availability, Availability::browserPanels);
        QCOMPARE(ShortcutInventory::entry(ShortcutID::rebuildAndRestart)->availability, Availability::devBuilds);
    }

    // Everything the user reads names this keyboard's keys and programs.
    void textsNameThisKeyboard()
    {
        // Static so that the lambda below can use it without capturing it. The match is
        // case-sensitive and finds parts of words, so "Options" would fail as well as "Option".
        static const QRegularExpression macNames(QStringLiteral("[⌘⌥⌃⇧]|AppKit|Finder|macOS|Mac |Notion|Info\\.plist|Option|Command"));
        // QVERIFY2 returns from the enclosing function, which here is only the lambda. A failure
        // is recorded and the loops go on to the next text.
        const auto check = [](const QString& text, const QString& where) {
            const QRegularExpressionMatch match = macNames.match(text);
            QVERIFY2(!match.hasMatch(), qPrintable(where + ": " + text));
        };
        for (const ShortcutEntry& e : ShortcutInventory::all()) {
            for (const QString& text : {e.title, e.note, e.headline, e.explanation})
                check(text, e.id.rawValue);
        }
        for (const char* name : {"us", "fr", "de"}) {
            const KeyboardLayoutSource& layout = test::referenceLayout(name);
            // Collects each kind of focus: resting, holding, one per inventory entry and one per
            // key cap on the layout, so that captions for unbound keys are read too.
            QList<KeyMapFocus> focuses{KeyMapFocus::resting(), KeyMapFocus::holding(ctrlShift)};
            for (const ShortcutEntry& e : ShortcutInventory::all())
                focuses << KeyMapFocus::action(e.id);
            for (const QList<KeyCap>& row : layout.geometry().rows) {
                for (const KeyCap& cap : row)
                    focuses << KeyMapFocus::forKey(cap.key);
            }
            for (const KeyMapFocus& focus : focuses) {
                const KeyMapCaption caption = KeyMapField::caption(focus, layout);
                check(caption.headline + " " + caption.body + " " + caption.flag.value_or(QString()), name);
            }
            for (const KeyMapRow& row : allRows(layout))
                check(row.chips.join(' '), row.id.rawValue);
        }
    }

    // How bindings become chords, including every collision the reference
    // layouts settle.
    void chords_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("alternate");
        QTest::addColumn<QString>("chord");
        QTest::addColumn<int>("outcome");
        // Names the shortcut that kept the chord this one would have had. It stays empty when
        // nothing was in the way.
        QTest::addColumn<QString>("yieldedTo");
        using O = AssignedChord::Outcome;
        // The tag joins layout, id and binding, as in "us nextPanel alternate", so a failure names
        // its row. `alternate` picks the entry's second binding.
        const auto row = [](const char* layout, const char* id, bool alternate, const char* chord, O outcome,
                            const char* yielded = "") {
            QTest::addRow("%s %s%s", layout, id, alternate ? " alternate" : "")
                << layout << id << alternate << chord << int(outcome) << yielded;
        };
        row("us", "nextPanel", false, "Ctrl+Shift+↓", O::declared);
        row("us", "nextPanel", true, "Ctrl+Shift+↑", O::declared);
        row("us", "focusPaneVertical", false, "Ctrl+Shift+Alt+↑", O::declared);
        row("us", "skyView", false, "Ctrl+Tab", O::declared);
        row("us", "openFileLink", false, "Ctrl+click", O::click);
        // Ctrl+Shift+O is already taken by newAgent, so this shortcut keeps its key and gains Alt.
        row("us", "newAgentInWorktree", false, "Ctrl+Shift+Alt+O", O::altAdded, "newAgent");
        row("us", "breakOverlay", false, "Ctrl+Shift+B", O::declared);
        row("us", "keyMap", false, "Ctrl+Shift+Alt+/", O::altAdded, "toggleMode");
        // An entry can give way to itself: on a U.S. board "+" and "=" share a key, so the
        // alternate collides with the entry's own first binding.
        row("us", "biggerText", true, "Ctrl+Shift+Alt+=", O::altAdded, "biggerText");
        row("us", "spaceByNumber", false, "Ctrl+Shift+Alt+1–9", O::altAdded, "panelByNumber");
        row("fr", "toggleMode", false, "Ctrl+Shift+:", O::declared);
        // On the French layout "?" shares a key with ",", whose Ctrl+Shift chord belongs to
        // settings. The rival is thus a different one than on the U.S. layout.
        row("fr", "keyMap", false, "Ctrl+Shift+Alt+,", O::altAdded, "settings");
        row("fr", "panelByNumber", false, "Ctrl+Shift+&–ç", O::declared);
        row("fr", "home", false, "Ctrl+Shift+à", O::declared);
        // Alt is part of this binding from the start, hence `declared` and not `altAdded`. It can
        // share the "à" key with home because their modifiers differ.
        row("fr", "actualSize", false, "Ctrl+Shift+Alt+à", O::declared);
        // A dead chord has no key to show. The test passes an empty list of faces, which leaves
        // only the modifiers in the text.
        row("fr", "nextPageBrackets", false, "Ctrl+Shift", O::unreachable);
        // Two steps meet here. German "/" sits on the 7 key, which belongs to the panel numbers,
        // so the chord moves to the U.S. slash position, labelled "-". Ctrl+Shift+- is
        // smallerText's there, so Alt joins as well. The outcome and `yieldedTo` still report the
        // first step.
        row("de", "toggleMode", false, "Ctrl+Shift+Alt+-", O::usPosition, "panelByNumber");
        // German "=" sits on the 0 key, which home holds, so this one moves to the U.S. "="
        // position, labelled "´". No Alt is needed because that chord is free.
        row("de", "biggerText", false, "Ctrl+Shift+´", O::usPosition, "home");
        row("de", "biggerText", true, "Ctrl+Shift++", O::declared);
        row("de", "smallerText", false, "Ctrl+Shift+-", O::declared);
        row("de", "keyMap", false, "Ctrl+Shift+ß", O::declared);
        row("de", "nextPageBrackets", true, "Ctrl+Shift", O::unreachable);
        // The browser panels' own keys land where they are declared on every layout.
        for (const char* layout : {"us", "de", "fr"}) {
            row(layout, "pageBack", false, "Alt+←", O::declared);
            row(layout, "pageForward", false, "Alt+→", O::declared);
            row(layout, "pageReload", false, "Ctrl+Shift+Alt+R", O::declared);
            row(layout, "rebuildAndRestart", false, "Ctrl+Shift+R", O::declared);
        }
    }
    void chords()
    {
        QFETCH(QString, layout);
        QFETCH(QString, id);
        QFETCH(bool, alternate);
        QFETCH(QString, chord);
        QFETCH(int, outcome);
        QFETCH(QString, yieldedTo);
        const ChordMap map(test::referenceLayout(layout));
        const EntryChords* entry = map.entry(ShortcutID(id));
        QVERIFY(entry);
        // Checked before the dereference below, since an entry may have no alternate.
        QVERIFY(!alternate || entry->alternate);
        const AssignedChord& assigned = alternate ? *entry->alternate : entry->binding;
        const bool click = assigned.outcome == AssignedChord::Outcome::click;
        QCOMPARE(ChordMap::chordText(assigned.modifiers, assigned.isDead() ? QStringList() : assigned.faces, click), chord);
        QCOMPARE(int(assigned.outcome), outcome);
        QCOMPARE(assigned.yieldedTo.value_or(ShortcutID()).rawValue, yieldedTo);
        // The round trip: looking up each assigned chord must lead back to the same entry, the
        // same binding and the key's position in it. For a range such as 1–9, the third key has
        // index 2.
        for (int i = 0; i < assigned.keys.size(); ++i)
            QCOMPARE(map.find(KeyChord{assigned.modifiers, assigned.keys.at(i)}), (ChordMap::Hit{ShortcutID(id), alternate, i}));
    }

    void rowsAndFlags_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("chips");
        QTest::addColumn<bool>("dead");
        QTest::addColumn<std::optional<QString>>("flag");
        // The shortcut whose chord stood in the way, or empty. It is independent of the flag,
        // which is the text shown to the user.
        QTest::addColumn<QString>("shadow");
        const std::optional<QString> none;
        QTest::newRow("us key map") << "us" << "keyMap" << QStringList{"Ctrl", "Shift", "Alt", "/"} << false
                                    << std::optional<QString>("This key types “/” unshifted, and Ctrl+Shift+/ belongs to "
                                                              "Toggle terminal / chat — so press Ctrl+Shift+Alt+/ to reach this one.")
                                    << "toggleMode";
        QTest::newRow("fr key map") << "fr" << "keyMap" << QStringList{"Ctrl", "Shift", "Alt", ","} << false
                                    << std::optional<QString>("This key types “,” unshifted, and Ctrl+Shift+, belongs to "
                                                              "Settings… — so press Ctrl+Shift+Alt+, to reach this one.")
                                    << "settings";
        // French "/" is typed with Shift on the ":" key. The chord already contains Shift, so the
        // key does type "/", and the flag only has to explain the different label.
        QTest::newRow("fr toggle") << "fr" << "toggleMode" << QStringList{"Ctrl", "Shift", ":"} << false
                                   << std::optional<QString>("Declared as “/”, but on this layout that key is labelled “:”. "
                                                             "Press Ctrl+Shift+: — Shift is part of the chord, so the key types “/”.")
                                   << "";
        QTest::newRow("de toggle") << "de" << "toggleMode" << QStringList{"Ctrl", "Shift", "Alt", "-"} << false
                                   << std::optional<QString>("On this layout “/” shares its key with Panel 1 – 9, so this one "
                                                             "moves to the key where a U.S. board has “/” — press Ctrl+Shift+Alt+-.")
                                   << "panelByNumber";
        QTest::newRow("de bigger") << "de" << "biggerText" << QStringList{"Ctrl", "Shift", "´"} << false
                                   << std::optional<QString>("On this layout “=” shares its key with Home, so this one moves "
                                                             "to the key where a U.S. board has “=” — press Ctrl+Shift+´.")
                                   << "home";
        QTest::newRow("de key map") << "de" << "keyMap" << QStringList{"Ctrl", "Shift", "ß"} << false
                                    << std::optional<QString>("Declared as “?”, but on this layout that key is labelled “ß”. "
                                                              "Press Ctrl+Shift+ß — Shift is part of the chord, so the key types “?”.")
                                    << "";
        // The chips still name the wanted key, with AltGr in front, although the row is dead. That
        // way the user can see what is missing.
        for (const char* layout : {"fr", "de"}) {
            QTest::addRow("%s brackets", layout)
                << layout << "nextPageBrackets" << QStringList{"Ctrl", "Shift", "AltGr+]"} << true
                << std::optional<QString>("On this layout no key types “]” without AltGr, and a chord never carries AltGr "
                                          "— this one does nothing here.")
                << "";
        }
        QTest::newRow("click") << "us" << "openFileLink" << QStringList{"Ctrl+click"} << false << none << "";
        // A range shows only its two ends as chips, "&" and "ç", while the flag joins them into
        // "&–ç".
        QTest::newRow("panels on fr") << "fr" << "panelByNumber" << QStringList{"Ctrl", "Shift", "&", "ç"} << false
                                      << std::optional<QString>("Declared as “1”, but on this layout that key is labelled “&”. "
                                                                "Press Ctrl+Shift+&–ç — Shift is part of the chord, so the key types “1”.")
                                      << "";
        // Giving way to newAgent is still reported as the shadow, but no flag is shown for it.
        QTest::newRow("shift declared, no flag") << "us" << "newAgentInWorktree" << QStringList{"Ctrl", "Shift", "Alt", "O"}
                                                 << false << none << "newAgent";
        QTest::newRow("plain letter") << "de" << "closePanel" << QStringList{"Ctrl", "Shift", "K"} << false << none << "";
    }
    void rowsAndFlags()
    {
        QFETCH(QString, layout);
        QFETCH(QString, id);
        QFETCH(QStringList, chips);
        QFETCH(bool, dead);
        QFETCH(std::optional<QString>, flag);
        QFETCH(QString, shadow);
        const KeyboardLayoutSource& source = test::referenceLayout(layout);
        const QList<KeyMapRow> rows = allRows(source);
        const KeyMapRow* row = rowOf(rows, ShortcutID(id));
        QVERIFY(row);
        QCOMPARE(row->chips, chips);
        QCOMPARE(row->isDead, dead);
        QCOMPARE(KeyMapField::caption(KeyMapFocus::action(ShortcutID(id)), source).flag, flag);
        // No shadow is a null pointer, which is compared as an empty id.
        const ShortcutEntry* shadowEntry = KeyMapField::shadow(ShortcutID(id), source);
        QCOMPARE(shadowEntry ? shadowEntry->id.rawValue : QString(), shadow);
    }

    void keyStates_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<KeyMapFocus>("focus");
        QTest::addColumn<QString>("states");
        QTest::newRow("resting") << "us" << KeyMapFocus::resting() << "";
        // Focusing an action lights both of its bindings: ArrowDown from the first and ArrowUp
        // from the alternate. Ctrl is shown on the left key only, Shift on both.
        QTest::newRow("next panel")
            << "fr" << KeyMapFocus::action(ShortcutID::nextPanel)
            << "ArrowDown=target ArrowUp=target ControlLeft=modifier ShiftLeft=modifier ShiftRight=modifier";
        // There is no key to light as a target, so ControlLeft carries the unreachable mark while
        // the Shift keys stay plain modifiers.
        QTest::newRow("dead brackets") << "de" << KeyMapFocus::action(ShortcutID::nextPageBrackets)
                                       << "ControlLeft=unreachable ShiftLeft=modifier ShiftRight=modifier";
        QTest::newRow("click") << "us" << KeyMapFocus::action(ShortcutID::openFileLink) << "ControlLeft=modifier";
        QTest::newRow("unknown action") << "us" << KeyMapFocus::action(ShortcutID("nothing")) << "";
        QTest::newRow("alt on us lights both alts")
            << "us" << KeyMapFocus::action(ShortcutID::removeFromView)
            << "AltLeft=modifier AltRight=modifier ControlLeft=modifier KeyK=target ShiftLeft=modifier ShiftRight=modifier";
        // The modifiers of the chords on a key are merged. Toggle needs Ctrl+Shift and the key map
        // also needs Alt, so the Alt keys light up too.
        QTest::newRow("slash key on us")
            << "us" << KeyMapFocus::forKey(PhysicalKey::slash)
            << "AltLeft=modifier AltRight=modifier ControlLeft=modifier ShiftLeft=modifier ShiftRight=modifier Slash=target";
        // A key without any shortcut still lights itself, but no modifiers.
        QTest::newRow("unbound key") << "us" << KeyMapFocus::forKey(PhysicalKey("KeyQ")) << "KeyQ=target";
        // Only first bindings with exactly these modifiers are lit. ArrowUp is absent although
        // Ctrl+Shift+↑ exists, because that is an alternate, and the chords with Alt are left out
        // as well.
        QTest::newRow("holding ctrl shift on us")
            << "us" << KeyMapFocus::holding(ctrlShift)
            << "ArrowDown=target ArrowRight=target BracketRight=target Comma=target ControlLeft=held Digit0=target "
               "Digit1=target Digit2=target Digit3=target Digit4=target Digit5=target Digit6=target Digit7=target "
               "Digit8=target Digit9=target Equal=target KeyB=target KeyD=target KeyF=target KeyG=target KeyI=target "
               "KeyK=target KeyL=target KeyN=target KeyO=target KeyP=target KeyR=target KeyS=target KeyT=target "
               "Minus=target ShiftLeft=held ShiftRight=held Slash=target";
        // Ctrl+click also belongs to this modifier set but has no key to light, so Tab is the only
        // target.
        QTest::newRow("holding ctrl") << "us" << KeyMapFocus::holding(ModifierSet::control) << "ControlLeft=held Tab=target";
        QTest::newRow("holding super") << "us" << KeyMapFocus::holding(ModifierSet::command) << "MetaLeft=held MetaRight=held";
    }
    void keyStates()
    {
        QFETCH(QString, layout);
        QFETCH(KeyMapFocus, focus);
        QFETCH(QString, states);
        QCOMPARE(describe(KeyMapField::keyStates(focus, test::referenceLayout(layout))), states);
    }

    void captions_data()
    {
        QTest::addColumn<KeyMapFocus>("focus");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("tone");
        // The 35 and the 8 have to agree with the inventory checks above.
        QTest::newRow("resting") << KeyMapFocus::resting() << "Every key that does something"
                                 << "35 actions in 8 groups. Hover one to light the keys, or hover a key to see what it "
                                    "does. Every Orlo shortcut is a Ctrl+Shift chord — Ctrl+letter always reaches the "
                                    "PTY, so no terminal and no agent loses a key to Orlo."
                                 << int(Consequence::ordinary);
        // The 30 lit keys make 22 actions, because the nine digits 1 to 9 are one action: 30 - 8 =
        // 22.
        QTest::newRow("holding ctrl shift") << KeyMapFocus::holding(ctrlShift) << "Ctrl+Shift held"
                                            << "22 actions on this modifier set. Every lit key is one press away."
                                            << int(Consequence::ordinary);
        // The two are Ctrl+Tab and Ctrl+click, so the count can be larger than the number of lit
        // keys.
        QTest::newRow("holding ctrl") << KeyMapFocus::holding(ModifierSet::control) << "Ctrl held"
                                      << "2 actions on this modifier set. Every lit key is one press away."
                                      << int(Consequence::ordinary);
        // The text has its own fixed order: Shift comes before Alt although the set is given the
        // other way round.
        QTest::newRow("holding shift alt") << KeyMapFocus::holding({ModifierSet::option, ModifierSet::shift})
                                           << "Shift+Alt held" << "Nothing is bound to this modifier set."
                                           << int(Consequence::ordinary);
        // Closing a panel is irreversible, as its own row below shows, and the caption for the
        // whole key takes on that tone.
        QTest::newRow("k") << KeyMapFocus::forKey(PhysicalKey("KeyK")) << "2 actions on “k”"
                           << "Close panel (Ctrl+Shift+K) · Remove from view (Ctrl+Shift+Alt+K)"
                           << int(Consequence::irreversible);
        // ArrowDown is only the alternate of the focus pane entry, yet it is found here, unlike
        // when modifiers are held. The text in brackets still shows the first binding, with ↑.
        QTest::newRow("arrow down") << KeyMapFocus::forKey(PhysicalKey::arrowDown) << "2 actions on “ArrowDown”"
                                    << "Next / previous panel (Ctrl+Shift+↓) · Focus pane up / down (Ctrl+Shift+Alt+↑)"
                                    << int(Consequence::ordinary);
        QTest::newRow("digit 3") << KeyMapFocus::forKey(PhysicalKey::digit3) << "2 actions on “3”"
                                 << "Panel 1 – 9 (Ctrl+Shift+1–9) · Space 1 – 9 (Ctrl+Shift+Alt+1–9)"
                                 << int(Consequence::ordinary);
        // With a single action on the key, the caption speaks about that action directly instead
        // of giving a count.
        QTest::newRow("d") << KeyMapFocus::forKey(PhysicalKey("KeyD")) << "Dictation (hold)"
                           << "Press and hold — release inserts" << int(Consequence::ordinary);
        QTest::newRow("q") << KeyMapFocus::forKey(PhysicalKey("KeyQ")) << "q" << "Nothing is bound to this key."
                           << int(Consequence::ordinary);
        // The body is read from the inventory, so rewording the explanation doesn't break this
        // row. The headline is fixed here.
        QTest::newRow("close panel") << KeyMapFocus::action(ShortcutID::closePanel) << "This one kills the agent"
                                     << ShortcutInventory::entry(ShortcutID::closePanel)->explanation
                                     << int(Consequence::irreversible);
        // An id that isn't in the inventory gives an empty caption, not an error.
        QTest::newRow("unknown action") << KeyMapFocus::action(ShortcutID("nothing")) << "" << "" << int(Consequence::ordinary);
    }
    void captions()
    {
        QFETCH(KeyMapFocus, focus);
        QFETCH(QString, headline);
        QFETCH(QString, body);
        QFETCH(int, tone);
        const KeyMapCaption caption = KeyMapField::caption(focus, StaticKeyboardLayoutSource::usQWERTY());
        QCOMPARE(caption.headline, headline);
        QCOMPARE(caption.body, body);
        QCOMPARE(int(caption.tone), tone);
    }

    void columns_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected"); // "group: id id"
        // Case is ignored. Close panel is missing although its caption speaks of killing, because
        // the essentials are not part of these columns.
        QTest::newRow("kill") << "KILL" << QStringList{"Stop something: closePanelWithoutHandoff removeFromView"};
        // Spaces and line breaks around the filter are dropped, and so are columns without a
        // matching row. The remaining columns keep their order.
        QTest::newRow("layout") << "  layout\n"
                                << QStringList{"Move around: focusPaneHorizontal", "Jump by number: panelByNumber spaceByNumber",
                                               "Orlo itself: keyMap"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void columns()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QStringList found;
        for (const KeyMapColumn& column : KeyMapField::everythingElse(StaticKeyboardLayoutSource::usQWERTY(), filter))
            found << column.title + ": " + ids(column.rows).join(' ');
        QCOMPARE(found, expected);
    }

    void unfilteredColumnsHoldTheOtherEntries()
    {
        // A filter made only of spaces must act like none at all, as it is empty once trimmed.
        for (const QString& filter : {QString(), QStringLiteral("   ")}) {
            const QList<KeyMapColumn> columns = KeyMapField::everythingElse(StaticKeyboardLayoutSource::usQWERTY(), filter);
            QCOMPARE(columns.size(), 8);
            int rows = 0;
            for (const KeyMapColumn& column : columns) {
                // Of the monitors' own keys only the browser panels' are not essentials.
                if (column.group == ShortcutGroup::nowhereInAMenu)
                    QCOMPARE(ids(column.rows), (QStringList{"pageBack", "pageForward", "pageReload"}));
                rows += column.rows.size();
            }
            // 35 entries less the 10 essentials, so no entry is missing or listed twice across the
            // two parts of the map.
            QCOMPARE(rows, 25);
        }
    }
};

// Starts only a QCoreApplication, so the test runs without a display and the code it calls must
// not need a window.
QTEST_GUILESS_MAIN(KeyMapFieldTest)
#include "tst_KeyMapField.moc"
