/*
 * Supplies the welcome's colours as light and dark pairs, plus two gradients made from them. Each
 * pair is built on the first call and then returned by reference, so callers must not keep a
 * changed copy in mind as shared state. The pairs copy the constants below, so they must not be
 * asked for while other files' static objects are still being built.
 */
#include "OnboardingPalette.h"

namespace orlo::OnboardingPalette {

namespace {

QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// The paper cards' colours the welcome builds on.
const QColor paperHi = rgb(0.945, 0.922, 0.867);
const QColor ink = rgb(0.165, 0.157, 0.133);
const QColor inkSoft = rgb(0.361, 0.337, 0.290);
const QColor brass = rgb(0.663, 0.463, 0.122);
const QColor glassInk = rgb(0.937, 0.937, 0.925);
const QColor glassInkSoft = rgb(0.686, 0.694, 0.706);

// Takes the colour by value, so the shared constants keep their own alpha.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

const Adaptive& ground()
{
    static const Adaptive value{paperHi, rgb(0.078, 0.082, 0.090)};
    return value;
}

const QColor& accent()
{
    return brass;
}

const QList<Adaptive>& headlineMetal()
{
    // Ordered from top to bottom; headlineGradient() pairs these four entries with its four stops
    // by index.
    static const QList<Adaptive> value{{rgb(0.180, 0.196, 0.220), rgb(1, 1, 1)},
                                       {rgb(0.118, 0.129, 0.149), rgb(0.839, 0.878, 0.925)},
                                       {rgb(0.302, 0.333, 0.376), rgb(0.514, 0.565, 0.635)},
                                       {rgb(0.145, 0.161, 0.184), rgb(0.937, 0.965, 1.0)}};
    return value;
}

const Adaptive& title()
{
    static const Adaptive value{ink, glassInk};
    return value;
}

const Adaptive& body()
{
    static const Adaptive value{inkSoft, glassInkSoft};
    return value;
}

const Adaptive& faint()
{
    static const Adaptive value{withAlpha(inkSoft, 0.7), withAlpha(glassInkSoft, 0.65)};
    return value;
}

const Adaptive& field()
{
    static const Adaptive value{withAlpha(ink, 0.05), rgb(1, 1, 1, 0.05)};
    return value;
}

const Adaptive& hairline()
{
    static const Adaptive value{withAlpha(ink, 0.14), rgb(1, 1, 1, 0.1)};
    return value;
}

QLinearGradient headlineGradient(bool dark, double top, double bottom)
{
    QLinearGradient gradient(0, top, 0, bottom);
    const QList<Adaptive>& metal = headlineMetal();
    // From top 0 to bottom 100 the tones sit at 0, 38, 66 and 100. Adding a tone means changing
    // the list, the stops and the loop together.
    const double stops[] = {0, 0.38, 0.66, 1.0};
    for (int i = 0; i < 4; ++i)
        gradient.setColorAt(stops[i], metal[i].resolved(dark));
    return gradient;
}

QRadialGradient glow(const QRectF& area)
{
    // An area of 1000 by 800 at the origin gives the centre (500, 304). The radius is a fixed 720
    // pixels whatever the area's size.
    const QPointF centre(area.left() + 0.5 * area.width(), area.top() + 0.38 * area.height());
    QRadialGradient gradient(centre, 720);
    gradient.setColorAt(0, withAlpha(brass, 0.1));
    gradient.setColorAt(1, Qt::transparent);
    return gradient;
}

} // namespace orlo::OnboardingPalette
