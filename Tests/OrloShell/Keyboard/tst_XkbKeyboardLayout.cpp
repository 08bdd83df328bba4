/*
 * Tests an XKB layout source from two sides: what a compiled keymap says about its keys and board,
 * and which names are chosen for compiling from the environment, KDE's settings and a system
 * keyboard file. The keymap tests share one cache of compiled sources, so rows with the same names
 * compile once. The name tests work on a temporary folder and an environment built by hand, which
 * keeps the machine's own settings out of their results. The last test does use the machine's
 * settings, and therefore checks only what holds for whichever layout it finds.
 */
#include "OrloShell/Keyboard/KeyPositionCodes.h"
#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

#include "Support/PlantedFile.h"
#include "Support/ReferenceLayouts.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <QTest>

using namespace orlo;

// The data tables below use both types as columns, and QTest stores and fetches column values
// through Qt's meta-type system.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(XkbNames)

namespace {

// Keymaps compiled once per name set.
const XkbKeyboardLayoutSource* compiled(const QString& model, const QString& layout, const QString& variant = {})
{
    // The map owns the sources until the program ends, so the raw pointers handed out stay valid
    // across tests. A failed compilation is kept as a null entry and is not tried again.
    static std::map<QString, std::unique_ptr<XkbKeyboardLayoutSource>> keymaps;
    const QString key = model + '/' + layout + '/' + variant;
    if (!keymaps.count(key))
        keymaps[key] = XkbKeyboardLayoutSource::fromNames({QStringLiteral("evdev"), model, layout, variant, {}});
    // Null when the names did not compile; callers check before they dereference it.
    return keymaps[key].get();
}

} // namespace

// Legends read from real keymaps that libxkbcommon compiles from rules, model,
// layout and variant names, and the names the desktop gives.
class XkbKeyboardLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void legends_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("code");
        QTest::addColumn<std::optional<QString>>("unshifted");
        QTest::addColumn<std::optional<QString>>("shifted");
        // Builds the row's name from its four inputs. The variant follows the layout without a
        // space, so the German row without dead keys is called "pc105 denodeadkeys Equal".
        const auto row = [](const char* model, const char* layout, const char* variant, const char* code,
                            std::optional<QString> unshifted, std::optional<QString> shifted) {
            QTest::addRow("%s %s%s %s", model, layout, variant, code)
                << model << layout << variant << code << unshifted << shifted;
        };
        // Expected in both columns where a key has no legend at all, as opposed to a legend with
        // some text.
        const std::optional<QString> none;
        row("pc105", "us", "", "KeyQ", "q", "Q");
        row("pc105", "us", "", "Backquote", "`", "~");
        row("pc105", "us", "", "Slash", "/", "?");
        row("pc105", "us", "", "IntlBackslash", "<", ">");
        // The model decides whether this key exists: the row above finds "<" and ">" on a pc105
        // board, while the same layout on pc104 has nothing there.
        row("pc104", "us", "", "IntlBackslash", none, none);
        row("pc104", "us", "", "Backslash", "\\", "|");
        // Function, arrow and modifier keys, and the space bar, must stay without a legend on each
        // layout: six keys on three layouts make eighteen rows.
        for (const char* layout : {"us", "de", "fr"}) {
            for (const char* code : {"Escape", "Space", "F5", "ArrowUp", "AltRight", "MetaLeft"})
                row("pc105", layout, "", code, none, none);
        }
        row("pc105", "de", "", "KeyY", "z", "Z");
        row("pc105", "de", "", "KeyZ", "y", "Y");
        row("pc105", "de", "", "Digit7", "7", "/");
        row("pc105", "de", "", "Digit0", "0", "=");
        row("pc105", "de", "", "Minus", "ß", "?");
        row("pc105", "de", "", "BracketRight", "+", "*");
        row("pc105", "de", "", "Backquote", "^", "°"); // a dead key shows its accent
        row("pc105", "de", "", "Equal", "´", "`");
        row("pc105", "de", "", "IntlBackslash", "<", ">");
        // Same expectation as the row with the dead key above, so a dead accent and a plain one
        // give the same legend.
        row("pc105", "de", "nodeadkeys", "Equal", "´", "`");
        row("pc105", "fr", "", "KeyQ", "a", "A");
        row("pc105", "fr", "", "KeyA", "q", "Q");
        row("pc105", "fr", "", "Semicolon", "m", "M");
        row("pc105", "fr", "", "KeyM", ",", "?");
        row("pc105", "fr", "", "Period", ":", "/");
        // French digits sit on the shifted level, so the unshifted legend of a digit key is a
        // symbol or an accented letter.
        row("pc105", "fr", "", "Digit1", "&", "1");
        row("pc105", "fr", "", "Digit6", "-", "6");
        row("pc105", "fr", "", "Digit0", "à", "0");
        row("pc105", "fr", "", "BracketLeft", "^", "¨");
        // Letters of another script: the key's Latin level, as chords read it.
        row("pc105", "ru", "", "KeyT", "t", "T");
        row("pc105", "ru", "", "KeyN", "n", "N");
        row("pc105", "ru", "", "Digit1", "1", "!");
        row("pc105", "gr", "", "KeyW", "w", "W");
        // Accented Latin letters stay the layout's own.
        row("pc105", "de", "", "Semicolon", "ö", "Ö");
    }

    // What such a key types is kept beside its Latin level; where the two
    // agree there is one legend.
    void typedLegends()
    {
        // The legends table expects "t" and "T" for this same key. Here the Cyrillic letters
        // U+0435 and U+0415 are expected, which shows that both readings come from one source.
        const XkbKeyboardLayoutSource* russian = compiled("pc105", "ru");
        QVERIFY(test::legendIs(russian->typedLegend(PhysicalKey("KeyT")), QStringLiteral("\u0435"), QStringLiteral("\u0415")));
        QVERIFY(test::legendIs(russian->typedLegend(PhysicalKey("Digit1")), QStringLiteral("1"), QStringLiteral("!")));
        const XkbKeyboardLayoutSource* german = compiled("pc105", "de");
        // German letters are Latin already, so the typed legend must equal the ordinary one,
        // exchanged Y and Z included.
        QCOMPARE(german->typedLegend(PhysicalKey("KeyY")), german->legend(PhysicalKey("KeyY")));
    }
    void legends()
    {
        QFETCH(QString, model);
        QFETCH(QString, layout);
        QFETCH(QString, variant);
        QFETCH(QString, code);
        QFETCH(std::optional<QString>, unshifted);
        QFETCH(std::optional<QString>, shifted);
        const XkbKeyboardLayoutSource* source = compiled(model, layout, variant);
        QVERIFY(source);
        QVERIFY(test::legendIs(source->legend(PhysicalKey(code)), unshifted, shifted));
    }

    void boards_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("iso");
        QTest::addColumn<bool>("altGr");
        // Each layout comes with both models: pc105 must give the ISO board and pc104 the ANSI
        // one, whatever the layout. AltGr goes the other way and depends on the layout alone.
        QTest::newRow("us 105") << "pc105" << "us" << "English (US)" << true << false;
        QTest::newRow("us 104") << "pc104" << "us" << "English (US)" << false << false;
        QTest::newRow("de 105") << "pc105" << "de" << "German" << true << true;
        QTest::newRow("de 104") << "pc104" << "de" << "German" << false << true;
        QTest::newRow("fr 105") << "pc105" << "fr" << "French" << true << true;
        QTest::newRow("fr 104") << "pc104" << "fr" << "French" << false << true;
    }
    void boards()
    {
        QFETCH(QString, model);
        QFETCH(QString, layout);
        QFETCH(QString, name);
        QFETCH(bool, iso);
        QFETCH(bool, altGr);
        const XkbKeyboardLayoutSource* source = compiled(model, layout);
        QVERIFY(source);
        QCOMPARE(source->displayName(), name);
        QCOMPARE(source->geometry(), iso ? KeyboardGeometry::iso() : KeyboardGeometry::ansi());
        QCOMPARE(source->hasAltGr(), altGr);
        // Counts the caps that have a legend. An ANSI board has 47: 26 letters, 10 digits and 11
        // punctuation keys. ISO adds the key beside the left Shift, which makes 48. A legend on a
        // key such as Escape, or a missing one on a letter, changes the sum.
        int legends = 0;
        for (const QList<KeyCap>& row : source->geometry().rows) {
            for (const KeyCap& cap : row)
                legends += source->legend(cap.key).has_value();
        }
        QCOMPARE(legends, iso ? 48 : 47);
    }

    void namesThatDoNotCompile()
    {
        // An unknown layout must give null, not quietly a default keymap.
        QVERIFY(!compiled("pc105", "no-such-layout"));
    }

    void positionCodesRoundTrip()
    {
        for (const KeyboardGeometry* geometry : {&KeyboardGeometry::ansi(), &KeyboardGeometry::iso()}) {
            for (const QList<KeyCap>& row : geometry->rows) {
                for (const KeyCap& cap : row) {
                    const std::optional<quint32> keycode = KeyPositionCodes::xkbKeycode(cap.key);
                    // Fn is the one cap that must have no keycode. The others must have one, and
                    // it must lead back to the same key, so two keys can't share a keycode
                    // unnoticed.
                    QCOMPARE(keycode.has_value(), cap.key != PhysicalKey::fn);
                    if (keycode)
                        QCOMPARE(KeyPositionCodes::key(*keycode), cap.key);
                }
            }
        }
        // No key has keycode 0, and looking it up gives a key with an empty code instead of
        // failing.
        QCOMPARE(KeyPositionCodes::key(0).code, QString());
    }

    void desktopNames_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QByteArray>("kxkbrc");
        QTest::addColumn<QByteArray>("systemFile");
        QTest::addColumn<XkbNames>("expected");
        // Both lists are read by position and the first entry wins: "fr,us" with "oss," gives
        // layout fr and variant oss.
        const QByteArray kde = "[Layout]\nLayoutList=fr,us\nVariantList=oss,\nModel=pc104\nUse=true\n";
        // Quoted values, a comment line and an unrelated setting must all be coped with. Again the
        // first entries count, de and nodeadkeys.
        const QByteArray debian = "# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"de,us\"\nXKBVARIANT=\"nodeadkeys,\"\nXKBOPTIONS=\"\"\n\nBACKSPACE=\"guess\"\n";
        // The names come from one place and are not mixed: the environment gives no model, so the
        // model stays empty although both files name one.
        QTest::newRow("environment first")
            << QStringList{"XKB_DEFAULT_LAYOUT=ch", "XKB_DEFAULT_VARIANT=fr", "XDG_CURRENT_DESKTOP=KDE"} << kde << debian
            << XkbNames{"", "", "ch", "fr", ""};
        QTest::newRow("kde") << QStringList{"XDG_CURRENT_DESKTOP=KDE"} << kde << debian << XkbNames{"", "pc104", "fr", "oss", ""};
        // With Use=false the layout in KDE's file is ignored, and the system file's names are
        // taken.
        QTest::newRow("kde not in use") << QStringList{"XDG_CURRENT_DESKTOP=KDE"}
                                        << QByteArray("[Layout]\nLayoutList=fr\nUse=false\n") << debian
                                        << XkbNames{"", "pc105", "de", "nodeadkeys", ""};
        QTest::newRow("kde file elsewhere") << QStringList{"XDG_CURRENT_DESKTOP=GNOME"} << kde << debian
                                            << XkbNames{"", "pc105", "de", "nodeadkeys", ""};
        // A model without a layout counts as no names at all, so even pc105 is dropped from the
        // result.
        QTest::newRow("nothing names one") << QStringList{} << QByteArray() << QByteArray("XKBMODEL=pc105\n") << XkbNames{};
    }
    void desktopNames()
    {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, kxkbrc);
        QFETCH(QByteArray, systemFile);
        QFETCH(XkbNames, expected);
        QTemporaryDir dir;
        QProcessEnvironment env;
        // Splits at the first "=" only, so a value may itself contain one.
        for (const QString& pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        if (!kxkbrc.isEmpty())
            test::writeFile(dir.filePath("config/kxkbrc"), kxkbrc);
        test::writeFile(dir.filePath("keyboard"), systemFile);
        QCOMPARE(XkbKeyboardLayoutSource::desktopNames(env, dir.filePath("config"), dir.filePath("keyboard")), expected);
    }

    // KDE's kxkbrc and the system keyboard file are read only as regular
    // files: a FIFO planted at either, or a link to /dev/zero, is passed over
    // at once, with nothing read from it, for the next place that names a
    // layout.
    void desktopFilesThatAreNoFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<XkbNames>("expected");
        // What remains when KDE's file can't be used: the first entries of the system file.
        const XkbNames systemNames{"", "pc105", "de", "nodeadkeys", ""};
        for (const auto& [kind, name] : {std::pair("fifo", "FIFO"), std::pair("zero", "link to /dev/zero")}) {
            QTest::addRow("kxkbrc: %s", name) << "config/kxkbrc" << kind << systemNames;
            QTest::addRow("system file: %s", name) << "keyboard" << kind << XkbNames{};
        }
    }
    void desktopFilesThatAreNoFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(XkbNames, expected);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("config")));
        // In the system file's rows the planted object takes this path itself. No kxkbrc exists
        // there either, so no names are left to find.
        if (file != u"keyboard")
            test::writeFile(dir.filePath("keyboard"), "XKBMODEL=\"pc105\"\nXKBLAYOUT=\"de,us\"\nXKBVARIANT=\"nodeadkeys,\"\n");
        const QString path = dir.filePath(file);
        QVERIFY(test::plant(kind, path));
        QProcessEnvironment env;
        // Makes desktopNames consider kxkbrc, without which a FIFO planted there would never be
        // tried.
        env.insert("XDG_CURRENT_DESKTOP", "KDE");
        XkbNames names;
        const bool ended = test::endsByItself(path, [&] {
            names = XkbKeyboardLayoutSource::desktopNames(env, dir.filePath("config"), dir.filePath("keyboard"));
        });
        // Checked before the names, so that a reader that hangs is reported as such and not as a
        // wrong result.
        QVERIFY2(ended, "a keyboard file's reader waited on the FIFO or read the device without end");
        QCOMPARE(names, expected);
    }

    // Without X11 (this test runs without a display) the desktop's layout or
    // U.S. is compiled; the source never fails.
    void currentNeverFails()
    {
        const auto source = XkbKeyboardLayoutSource::current();
        QVERIFY(source);
        QVERIFY(!source->displayName().isEmpty());
        QVERIFY(source->legend(PhysicalKey("KeyA")).has_value());
    }
};

// Runs on a QCoreApplication, which needs no display.
QTEST_GUILESS_MAIN(XkbKeyboardLayoutTest)
#include "tst_XkbKeyboardLayout.moc"
