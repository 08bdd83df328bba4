#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace orlo::ChromeColours {

inline QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// Linear between two colours, components and opacity alike (t from 0 to 1).
inline QColor mix(const QColor& a, const QColor& b, double t)
{
    const auto at = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(at(a.redF(), b.redF()), at(a.greenF(), b.greenF()), at(a.blueF(), b.blueF()),
                            at(a.alphaF(), b.alphaF()));
}

// The text styles of a palette: primary, and secondary and tertiary as the
// primary at lower opacity.
inline QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
inline QColor secondary(const QPalette& palette) { return withAlpha(primary(palette), 0.6); }
inline QColor tertiary(const QPalette& palette) { return withAlpha(primary(palette), 0.38); }

// The warning colours.
inline QColor orange() { return QColor::fromRgbF(1.0f, 0.624f, 0.039f); }
inline QColor red() { return QColor::fromRgbF(1.0f, 0.271f, 0.227f); }

// The desktop's accent colour (the palette's highlight).
inline QColor systemAccent() { return QGuiApplication::palette().color(QPalette::Highlight); }

// Whether a palette draws dark: its window colour is dark.
inline bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5f; }

} // namespace orlo::ChromeColours
