#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloShell/Keyboard/KeyPositionCodes.h"
#include "OrloShell/Keyboard/ReservedChords.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

#include "Support/KeyboardLayouts.h"

#include <QTest>

using namespace orlo;

namespace {

constexpr quint32 shift = 1, control = 4, alt = 8;

XKeyGrab grab(const PhysicalKey& key, quint32 modifiers)
{
    return {*KeyPositionCodes::xkbKeycode(key), modifiers};
}

QList<XKeyGrab> reservedOn(const QString& layout)
{
    return ReservedChords::of(ChordMap(*test::xkbLayout(layout)));
}

} // namespace

// The chords kept from embedded pages: the inventory's, as the X server
// matches key grabs, on the layout in use.
class ReservedChordsTest : public QObject {
    Q_OBJECT

private slots:
    void modifierMasks_data()
    {
        QTest::addColumn<ModifierSet>("held");
        QTest::addColumn<quint32>("mask");
        QTest::newRow("Ctrl") << ModifierSet::control << control;
        QTest::newRow("Ctrl+Shift") << ModifierSet{ModifierSet::control, ModifierSet::shift} << (control | shift);
        QTest::newRow("Ctrl+Alt+Shift") << ModifierSet{ModifierSet::control, ModifierSet::option, ModifierSet::shift}
                                        << (control | alt | shift);
        QTest::newRow("Super") << ModifierSet::command << quint32(64);
    }
    void modifierMasks()
    {
        QFETCH(ModifierSet, held);
        QFETCH(quint32, mask);
        QCOMPARE(ReservedChords::modifierMask(held), mask);
    }

    // On U.S.: the monitors' chords (sky view, break, dictation), the menus'
    // (find, session search), the browser panels' Alt+arrows, the alternate
    // of an entry and every key of a numbered run, each once; never the
    // development builds' rebuild, a click, or a key without a modifier.
    void usLayout()
    {
        const QList<XKeyGrab> grabs = reservedOn(QStringLiteral("us"));
        for (const XKeyGrab& expected :
             {grab(PhysicalKey::tab, control), grab(PhysicalKey(QStringLiteral("KeyB")), control | shift),
              grab(PhysicalKey(QStringLiteral("KeyD")), control | shift), grab(PhysicalKey(QStringLiteral("KeyF")), control | shift),
              grab(PhysicalKey(QStringLiteral("KeyT")), control | shift), grab(PhysicalKey::arrowLeft, alt),
              grab(PhysicalKey::bracketLeft, control | shift), grab(PhysicalKey::digit1, control | shift),
              grab(PhysicalKey::digit9, control | shift)})
            QVERIFY2(grabs.contains(expected), qPrintable(KeyPositionCodes::key(expected.keycode).code));
        QVERIFY(!grabs.contains(grab(PhysicalKey(QStringLiteral("KeyR")), control | shift)));
        for (int i = 0; i < grabs.size(); ++i) {
            QVERIFY(grabs.at(i).modifiers != 0 && grabs.at(i).modifiers != shift);
            QCOMPARE(grabs.indexOf(grabs.at(i)), i);
        }
    }

    // A layout switch changes the set: on German "[" needs AltGr, so the
    // key a U.S. board types it on (which types "ü") is the page's again.
    void germanLayout()
    {
        const QList<XKeyGrab> de = reservedOn(QStringLiteral("de"));
        QVERIFY(!de.contains(grab(PhysicalKey::bracketLeft, control | shift)));
        QVERIFY(de.contains(grab(PhysicalKey(QStringLiteral("KeyF")), control | shift)));
    }

    // Held back from pages besides: the terminal's copy and chromium's keys
    // for its own inspector, on the keys that type their letters; never the
    // terminal's paste, which is chromium's too.
    void heldFromPages_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("copyKey");
        QTest::addColumn<QString>("consoleKey");
        QTest::addColumn<QString>("pasteKey");
        QTest::newRow("U.S.") << "us" << "" << "KeyC" << "KeyJ" << "KeyV";
        QTest::newRow("French") << "fr" << "" << "KeyC" << "KeyJ" << "KeyV";
        QTest::newRow("Dvorak") << "us" << "dvorak" << "KeyI" << "KeyC" << "Period";
    }
    void heldFromPages()
    {
        QFETCH(QString, layout);
        QFETCH(QString, variant);
        QFETCH(QString, copyKey);
        QFETCH(QString, consoleKey);
        QFETCH(QString, pasteKey);
        const auto source = XkbKeyboardLayoutSource::fromNames({QStringLiteral("evdev"), QStringLiteral("pc105"), layout, variant, {}});
        QVERIFY(source);
        const QList<XKeyGrab> held = ReservedChords::heldFromPages(*source);
        QCOMPARE(held, (QList<XKeyGrab>{grab(PhysicalKey(copyKey), control | shift), grab(PhysicalKey(consoleKey), control | shift),
                                        grab(PhysicalKey::function(12), 0)}));
        QVERIFY(!held.contains(grab(PhysicalKey(pasteKey), control | shift)));
    }
};

QTEST_MAIN(ReservedChordsTest)
#include "tst_ReservedChords.moc"
