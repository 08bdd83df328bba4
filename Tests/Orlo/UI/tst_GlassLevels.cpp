/*
 * Checks the glass level from its stored string to the pixels it yields. Each store test works on
 * its own temporary settings file, so levels are read, changed and saved without touching the
 * user's preferences. The slider is driven and followed through the store, which both writes the
 * setting and reports the change. The derived numbers are compared with fixed tables, and the last
 * test paints a band in a shown window, passing it the chrome looked up through its parent
 * widgets.
 */
#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Chrome/GlassLadder.h"

#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;

// QTest::addColumn and QFETCH carry the level inside a QVariant, which needs the enum known as a
// metatype. The macro has to stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(orlo::GlassGraduation)

namespace {

// A settings file of its own per test.
struct Settings {
    // Declared before the settings because members are built in order and destroyed in reverse:
    // the folder exists when the file path is formed, and QSettings does its last write before the
    // folder is removed.
    QTemporaryDir dir;
    QSettings settings{dir.filePath("orlo.ini"), QSettings::IniFormat};
};

bool near(double a, double b)
{
    // The tolerance is absolute, since derived values such as 0.1656 may differ from the literal
    // in the last binary digits.
    return std::abs(a - b) < 1e-9;
}

} // namespace

// The glass level: its stored preference, the numbers each level stands for,
// the slider that edits it and the band and environment that carry it.
class GlassLevelsTest : public QObject {
    Q_OBJECT

private slots:
    void loadsTheStoredLevel_data()
    {
        // A QVariant column, so that an invalid value can stand for a key that was never written.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<GlassGraduation>("level");
        QTest::newRow("nothing stored") << QVariant() << GlassGraduation::tuned;
        QTest::newRow("crazy") << QVariant("crazy") << GlassGraduation::crazy;
        QTest::newRow("capital T is unknown") << QVariant("Tuned") << GlassGraduation::tuned;
        QTest::newRow("another string") << QVariant("opaque") << GlassGraduation::tuned;
    }
    void loadsTheStoredLevel()
    {
        QFETCH(QVariant, stored);
        QFETCH(GlassGraduation, level);
        Settings s;
        if (stored.isValid())
            s.settings.setValue(GlassGraduationStore::preferenceKey, stored);
        GlassGraduationStore store(s.settings);
        QCOMPARE(store.graduation(), level);
        // In the "nothing stored" row both sides are invalid variants, so this also shows that
        // loading leaves the key absent. An unknown string such as "Tuned" likewise stays in the
        // file although the level falls back.
        QCOMPARE(s.settings.value(GlassGraduationStore::preferenceKey), stored); // nothing written back
    }

    void changingTheLevel()
    {
        Settings s;
        GlassGraduationStore store(s.settings);
        QList<GlassGraduation> changes;
        store.onChange = [&](GlassGraduation g) { changes << g; };
        // An empty file loads as tuned, so this sets the same level again: it must neither call
        // onChange nor create the key.
        store.setGraduation(GlassGraduation::tuned); // already current
        QVERIFY(changes.isEmpty());
        QVERIFY(!s.settings.contains(GlassGraduationStore::preferenceKey));

        GlassLadder ladder(store);
        ladder.slider()->setValue(2);
        QCOMPARE(store.graduation(), GlassGraduation::showcase);
        QCOMPARE(s.settings.value(GlassGraduationStore::preferenceKey).toString(), QString("showcase"));
        // One entry means that the slider move was reported once, with no second report as the
        // store and slider update each other.
        QCOMPARE(changes, QList<GlassGraduation>{GlassGraduation::showcase});
        QCOMPARE(ladder.caption()->text(), QString("Clearly glass. Judge it against the wallpaper you actually use."));
        // Exactly one label in the primary colour: the current level's.
        int primary = 0;
        // The comparison adds 0 or 1, so the sum counts the labels whose text is fully opaque.
        for (QLabel* label : ladder.labels())
            primary += label->palette().color(QPalette::WindowText).alphaF() > 0.99;
        QCOMPARE(primary, 1);
        QCOMPARE(ladder.labels()[2]->palette().color(QPalette::WindowText).alphaF(), 1.0f);
        if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR")) {
            ladder.resize(320, ladder.sizeHint().height());
            ladder.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/glass-ladder.png");
        }

        store.setGraduation(GlassGraduation::frosted); // set elsewhere: the slider follows
        QCOMPARE(ladder.slider()->value(), 0);
        // Positions round to the nearest level, 1.4 to 1 and 1.6 to 2, and those outside the scale
        // are held at its ends, -3 at 0 and 9 at 3.
        QCOMPARE(GlassLadder::levelAt(1.4), GlassGraduation::tuned);
        QCOMPARE(GlassLadder::levelAt(1.6), GlassGraduation::showcase);
        QCOMPARE(GlassLadder::levelAt(-3), GlassGraduation::frosted);
        QCOMPARE(GlassLadder::levelAt(9), GlassGraduation::crazy);
    }

    void derivations_data()
    {
        QTest::addColumn<GlassGraduation>("level");
        QTest::addColumn<double>("tint");
        QTest::addColumn<QList<double>>("chrome"); // bandTop, bandBottom, cardTint, rimTop, rimBottom
        QTest::addColumn<double>("terminal");
        // In each row cardTint is a quarter of the tint and rimBottom half of it: here 0.14 gives
        // 0.035 and 0.07.
        QTest::newRow("frosted") << GlassGraduation::frosted << 0.14 << QList<double>{0.428, 0.1656, 0.035, 0.56, 0.07} << 0.72;
        QTest::newRow("tuned") << GlassGraduation::tuned << 0.08 << QList<double>{0.296, 0.1116, 0.02, 0.47, 0.04} << 0.55;
        QTest::newRow("showcase") << GlassGraduation::showcase << 0.05 << QList<double>{0.25, 0.0912, 0.0125, 0.455, 0.025} << 0.42;
        QTest::newRow("crazy") << GlassGraduation::crazy << 0.02 << QList<double>{0.204, 0.0708, 0.005, 0.43, 0.01} << 0.22;
    }
    void derivations()
    {
        QFETCH(GlassGraduation, level);
        QFETCH(double, tint);
        QFETCH(QList<double>, chrome);
        QFETCH(double, terminal);
        const GlassTreatment treatment = GlassDerivation::treatment(true, level);
        QCOMPARE(treatment, GlassTreatment::glass(GlassMaterial::regular, tint, true));
        const std::optional<PanelGlassChrome> c = GlassDerivation::chrome(treatment, level);
        QVERIFY(c);
        const QList<double> got{c->bandTop, c->bandBottom, c->cardTint, c->rimTop, c->rimBottom};
        for (int i = 0; i < 5; ++i)
            QVERIFY2(near(got[i], chrome[i]), qPrintable(QString("%1: %2").arg(i).arg(got[i])));
        QCOMPARE(GlassDerivation::terminalOpacity(true, level), terminal);
        // Any other theme is opaque whatever the level.
        QVERIFY(GlassDerivation::treatment(false, level).isOpaque());
        QCOMPARE(GlassDerivation::chrome(GlassTreatment::opaque(), level), std::nullopt);
        QCOMPARE(GlassDerivation::terminalOpacity(false, level), 1.0);
    }

    // The band: the opaque colour without chrome, a white gradient from the
    // band top to the band bottom with it; views read the nearest setting.
    void bandAndEnvironment()
    {
        QWidget window;
        window.resize(200, 120);
        QPalette dark(QColor(20, 20, 24));
        window.setPalette(dark);
        window.setAutoFillBackground(true);
        auto* holder = new QWidget(&window);
        holder->setGeometry(0, 0, 200, 120);
        auto* band = new PanelBand(std::nullopt, QColor(50, 60, 70), holder);
        band->setGeometry(0, 0, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.grab().toImage().pixelColor(100, 50), QColor(50, 60, 70));

        QVERIFY(GlassEnvironment::treatment(band).isOpaque());
        QCOMPARE(GlassEnvironment::chrome(band), std::nullopt);
        const GlassTreatment treatment = GlassDerivation::treatment(true, GlassGraduation::frosted);
        // Set on the window, two levels above the band, so the lookup has to climb past the
        // holder, which has no setting yet.
        GlassEnvironment::set(&window, treatment, GlassDerivation::chrome(treatment, GlassGraduation::frosted));
        QCOMPARE(GlassEnvironment::treatment(band), treatment);
        band->setChrome(GlassEnvironment::chrome(band));
        const QImage image = window.grab().toImage();
        // Rows 1 and 98 lie just inside the ends of the 100 pixel band. White at 0.428 and 0.1656
        // over a lightness of about 22 gives roughly 122 and 61, well over the 30 asked for.
        const QColor top = image.pixelColor(100, 1);
        const QColor bottom = image.pixelColor(100, 98);
        QVERIFY2(top.lightness() > bottom.lightness() + 30, "the band is not a falling white gradient");
        QVERIFY(bottom.lightness() > 20); // still over the dark window

        // A nearer setting wins.
        GlassEnvironment::set(holder, GlassTreatment::opaque(), std::nullopt);
        QVERIFY(GlassEnvironment::treatment(band).isOpaque());
    }
};

QTEST_MAIN(GlassLevelsTest)
#include "tst_GlassLevels.moc"
