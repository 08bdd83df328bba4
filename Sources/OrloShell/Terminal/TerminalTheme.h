#pragma once

#include "OrloShell/Terminal/DesktopAppearance.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace orlo {

class OrloTerminalView;

// A colour as the terminal's ANSI palette takes it: 16-bit components.
struct TerminalRgb16 {
    quint16 red = 0;
    quint16 green = 0;
    quint16 blue = 0;
    bool operator==(const TerminalRgb16&) const = default;
};

// Carries the theme's change notification ("orlo.terminalTheme.didChange").
class TerminalThemeNotifier : public QObject {
    Q_OBJECT
public:
    static TerminalThemeNotifier* instance();
signals:
    void didChange();
};

// The look of every terminal: two fixed palettes, the font size and line
// spacing, and the background opacity that translucent window themes lower.
namespace TerminalTheme {

struct Palette {
    QColor background;
    QColor chrome;
    QColor foreground;
    QColor cursor;
    QColor selection;
    std::array<QColor, 16> ansi; // black, red, green, yellow, blue, magenta, cyan, white, then bright
    bool operator==(const Palette&) const = default;
};

const Palette& dark();
const Palette& light();

inline const QString didChangeNotification = QStringLiteral("orlo.terminalTheme.didChange");
constexpr double lineSpacing = 1.1;

double fontPoints();
void setFontPoints(double points);
double backgroundAlpha();
void setBackgroundAlpha(double alpha);
// Posts the change notification (after the appearance or the opacity changed).
void postDidChange();

// The dark palette for a dark appearance; the light one otherwise, also when
// no appearance is known.
const Palette& palette(std::optional<Appearance> appearance);

// Colour conversion for the ANSI palette: sRGB, each component times 65535,
// truncated.
TerminalRgb16 rgb16(const QColor& color);

// Styles a terminal view: font (the system's monospaced font at fontPoints),
// line spacing, default colours (the background at backgroundAlpha) and the
// 16 ANSI colours.
void apply(OrloTerminalView* view, std::optional<Appearance> appearance);

} // namespace TerminalTheme

} // namespace orlo
