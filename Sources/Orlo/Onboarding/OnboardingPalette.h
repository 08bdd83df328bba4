#pragma once

#include <QColor>
#include <QGradient>
#include <QList>

namespace orlo {

// The welcome's own look: a warm paper ground in light appearance and a
// near-black one in dark, metal-toned headlines, brass accents, ink text.
// Every colour carries both values, built once; drawing picks one by the
// appearance in force.
namespace OnboardingPalette {

struct Adaptive {
    QColor light;
    QColor dark;
    QColor resolved(bool dark) const { return dark ? this->dark : light; }
};

const Adaptive& ground();
const QColor& accent();
const QList<Adaptive>& headlineMetal();
const Adaptive& title();
const Adaptive& body();
const Adaptive& faint();
const Adaptive& field();
const Adaptive& hairline();

// Top to bottom over the given height.
QLinearGradient headlineGradient(bool dark, double top, double bottom);
// Brass light fading out, centred at (0.5, 0.38) of the area, 720 wide.
QRadialGradient glow(const QRectF& area);

} // namespace OnboardingPalette

} // namespace orlo
