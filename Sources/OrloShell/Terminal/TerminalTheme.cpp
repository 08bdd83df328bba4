/*
 * Holds the colours, font size and background opacity shared by terminal views and applies them to
 * a view. The palettes are fixed, while size and opacity are globals that apply() reads when it is
 * called. The setters only store a value: views already styled keep their look until apply() runs
 * on them again, and listeners hear of a change only through postDidChange().
 */
#include "OrloShell/Terminal/TerminalTheme.h"

#include "OrloShell/Terminal/OrloTerminalView.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QPointer>

#include <cmath>

namespace orlo {

TerminalThemeNotifier* TerminalThemeNotifier::instance()
{
    // The QPointer turns null if the notifier is destroyed, so the next call creates a new one
    // instead of returning a dangling pointer. Connections made to the old one are gone by then.
    static QPointer<TerminalThemeNotifier> shared;
    if (!shared)
        shared = new TerminalThemeNotifier;
    return shared;
}

namespace TerminalTheme {

namespace {

double g_fontPoints = 13;
double g_backgroundAlpha = 1.0;

// Scales 0..255 components to the 0..1 range QColor takes: 30 becomes about 0.118, which QColor
// stores as 7710 of 65535.
QColor bytes(int r, int g, int b)
{
    return QColor::fromRgbF(float(r / 255.0), float(g / 255.0), float(b / 255.0));
}

QColor fractions(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

} // namespace

const Palette& dark()
{
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // reference.
    static const Palette palette{
        bytes(30, 30, 30),
        bytes(23, 23, 25),
        fractions(0.87, 0.87, 0.89),
        fractions(0.6, 0.75, 1.0),
        fractions(0.25, 0.32, 0.45),
        {
            bytes(28, 28, 31), bytes(224, 108, 117), bytes(141, 200, 145), bytes(229, 192, 123),
            bytes(97, 175, 239), bytes(198, 120, 221), bytes(86, 182, 194), bytes(215, 215, 220),
            bytes(92, 99, 112), bytes(255, 123, 134), bytes(165, 227, 168), bytes(245, 214, 143),
            bytes(130, 200, 255), bytes(219, 155, 236), bytes(111, 211, 224), bytes(255, 255, 255),
        },
    };
    return palette;
}

const Palette& light()
{
    static const Palette palette{
        bytes(255, 255, 255),
        bytes(241, 241, 244),
        fractions(0.15, 0.15, 0.17),
        fractions(0.2, 0.4, 0.85),
        fractions(0.78, 0.85, 0.98),
        {
            bytes(43, 43, 47), bytes(196, 56, 74), bytes(63, 143, 75), bytes(169, 118, 26),
            bytes(47, 111, 208), bytes(148, 56, 176), bytes(44, 139, 149), bytes(92, 92, 99),
            bytes(138, 138, 146), bytes(224, 85, 106), bytes(83, 171, 96), bytes(201, 146, 44),
            bytes(74, 140, 232), bytes(180, 85, 204), bytes(56, 168, 180), bytes(28, 28, 31),
        },
    };
    return palette;
}

double fontPoints()
{
    return g_fontPoints;
}

void setFontPoints(double points)
{
    g_fontPoints = points;
}

double backgroundAlpha()
{
    return g_backgroundAlpha;
}

void setBackgroundAlpha(double alpha)
{
    // Stored as given; apply() hands it to QColor::setAlphaF, which expects 0 (transparent) to 1
    // (opaque).
    g_backgroundAlpha = alpha;
}

void postDidChange()
{
    emit TerminalThemeNotifier::instance()->didChange();
}

const Palette& palette(std::optional<Appearance> appearance)
{
    // An empty optional never equals a value, so an unknown appearance takes the light branch
    // without a check of its own.
    return appearance == Appearance::dark ? dark() : light();
}

TerminalRgb16 rgb16(const QColor& color)
{
    // Colours held in another form, such as HSV, are converted to RGB before their components are
    // read.
    const QColor srgb = color.spec() == QColor::Rgb || color.spec() == QColor::Invalid ? color : color.toRgb();
    // QColor keeps 16-bit components, so this is the exact product, truncated.
    const QRgba64 wide = srgb.rgba64();
    auto component = [](quint16 value) { return quint16(std::trunc(value / 65535.0 * 65535.0)); };
    return {component(wide.red()), component(wide.green()), component(wide.blue())};
}

void apply(OrloTerminalView* view, std::optional<Appearance> appearance)
{
    if (!view)
        return;
    const Palette& chosen = palette(appearance);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(g_fontPoints);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    view->setTerminalFont(font);
    view->setLineSpacing(lineSpacing);
    // Works on a copy, since the palette is shared and constant; only the background gets the
    // opacity, the other colours are passed on as the palette has them.
    QColor background = chosen.background;
    background.setAlphaF(float(g_backgroundAlpha));
    view->setDefaultBackground(background);
    view->setDefaultForeground(chosen.foreground);
    view->setCursorColor(chosen.cursor);
    view->setSelectionBackground(chosen.selection);
    std::array<TerminalRgb16, 16> ansi;
    for (size_t i = 0; i < ansi.size(); ++i)
        ansi[i] = rgb16(chosen.ansi[i]);
    view->installAnsiColors(ansi);
}

} // namespace TerminalTheme

} // namespace orlo
