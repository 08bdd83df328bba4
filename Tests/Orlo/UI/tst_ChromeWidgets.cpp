/*
 * Exercises the window's small chrome widgets at two levels: the functions that decide rows,
 * colours, sizes and texts are compared with exact values, and the widgets themselves are grabbed
 * into pictures whose pixels are examined. A Stage supplies the shown window that visibility,
 * hover and clicks depend on, while inkOf and differing reduce a picture to one colour or one
 * count. Tests with many cases take them from the slot of the same name ending in _data. The
 * desktop appearance and the theme notifier are shared by the whole application, so a test that
 * touches them can affect later ones.
 */
#include "Orlo/UI/Chrome/Badges.h"
#include "Orlo/UI/Chrome/DeviceSystemChrome.h"
#include "Orlo/UI/Chrome/HeaderIconButton.h"
#include "Orlo/UI/Chrome/ModeSwitcher.h"
#include "Orlo/UI/Chrome/NoticeBanner.h"
#include "Orlo/UI/Chrome/SpaceAccent.h"
#include "Orlo/UI/Chrome/TitlebarBlend.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QApplication>
#include <QMenu>
#include <QtTest>

using namespace orlo;

// The notice travels through a test data column as an optional, so the whole optional type is
// declared as a meta-type, not only the notice inside it.
Q_DECLARE_METATYPE(std::optional<orlo::WorkspaceLoadNotice>)
Q_DECLARE_METATYPE(QList<orlo::NoticeBanner::Row>)

namespace {

// This constructor takes the button colour first and the window colour second and derives the
// other roles, so a light window gets black text.
QPalette light() { return QPalette(QColor(0, 0, 0), QColor(236, 236, 236)); }
QPalette dark()
{
    QPalette p(QColor(255, 255, 255), QColor(30, 30, 32));
    // Sets the role for the active, inactive and disabled groups alike.
    p.setColor(QPalette::WindowText, Qt::white);
    return p;
}

// Grabs the widget as it would paint now. With ORLO_RENDER_DIR set the picture is also written
// there for a person to look at; the result of the save plays no part in the test.
QImage render(QWidget& widget, const QString& name)
{
    const QImage image = widget.grab().toImage();
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/" + name + ".png");
    return image;
}

// The mean colour of a picture's pixels that differ from the background.
QColor inkOf(const QImage& image, const QColor& background)
{
    // A pixel counts as ink when its three channel differences add up to 30 or more. On (30, 30,
    // 32) a pixel of (40, 40, 40) differs by 10 + 10 + 8 = 28 and is skipped, while (41, 41, 41)
    // differs by 31 and is counted. Faint edges of smoothed glyphs drop out this way, and stronger
    // ones still pull the mean towards the background.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - background.red()) + std::abs(p.green() - background.green())
                    + std::abs(p.blue() - background.blue()) < 30)
                continue;
            r += p.red();
            g += p.green();
            b += p.blue();
            ++n;
        }
    }
    // A blank picture gives the background back instead of dividing by zero, so a test asking for
    // a strong tint then fails as it should.
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : background;
}

// Unlike inkOf this has no tolerance: a single pixel off by one step is counted.
int differing(const QImage& image, const QColor& background)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) != background;
    return n;
}

// A widget on a plain background, shown offscreen.
template <class W>
struct Stage {
    // Owns the widget below, which is its child and is deleted with it.
    QWidget window;
    W* widget;
    template <class... Args>
    explicit Stage(const QPalette& palette, Args&&... args)
    {
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        // The window is appended as the last argument, so W needs a constructor that takes its
        // parent last.
        widget = new W(std::forward<Args>(args)..., &window);
        // No layout is involved: the widget stays at (10, 10), and tests that read pixels from a
        // picture of the whole window add that offset themselves.
        widget->move(10, 10);
        // Leaves 10 points on each side of the widget, but never less than 120 by 60 in all: an
        // 18-point button would ask for 38 and gets 120 by 60.
        window.resize(std::max(120, widget->sizeHint().width() + 20), std::max(60, widget->sizeHint().height() + 20));
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }
    // This default is applied before the constructor's body runs, although it stands below it, so
    // the value set in the body is the one that lasts.
    bool exposed = false;
};

} // namespace

// The small chrome widgets drawn offscreen in their states, light and dark.
class ChromeWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void noticeRows_data();
    void noticeRows();
    void noticeBannerTakesNoRoomWhenClean();
    void modeSwitcher();
    void headerButtonStates();
    void headerMenuNeverPresses();
    void accentTones();
    void deviceChrome_data();
    void deviceChrome();
    void deviceChromeInks();
    void devChip();
    void contextBadge_data();
    void contextBadge();
    void usageBadge();
    void usageTexts();
    void titlebarBlend();
};

void ChromeWidgetsTest::noticeRows_data()
{
    QTest::addColumn<std::optional<WorkspaceLoadNotice>>("notice");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("claudeMissing");
    // The expected rows from top to bottom; an empty list means that no row is shown.
    QTest::addColumn<QStringList>("symbols");
    QTest::addColumn<QString>("firstMessage");
    // Only the last case compares this text, since firstMessage is checked against the top row and
    // the lock row stands above it in the case before.
    const QString missing = "`claude` wasn't found on your PATH. Install Claude Code, or add it to your shell profile, "
                            "to start agent panels.";
    QTest::newRow("clean") << std::optional<WorkspaceLoadNotice>() << false << false << QStringList{} << QString();
    // The notice and the read-only flag could each bring a lock row. A single symbol is expected,
    // and the message compared is the notice's, so the plain read-only row must give way.
    QTest::newRow("newer format: the lock row alone, though read-only")
        << std::optional(WorkspaceLoadNotice::unsupportedSchemaVersion(3)) << true << false << QStringList{"lock.fill"}
        << "This workspace was written by a newer version of Orlo (format 3). Opened read-only so it isn't overwritten.";
    QTest::newRow("backed up: the path verbatim")
        << std::optional(WorkspaceLoadNotice::corruptFileBackedUp("/home/a/.local/share/Orlo/workspace.json.corrupt-2026-03-01T10-00-00Z"))
        << false << false << QStringList{"exclamationmark.triangle.fill"}
        << "Your workspace file couldn't be read and was backed up to "
           "/home/a/.local/share/Orlo/workspace.json.corrupt-2026-03-01T10-00-00Z. Starting fresh.";
    QTest::newRow("read-only and claude missing: lock above question mark")
        << std::optional<WorkspaceLoadNotice>() << true << true << QStringList{"lock.fill", "questionmark.circle.fill"}
        << "Workspace is read-only; changes won't be saved.";
    QTest::newRow("only claude missing") << std::optional<WorkspaceLoadNotice>() << false << true
                                         << QStringList{"questionmark.circle.fill"} << missing;
}

void ChromeWidgetsTest::noticeRows()
{
    QFETCH(std::optional<WorkspaceLoadNotice>, notice);
    QFETCH(bool, readOnly);
    QFETCH(bool, claudeMissing);
    QFETCH(QStringList, symbols);
    QFETCH(QString, firstMessage);
    const QList<NoticeBanner::Row> rows = NoticeBanner::rows(notice, readOnly, claudeMissing);
    QStringList got;
    for (const NoticeBanner::Row& row : rows)
        got << row.symbol;
    QCOMPARE(got, symbols);
    // The clean case has no first row to look at; the comparison of symbols above has already
    // covered it.
    if (!rows.isEmpty())
        QCOMPARE(rows.first().message, firstMessage);
    // The row about the missing program comes last whether or not a lock row stands above it, so
    // last() finds it in both cases.
    if (claudeMissing)
        QCOMPARE(rows.last().tint, QColor::fromRgbF(1.0f, 0.271f, 0.227f));
}

// Goes from a clean state to two rows on one banner, so it also covers a hidden banner coming
// back.
void ChromeWidgetsTest::noticeBannerTakesNoRoomWhenClean()
{
    Stage<NoticeBanner> stage(light());
    stage.widget->setFixedWidth(500);
    stage.widget->setState(std::nullopt, false, false);
    QCOMPARE(stage.widget->heightForWidth(500), 0);
    QVERIFY(stage.widget->isHidden());
    stage.widget->setState(std::nullopt, true, true);
    QVERIFY(stage.widget->isVisible());
    const int two = stage.widget->heightForWidth(500);
    // Two rows of at least 24 points each, so 48 or more.
    QVERIFY(two >= 2 * (12 + 12));
    // Nothing lays the banner out, so both it and the window are given the new height by hand;
    // otherwise the lower row could fall outside the picture.
    stage.widget->resize(500, two);
    stage.window.resize(520, two + 20);
    const QImage image = render(stage.window, "notice-banner");
    // The orange row above the red one, each on its tint at 0.12.
    const QColor upper = image.pixelColor(10 + 490, 10 + 3);
    // The banner spans x from 10 to 510 in the window, so both samples lie ten points in from its
    // right edge, one three points below its top and the other three above its bottom. These
    // positions take one picture pixel for each point.
    const QColor lower = image.pixelColor(10 + 490, 10 + two - 3);
    // Orange and red are both strong in red; what tells them apart under so thin a tint is the
    // larger share of green in orange.
    QVERIFY2(upper.red() > upper.blue() && upper.green() > lower.green(), "orange over red");
}

void ChromeWidgetsTest::modeSwitcher()
{
    // A new stage for each palette, so the second pass starts again in terminal mode with an empty
    // list of signals.
    for (const bool isDark : {false, true}) {
        Stage<ModeSwitcher> stage(isDark ? dark() : light(), PanelMode::terminal, QColor(47, 111, 235), "Ctrl+Shift+/");
        ModeSwitcher* switcher = stage.widget;
        // The tooltip tells what a click will lead to, not the mode the panel is in, so it changes
        // along with the mode.
        QCOMPARE(switcher->tooltipText(), QString("Read the transcript — Ctrl+Shift+/"));
        QCOMPARE(switcher->look(PanelMode::terminal).symbol, QString("text.bubble"));
        const QImage terminal = render(*switcher, QString("mode-terminal-") + (isDark ? "dark" : "light"));
        QList<PanelMode> clicked;
        connect(switcher, &ModeSwitcher::modeChanged, [&](PanelMode m) { clicked << m; });
        switcher->click();
        QCOMPARE(switcher->mode(), PanelMode::chat);
        QCOMPARE(clicked, QList<PanelMode>{PanelMode::chat});
        QCOMPARE(switcher->tooltipText(), QString("Back to the terminal — Ctrl+Shift+/"));
        QTest::qWait(160); // the change animates over 0.12 s
        const QImage chat = render(*switcher, QString("mode-chat-") + (isDark ? "dark" : "light"));
        // In chat mode the capsule carries the accent: bluer than in terminal mode.
        const QColor background = stage.window.palette().color(QPalette::Window);
        const QColor terminalInk = inkOf(terminal, background);
        const QColor chatInk = inkOf(chat, background);
        // Compares how far blue exceeds red in the two pictures, so any cast common to both
        // cancels out. Neutral grey gives 0 and the accent itself 235 - 47 = 188; a gain of more
        // than 10 is enough, because the ink is a mean over glyph and capsule.
        QVERIFY2(chatInk.blue() - chatInk.red() > terminalInk.blue() - terminalInk.red() + 10, "no accent in chat mode");
        switcher->setMode(PanelMode::terminal); // from the keyboard shortcut: no click signal
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(switcher->tooltipText(), QString("Read the transcript — Ctrl+Shift+/"));
    }
}

// First the pure look for each state, then a real button driven with events. The three colours
// differ from one another, so a look that picked the wrong one can't pass.
void ChromeWidgetsTest::headerButtonStates()
{
    const QColor primary(0, 0, 0);
    const QColor accent(10, 120, 250);
    const QColor rest(128, 128, 128);
    struct Row {
        const char* what;
        double hover;
        bool pressed;
        bool lit;
        QColor glyph;
        std::optional<QColor> glow;
        double disc;
        qreal scale;
    };
    // The alphas are rounded from the fractions: 0.7 of 255 is 178.5 and gives 179, 0.45 of 255 is
    // 114.75 and gives 115. The lit rows come with and without hover because a lit glyph keeps its
    // accent under the pointer instead of turning primary.
    const QList<Row> rows{
        {"lit at rest: accent, no glow, no disc", 0, false, true, accent, std::nullopt, 0, 1},
        {"lit hovered: accent glow at 0.7", 1, false, true, accent, QColor(10, 120, 250, int(0.7 * 255 + 0.5)), 0.08, 1},
        {"hovered: primary glyph, glow at 0.45, disc 0.08", 1, false, false, primary, QColor(0, 0, 0, int(0.45 * 255 + 0.5)), 0.08, 1},
        {"pressed: disc 0.16, 92 per cent", 1, true, false, primary, QColor(0, 0, 0, int(0.45 * 255 + 0.5)), 0.16, 0.92},
        {"at rest: the resting colour", 0, false, false, rest, std::nullopt, 0, 1},
    };
    for (const Row& row : rows) {
        const HoverGlyph::Look look = HoverGlyph::look(row.hover, row.pressed, row.lit, true, rest, primary, accent);
        QVERIFY2(look.glyph == row.glyph, row.what);
        // Must come before the alpha check, which reads both glows and needs to know that they
        // exist together.
        QVERIFY2(look.glow.has_value() == row.glow.has_value(), row.what);
        // One step of slack, since a fraction such as 178.5 may be rounded or cut off on its way
        // to an 8-bit alpha.
        if (row.glow)
            QVERIFY2(std::abs(look.glow->alpha() - row.glow->alpha()) <= 1, row.what);
        QVERIFY2(std::abs(look.discOpacity - row.disc) < 1e-9, row.what);
        QVERIFY2(look.scale == row.scale, row.what);
    }

    // A real button: hovered it shows its disc; a glyph larger than the
    // target keeps the 18-point target; clicks count only inside the circle.
    int clicks = 0;
    Stage<HeaderIconButton> stage(light(), "gearshape", 24, false, rest, "Settings", [&] { ++clicks; });
    HeaderIconButton* button = stage.widget;
    QCOMPARE(button->size(), QSize(18, 18));
    const QImage atRest = render(*button, "header-rest");
    // The pointer is simulated: the event carries the button's centre, and sendEvent delivers it
    // before returning, so the hover flag can be checked on the next line.
    QEnterEvent enter(QPointF(9, 9), QPointF(9, 9), QPointF(19, 19));
    QApplication::sendEvent(button, &enter);
    QVERIFY(button->isHovering());
    // The look depends on an amount of hover and not only on a flag, so the picture is taken after
    // a pause.
    QTest::qWait(160);
    const QImage hovered = render(*button, "header-hovered");
    const QColor corner = hovered.pixelColor(3, 9); // inside the disc, outside the glyph
    // On the light palette the disc is a thin layer of the dark primary colour, so the same spot
    // must get darker than it was at rest.
    QVERIFY2(corner.lightness() < atRest.pixelColor(3, 9).lightness(), "no disc while hovered");
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(9, 9));
    QCOMPARE(clicks, 1);
    // From the centre at (9, 9) this point is 8 across and 8 up, about 11.3 away, and the circle's
    // radius is 9. The count must therefore stay at one.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1)); // the square's corner is outside the circle
    QCOMPARE(clicks, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QVERIFY(!button->isHovering());
}

void ChromeWidgetsTest::headerMenuNeverPresses()
{
    QStringList built;
    // The callback fills the menu and notes each time it is asked, which shows when and how often
    // the menu is built.
    Stage<HeaderIconMenu> stage(dark(), "ellipsis", 13, QColor(160, 160, 160), "More", [&](QMenu& menu) {
        menu.addAction("Rename");
        built << "built";
    });
    const HoverGlyph::Look pressed = HoverGlyph::look(1, false, false, false, QColor(160, 160, 160), Qt::white, Qt::blue);
    QCOMPARE(pressed.scale, 1.0);
    QCOMPARE(pressed.discOpacity, 0.08);
    // The click has to return with the menu still open, as the next lines inspect it; a menu run
    // in a blocking loop of its own would hold the test here.
    stage.widget->click();
    // Exactly one entry: nothing was built when the button was made, and one click builds once.
    QCOMPARE(built, QStringList{"built"});
    QVERIFY(stage.widget->openMenu());
    QCOMPARE(stage.widget->openMenu()->actions().first()->text(), QString("Rename"));
    // An open popup takes the mouse and keyboard, so it is closed before the stage goes away.
    stage.widget->openMenu()->close();
}

void ChromeWidgetsTest::accentTones()
{
    QCOMPARE(SpaceAccent::all().size(), 8);
    QCOMPARE(SpaceAccent::colour(QString("teal"), Appearance::dark), QColor(78, 205, 196));
    QCOMPARE(SpaceAccent::colour(QString("teal"), Appearance::light), QColor(15, 118, 110));
    const QColor system = QGuiApplication::palette().color(QPalette::Highlight);
    // Having no id, an empty id and the id "Blue" as written here all end at the system's
    // highlight colour instead of a tone from the list.
    for (const std::optional<QString>& id : {std::optional<QString>(), std::optional<QString>(""), std::optional<QString>("Blue")})
        QCOMPARE(SpaceAccent::colour(id, Appearance::dark), system);
    // Each accent is a pair, the lighter tone for dark surfaces and the darker one for light
    // surfaces; swapping the two in any entry fails here with its id.
    for (const SpaceAccent::Tone& tone : SpaceAccent::all())
        QVERIFY2(tone.onDark.lightness() > tone.onLight.lightness(), qPrintable(tone.id));
    // Without an appearance: the one the application draws in.
    const Appearance before = DesktopAppearance::instance()->appearance();
    // The appearance belongs to the whole application, so the one found at the start is put back
    // at the end for the tests that follow.
    DesktopAppearance::instance()->setAppearance(Appearance::dark);
    QCOMPARE(SpaceAccent::colour(QString("rose")), QColor(238, 123, 162));
    DesktopAppearance::instance()->setAppearance(Appearance::light);
    QCOMPARE(SpaceAccent::colour(QString("rose")), QColor(192, 65, 107));
    DesktopAppearance::instance()->setAppearance(before);
}

// Zero and the empty rectangle stand for a part the device doesn't have, which lets one set of
// columns describe every layout. The size of the time is listed even where there is no status bar,
// because the layout reports it regardless.
void ChromeWidgetsTest::deviceChrome_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("rotated");
    QTest::addColumn<qreal>("statusHeight"); // 0: none
    QTest::addColumn<qreal>("timePoints");
    QTest::addColumn<qreal>("bottomBand");   // 0: none
    QTest::addColumn<qreal>("indicatorWidth"); // 0: none
    QTest::addColumn<QRectF>("island");      // empty: none
    QTest::newRow("home button rotated: nothing but the top colour") << "iphone-se" << true << 0.0 << 17.0 << 0.0 << 0.0 << QRectF();
    QTest::newRow("home button portrait") << "iphone-se" << false << 20.0 << 17.0 << 0.0 << 0.0 << QRectF();
    // The island is centred across the 402-point width: (402 - 126) / 2 = 138.
    QTest::newRow("island portrait") << "iphone-16-pro" << false << 59.0 << 17.0 << 34.0 << 134.0 << QRectF(138, 11, 126, 37);
    // Turning the device swaps the island's x with its y and its width with its height, so (138,
    // 11, 126, 37) becomes (11, 138, 37, 126).
    QTest::newRow("island rotated: no status bar, island at the leading edge")
        << "iphone-16-pro" << true << 0.0 << 17.0 << 21.0 << 200.0 << QRectF(11, 138, 37, 126);
    QTest::newRow("no notch") << "ipad-pro-11" << false << 24.0 << 13.0 << 20.0 << 134.0 << QRectF();
    QTest::newRow("no notch rotated") << "ipad-pro-11" << true << 24.0 << 13.0 << 20.0 << 200.0 << QRectF();
}

void ChromeWidgetsTest::deviceChrome()
{
    QFETCH(QString, device);
    QFETCH(bool, rotated);
    QFETCH(qreal, statusHeight);
    QFETCH(qreal, timePoints);
    QFETCH(qreal, bottomBand);
    QFETCH(qreal, indicatorWidth);
    QFETCH(QRectF, island);
    const NavigatorDevice* preset = nullptr;
    for (const NavigatorDevice& d : NavigatorDevice::all())
        if (d.id == device)
            preset = &d;
    // An id in the table that matches no preset stops the case here, before the pointer is used.
    QVERIFY(preset);
    const QSizeF size = preset->size(rotated);
    const auto layout = DeviceSystemChrome::layout(*preset, rotated, std::nullopt, size);
    // A part missing from the layout is read as zero, to match the table's way of writing none.
    QCOMPARE(layout.statusBar ? layout.statusBar->height() : 0.0, statusHeight);
    QCOMPARE(layout.timePoints, timePoints);
    QCOMPARE(layout.bottomBand ? layout.bottomBand->height() : 0.0, bottomBand);
    QCOMPARE(layout.homeIndicator ? layout.homeIndicator->width() : 0.0, indicatorWidth);
    // The home indicator ends 8 points above the lower edge in either orientation; on a screen 874
    // high that is at 866.
    if (layout.homeIndicator)
        QCOMPARE(layout.homeIndicator->bottom(), size.height() - 8);
    QCOMPARE(layout.island.value_or(QRectF()), island);

    DeviceSystemChrome view(*preset, rotated, std::nullopt);
    view.resize(size.toSize());
    const QImage image = view.grab().toImage();
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/device-" + device + (rotated ? "-rotated" : "") + ".png");
    // Ink only where there is chrome: a homeButton rotated device is all white.
    const int inked = differing(image, Qt::white);
    // Compares two yes-or-no answers, so it fails both when chrome is missing and when something
    // is drawn on a device that has none. The bottom band isn't part of the condition: with no
    // page tint it is as white as the background and leaves no ink.
    QCOMPARE(inked == 0, statusHeight == 0 && indicatorWidth == 0 && island.isEmpty());
}

void ChromeWidgetsTest::deviceChromeInks()
{
    // Dark at the top and light at the bottom, so that the two inks must come out different: each
    // is chosen from the colour behind it and not from one verdict on the whole page.
    const NavigatorPageTint tint{NavigatorTintColor{0.1, 0.1, 0.15}, NavigatorTintColor{0.95, 0.95, 0.9}};
    const auto layout = DeviceSystemChrome::layout(NavigatorDevice::iPhone16Pro(), false, tint, {402, 874});
    QCOMPARE(layout.statusInk, QColor(Qt::white));
    QCOMPARE(layout.homeInk, QColor(Qt::black));
    QCOMPARE(layout.topColour, QColor::fromRgbF(0.1f, 0.1f, 0.15f));
    // Without a tint the page is taken as white at both ends, which makes both inks black.
    const auto plain = DeviceSystemChrome::layout(NavigatorDevice::iPhone16Pro(), false, std::nullopt, {402, 874});
    QCOMPARE(plain.topColour, QColor(Qt::white));
    QCOMPARE(plain.bottomColour, QColor(Qt::white));
    QCOMPARE(plain.statusInk, QColor(Qt::black));
    QCOMPARE(plain.homeInk, QColor(Qt::black));
    // The darkness threshold: 117 grey is dark, 118 is not.
    QVERIFY(NavigatorTintColor({117 / 255.0, 117 / 255.0, 117 / 255.0}).isDark());
    // With all three channels equal, weights that add up to one leave the value as it is, so the
    // limit lies between 117 / 255, about 0.459, and 118 / 255, about 0.463.
    QVERIFY(!NavigatorTintColor({118 / 255.0, 118 / 255.0, 118 / 255.0}).isDark());

    DeviceSystemChrome view(NavigatorDevice::iPhone16Pro(), false, tint);
    view.resize(402, 874);
    const QImage image = view.grab().toImage();
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        image.save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/device-tinted.png");
    QVERIFY(differing(image.copy(0, 0, 402, 59), QColor::fromRgbF(0.1f, 0.1f, 0.15f)) > 100); // white status ink
    // Four points above the lower edge and below the home indicator, where the page's bottom
    // colour shows alone. Both sides go through rgba() because a picture keeps 8 bits a channel
    // while a colour made from fractions holds a finer value.
    QCOMPARE(image.pixelColor(5, 870).rgba(), QColor::fromRgbF(0.95f, 0.95f, 0.9f).rgba());
}

void ChromeWidgetsTest::devChip()
{
    // Off, the chip asks for no size at all, so it leaves no gap in a row of badges.
    DevChip none(false);
    QCOMPARE(none.sizeHint(), QSize(0, 0));
    QVERIFY(none.isHidden());
    Stage<DevChip> stage(dark(), true);
    QVERIFY(stage.widget->isVisible());
    const QImage image = render(*stage.widget, "dev-chip");
    // The colour passed is the window colour of dark(). Were the chip blank, inkOf would return
    // it, and its red is below its blue, so the check would fail.
    const QColor ink = inkOf(image, QColor(30, 30, 32));
    QVERIFY2(ink.red() > ink.blue() + 40, "the chip is not orange");
}

void ChromeWidgetsTest::contextBadge_data()
{
    QTest::addColumn<std::optional<QString>>("model");
    QTest::addColumn<qint64>("used");        // -1: no token counts
    QTest::addColumn<std::optional<qint64>>("window");
    QTest::addColumn<QString>("text");       // "": no badge
    QTest::addColumn<bool>("orange");
    // A badge needs a model, token counts and a window size; each of the first three cases lacks
    // one of them and expects nothing to be shown.
    QTest::newRow("no model") << std::optional<QString>() << qint64(10) << std::optional<qint64>(100) << "" << false;
    QTest::newRow("no counts yet") << std::optional<QString>("claude-opus-4-5-20251101") << qint64(-1) << std::optional<qint64>() << "" << false;
    QTest::newRow("unknown model without a window") << std::optional<QString>("local-llm") << qint64(10) << std::optional<qint64>() << "" << false;
    QTest::newRow("unknown model with the session's window: its raw name")
        << std::optional<QString>("local-llm") << qint64(50) << std::optional<qint64>(100) << "local-llm · 50% left" << false;
    QTest::newRow("20% left is secondary") << std::optional<QString>("local-llm") << qint64(80) << std::optional<qint64>(100) << "local-llm · 20% left" << false;
    // The share left is 100 - 81 = 19. Together with the row above this fixes the limit: 20 is
    // still secondary, and anything below it is orange.
    QTest::newRow("19% left is orange") << std::optional<QString>("local-llm") << qint64(81) << std::optional<qint64>(100) << "local-llm · 19% left" << true;
    // 150 tokens in a window of 100 would leave -50 per cent, so the figure is held at 0.
    QTest::newRow("over the window: 0, orange") << std::optional<QString>("local-llm") << qint64(150) << std::optional<qint64>(100) << "local-llm · 0% left" << true;
}

void ChromeWidgetsTest::contextBadge()
{
    QFETCH(std::optional<QString>, model);
    QFETCH(qint64, used);
    QFETCH(std::optional<qint64>, window);
    QFETCH(QString, text);
    QFETCH(bool, orange);
    SessionContextStore::Entry entry;
    entry.model = model;
    // Minus one leaves the usage unset, which is not the same as a count of zero. The other three
    // token fields are zero, so the total is the given figure whichever of them the badge adds up.
    if (used >= 0)
        entry.usage = TokenUsage{used, 0, 0, 0};
    entry.contextWindow = window;
    ContextBadge badge;
    badge.setEntry(entry);
    QCOMPARE(badge.shown() ? badge.shown()->text : QString(), text);
    QCOMPARE(badge.isHidden(), text.isEmpty());
    // A hidden badge has no text whose colour would matter.
    if (!text.isEmpty())
        QCOMPARE(badge.textColour() == ChromeColours::orange(), orange);
}

void ChromeWidgetsTest::usageBadge()
{
    // Shared with the cache's reader, which looks through the pointer at each read, so the test
    // changes what the next read finds by assigning to it.
    auto answer = std::make_shared<std::optional<UsageSnapshot>>();
    // The badges count themselves in and out of this cache, so it is declared before them and
    // destroyed after them.
    UsageSnapshotCache cache(60, [answer](AgentID, const std::optional<QString>&) { return *answer; });
    UsageSnapshot snapshot;
    snapshot.sevenDay = UsageSnapshot::Window{92, std::nullopt};
    snapshot.fiveHour = UsageSnapshot::Window{30, std::nullopt};
    // The two equal amounts are what makes the extra usage count as capped.
    snapshot.extraUsage = UsageSnapshot::ExtraUsage{100, 5000, 5000, "USD", 2};
    *answer = snapshot;

    Stage<UsageBadge> stage(dark(), AgentID::claudeCode, std::optional<QString>("/ids/work"), false, cache);
    // Badges are counted by agent and account folder together, so two badges for the same pair
    // share one entry.
    const UsageSnapshotCache::Key key{AgentID::claudeCode, QString("/ids/work")};
    QCOMPARE(cache.activeCount(key), 1);
    // The snapshot reaches the badge some time after it is shown, so this waits for it.
    QTRY_VERIFY(stage.widget->shownWindow().has_value());
    QCOMPARE(stage.widget->shownWindow()->utilization, 92); // the weekly figure
    QVERIFY(stage.widget->capReached());
    // The badge may have been placed before it had a figure to show, so it takes its present size
    // before the picture.
    stage.widget->resize(stage.widget->sizeHint());
    const QImage image = render(*stage.widget, "usage-badge");
    const QColor ink = inkOf(image, QColor(30, 30, 32));
    QVERIFY2(ink.red() > ink.green() + 30, "92% is not red");

    // A child of the stage's window that lives on the stack: declared after the stage, it is
    // destroyed first and leaves the window's list of children, so the window never tries to
    // delete it.
    UsageBadge second(AgentID::claudeCode, QString("/ids/work"), true, cache, &stage.window);
    second.show();
    QCOMPARE(cache.activeCount(key), 2);
    second.setAccount(AgentID::codex, std::nullopt); // another identity: the count moves
    QCOMPARE(cache.activeCount(key), 1);
    QCOMPARE(cache.activeCount({AgentID::codex, std::nullopt}), 1);
    // Hiding the window hides both badges with it, and a badge that can't be seen no longer counts
    // as active.
    stage.window.hide();
    QCOMPARE(cache.activeCount(key), 0);

    // A read that finds nothing removes the badge.
    *answer = std::nullopt;
    cache.refreshActive();
    stage.window.show();
    // Asked again because the first refresh ran while the count for this badge was zero; now that
    // it is visible its identity is among the active ones.
    cache.refreshActive();
    QTRY_VERIFY(!stage.widget->shownWindow().has_value());
    // With nothing to show, the badge gives up its space as well as its text.
    QCOMPARE(stage.widget->sizeHint(), QSize(0, 0));
}

void ChromeWidgetsTest::usageTexts()
{
    const QPalette palette = light();
    struct Colour {
        qint64 utilization;
        QColor expected;
    };
    // The values sit on both sides of each limit: secondary up to 74, orange from 75 to 89, red
    // from 90, and still red beyond 100.
    for (const Colour& c : QList<Colour>{{74, ChromeColours::secondary(palette)}, {75, ChromeColours::orange()},
                                         {89, ChromeColours::orange()}, {90, ChromeColours::red()}, {130, ChromeColours::red()}})
        QCOMPARE(UsageBadge::colour(c.utilization, palette), c.expected);

    struct Age {
        double seconds;
        QString text;
    };
    // Minutes are cut off, not rounded: 90 seconds is 1.5 minutes and reads 1m, 3599 is just short
    // of 60 and reads 59m. Hours keep a decimal, 5400 / 3600 = 1.5, and 172800 seconds are two
    // full days.
    for (const Age& a : QList<Age>{{89, "just now"}, {90, "1m ago"}, {3599, "59m ago"}, {5400, "1.5h ago"}, {172800, "2d ago"}})
        QCOMPARE(UsageBadge::ageDescription(a.seconds), a.text);

    // A fixed present keeps the age the same on every run: 5400 seconds earlier reads as 1.5h.
    const QDateTime now = QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate);
    UsageSnapshot snapshot;
    snapshot.sevenDay = UsageSnapshot::Window{40, std::nullopt};
    snapshot.fiveHour = UsageSnapshot::Window{12, std::nullopt};
    snapshot.extraUsage = UsageSnapshot::ExtraUsage{100, 1234, 1234, "USD", 2};
    snapshot.fetchedAt = now.addSecs(-5400);
    // The amounts come from the snapshot's own descriptions, so this settles the lines, their
    // order and the note about the cap, not how money is written.
    QCOMPARE(UsageBadge::tooltip(snapshot, now),
             QString("Weekly: 40% used\n5-hour: 12% used\nExtra usage: %1 of %2 — cap reached\nAs of 1.5h ago")
                 .arg(snapshot.extraUsage->usedDescription(), snapshot.extraUsage->limitDescription()));
    // No weekly window, so its line is left out. There is no fetch time either, yet no line about
    // age is expected while credits are present.
    UsageSnapshot credits;
    credits.fiveHour = UsageSnapshot::Window{5, std::nullopt};
    credits.credits = UsageSnapshot::Credits{true, false, "17.50"};
    QCOMPARE(UsageBadge::tooltip(credits, now), QString("5-hour: 5% used\nCredits: 17.50"));
    // The balance of 17.50 is still set; unlimited takes precedence over it.
    credits.credits->isUnlimited = true;
    QCOMPARE(UsageBadge::tooltip(credits, now), QString("5-hour: 5% used\nCredits: unlimited"));
    // Once the credits are gone, the missing fetch time gets a line of its own.
    credits.credits.reset();
    QCOMPARE(UsageBadge::tooltip(credits, now), QString("5-hour: 5% used\nNever refreshed"));
}

// The title strip a window marks is blended: its direct background children
// are hidden (and hidden again when shown), deeper ones are left alone, and a
// full-screen toolbar window's strip is blended too; a bridge whose anchor is
// in no window never acts.
void ChromeWidgetsTest::titlebarBlend()
{
    QWidget window;
    auto* strip = new QWidget(&window);
    // The blend recognises strips and backgrounds by their object names, so plain widgets can
    // stand for the real ones.
    strip->setObjectName(FullScreenTitlebarBlend::titlebarName);
    auto* background = new QWidget(strip);
    background->setObjectName(FullScreenTitlebarBlend::backgroundName);
    // Sits between the strip and the second background, which has the right name but is no direct
    // child and so must stay visible.
    auto* holder = new QWidget(strip);
    auto* deeper = new QWidget(holder);
    deeper->setObjectName(FullScreenTitlebarBlend::backgroundName);
    auto* anchor = new QWidget(&window);
    window.show();
    auto* blend = new FullScreenTitlebarBlend(anchor);
    QVERIFY(!blend->isAttached()); // attaches on the next turn
    QTRY_VERIFY(blend->isAttached());
    QVERIFY(background->isHidden());
    QVERIFY(deeper->isVisible());
    // Showing the background again must be undone without any further trigger, but not necessarily
    // within this call, hence the wait.
    background->show();
    QTRY_VERIFY(background->isHidden());

    // A full-screen toolbar window that appears later is reached by the
    // repeated passes after a trigger (here a theme change).
    QWidget toolbarWindow;
    toolbarWindow.setObjectName(FullScreenTitlebarBlend::fullScreenWindowName);
    auto* fullStrip = new QWidget(&toolbarWindow);
    fullStrip->setObjectName(FullScreenTitlebarBlend::titlebarName);
    auto* fullBackground = new QWidget(fullStrip);
    fullBackground->setObjectName(FullScreenTitlebarBlend::backgroundName);
    // Sent before the toolbar window is shown, so one pass made at this moment would come too
    // early.
    emit TerminalThemeNotifier::instance()->didChange();
    toolbarWindow.show();
    QTRY_VERIFY_WITH_TIMEOUT(fullBackground->isHidden(), 2000);
    // One background in each of the two windows; the deeper one isn't among them.
    QCOMPARE(blend->hiddenBackgrounds().size(), 2);

    QWidget loose; // never put in a window
    auto* idle = new FullScreenTitlebarBlend(&loose);
    // Attaching takes a turn of the event loop, so the loop is given time to run; checked at once,
    // the result would be false for any bridge.
    QTest::qWait(20);
    QVERIFY(!idle->isAttached());
}

QTEST_MAIN(ChromeWidgetsTest)
#include "tst_ChromeWidgets.moc"
