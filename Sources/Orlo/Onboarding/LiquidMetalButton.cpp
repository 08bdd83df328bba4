/*
 * Draws a capsule button whose look is first worked out as plain values, then animated.
 * LiquidMetalAppearance::of turns prominence, hover, press and pointer into a target, retarget
 * moves m_shown towards it, and paintEvent takes the look from m_shown, so target and picture can
 * differ for a while. An event handler has to store the new hover or pointer before it calls
 * retarget, which computes the target on the spot. Size hint, hit test, pointer mapping and
 * painting share an 8 pixel margin around the face and must change together.
 */
#include "LiquidMetalButton.h"

#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QConicalGradient>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

#include <algorithm>

namespace orlo {

LiquidMetalAppearance LiquidMetalAppearance::of(LiquidMetalProminence prominence, double hover, bool pressed,
                                                bool reduceMotion, const std::optional<QPointF>& pointer)
{
    const double h = std::clamp(hover, 0.0, 1.0);
    // Scales the glow alone: hovered and not pressed, a primary button reaches 0.22 + 0.38 = 0.60,
    // a secondary one 0.35 * 0.60 = 0.21.
    const double m = prominence == LiquidMetalProminence::primary ? 1.0 : 0.35;
    LiquidMetalAppearance a;
    a.rimIsSpectral = prominence == LiquidMetalProminence::primary;
    if (reduceMotion) {
        // The fixed angle, with bloom and scale left at their defaults, takes the movement out. A
        // press shows as light instead: glow 0.67 for a primary button and a lift of 0.16.
        a.rimAngle = -135;
        a.glow = pressed ? m * (0.22 + 0.45) : m * (0.22 + 0.28 * h);
        a.lift = pressed ? 0.16 : 0.07 * h;
        return a;
    }
    // Hover 1 gives 225, the same direction as -135 (upper left), so the sweep is one full turn
    // that ends where it began. A press does not enter the sum and leaves the rim alone.
    a.rimAngle = 360 * h - 135;
    if (pressed) {
        a.bloom = Bloom{pointer.value_or(QPointF(0.5, 0.5)), 0.3};
        a.scale = 0.98;
        a.glow = m * (0.22 + 0.20);
        a.lift = 0;
    } else {
        a.glow = m * (0.22 + 0.38 * h);
        a.lift = 0.06 * h;
    }
    return a;
}

QPointF unitPoint(const QPointF& location, const QSizeF& size)
{
    // A widget no larger than its margins has a face of zero or negative size; this keeps it from
    // being divided by.
    if (size.width() > 0 && size.height() > 0)
        return {location.x() / size.width(), location.y() / size.height()};
    return {0.5, 0.5};
}

LiquidMetalButton::LiquidMetalButton(const QString& text, LiquidMetalProminence prominence, bool iconOnly,
                                     QWidget* parent)
    : QAbstractButton(parent)
    , m_prominence(prominence)
    , m_iconOnly(iconOnly)
{
    setText(text);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    QFont label = font();
    label.setPixelSize(14);
    label.setWeight(QFont::DemiBold);
    label.setCapitalization(QFont::AllUppercase);
    label.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    setFont(label);
    // Starts the drawn values at the resting state, so the first paint is right without an
    // animation and the first retarget has a true starting point.
    m_shown = appearance();
    m_rim = animation(900, QEasingCurve::InOutQuad, [this](double v) { m_shown.rimAngle = v; });
    m_scale = animation(180, QEasingCurve::OutQuad, [this](double v) { m_shown.scale = v; });
    m_glow = animation(350, QEasingCurve::OutQuad, [this](double v) { m_shown.glow = v; });
    m_bloom = animation(450, QEasingCurve::OutQuad, [this](double v) {
        // The bloom exists only during a press; a value that comes without one has nowhere to go.
        if (m_shown.bloom)
            m_shown.bloom->opacity = v;
    });
    // Both signals come after the down state has changed, so appearance() already reads the new
    // isDown().
    connect(this, &QAbstractButton::pressed, this, &LiquidMetalButton::retarget);
    connect(this, &QAbstractButton::released, this, &LiquidMetalButton::retarget);
}

QVariantAnimation* LiquidMetalButton::animation(int milliseconds, QEasingCurve::Type curve,
                                                std::function<void(double)> apply)
{
    auto* a = new QVariantAnimation(this);
    a->setDuration(milliseconds);
    a->setEasingCurve(curve);
    connect(a, &QVariantAnimation::valueChanged, this, [this, apply = std::move(apply)](const QVariant& v) {
        apply(v.toDouble());
        update();
    });
    return a;
}

void LiquidMetalButton::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    // Hover and press stay as they are, but their target differs under the new setting.
    retarget();
}

LiquidMetalAppearance LiquidMetalButton::appearance() const
{
    return LiquidMetalAppearance::of(m_prominence, m_hover, isDown(), m_reduceMotion, m_pointer);
}

// Moves what is drawn towards the state, each value over its own time.
void LiquidMetalButton::retarget()
{
    const LiquidMetalAppearance target = appearance();
    const auto run = [](QVariantAnimation* a, double from, double to) {
        // Each run starts from the value drawn now, so a reversal midway does not jump: if the
        // pointer leaves while the rim is at 45, it turns back from 45 to -135.
        a->stop();
        if (from == to)
            return;
        a->setStartValue(from);
        a->setEndValue(to);
        a->start();
    };
    // Lift and rim style have no animation and switch at once.
    m_shown.lift = target.lift;
    m_shown.rimIsSpectral = target.rimIsSpectral;
    run(m_rim, m_shown.rimAngle, target.rimAngle);
    run(m_scale, m_shown.scale, target.scale);
    run(m_glow, m_shown.glow, target.glow);
    if (target.bloom) {
        // The centre is fixed when the press begins and the opacity climbs from 0 to 0.3; later
        // pointer moves do not retarget, so the bloom stays put.
        m_shown.bloom = LiquidMetalAppearance::Bloom{target.bloom->center, 0};
        run(m_bloom, 0, target.bloom->opacity);
    } else {
        m_bloom->stop();
        m_shown.bloom.reset();
    }
    update();
}

QSize LiquidMetalButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // An icon-only button comes out 16 + 2 * 16 + 16 = 64 wide. The last 16 here and in the height
    // is the 8 pixel margin on both sides.
    const int label = m_iconOnly ? 16 : metrics.horizontalAdvance(text().toUpper()) + int(text().size() * 1.4);
    const int horizontal = m_iconOnly ? 16 : 30;
    // Room for the glow around the capsule.
    return {label + 2 * horizontal + 16, metrics.height() + 28 + 16};
}

bool LiquidMetalButton::hitButton(const QPoint& pos) const
{
    // Only the capsule takes clicks, not the glow margin or the corners outside the round ends,
    // though hover starts anywhere in the widget.
    const QRectF face = QRectF(rect()).adjusted(8, 8, -8, -8);
    QPainterPath capsule;
    capsule.addRoundedRect(face, face.height() / 2, face.height() / 2);
    return capsule.contains(pos);
}

void LiquidMetalButton::enterEvent(QEnterEvent* event)
{
    m_hover = 1;
    // Maps to fractions of the face, not the widget: in a 116 by 56 button the face is 100 by 40,
    // and a pointer at (33, 18) becomes (0.25, 0.25).
    m_pointer = unitPoint(event->position() - QPointF(8, 8), QSizeF(size()) - QSizeF(16, 16));
    retarget();
    QAbstractButton::enterEvent(event);
}

void LiquidMetalButton::leaveEvent(QEvent* event)
{
    m_hover = 0;
    // Forgotten so that a later press from the keyboard blooms from the centre, not from where the
    // pointer last was.
    m_pointer.reset();
    retarget();
    QAbstractButton::leaveEvent(event);
}

void LiquidMetalButton::mouseMoveEvent(QMouseEvent* event)
{
    // Stored before the base class runs, because dragging back onto a held button makes it emit
    // pressed, and retarget then reads this point.
    m_pointer = unitPoint(event->position() - QPointF(8, 8), QSizeF(size()) - QSizeF(16, 16));
    QAbstractButton::mouseMoveEvent(event);
}

void LiquidMetalButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const LiquidMetalAppearance& a = m_shown;
    QRectF face = QRectF(rect()).adjusted(8, 8, -8, -8);
    const QPointF centre = face.center();
    // Moving the centre to the origin and back makes the scale shrink the button about its middle,
    // not its top left corner.
    p.translate(centre);
    p.scale(a.scale, a.scale);
    p.translate(-centre);
    const double radius = face.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(face, radius, radius);
    if (!isEnabled())
        p.setOpacity(0.45);

    // The two glows, soft rings spreading out of the capsule.
    const auto glowRing = [&](const QColor& colour, double spread) {
        // Each ring is filled from the capsule's edge outwards, so the rings overlap and the light
        // adds up towards the edge. With spread 5 the factor on the colour's alpha grows from
        // about 0.07 for the outermost ring to 0.37 for the innermost. A spread above 8 would be
        // cut off by the widget's edge.
        for (int i = int(spread); i >= 1; --i) {
            QColor c = colour;
            c.setAlphaF(colour.alphaF() * (1.0 - double(i) / (spread + 1)) / spread * 2.2);
            QPainterPath ring;
            ring.addRoundedRect(face.adjusted(-i, -i, i, i), radius + i, radius + i);
            p.fillPath(ring.subtracted(capsule), c);
        }
    };
    glowRing(QColor::fromRgbF(1, 1, 1, std::min(1.0, a.glow * 0.42)), 5);
    glowRing(QColor::fromRgbF(0.62, 0.78, 1.0, std::min(1.0, a.glow * 0.26)), 8);

    p.save();
    // The fills below are plain rectangles; the clip gives them the capsule's shape. It is dropped
    // by restore() before the rim and the focus ring, which lies outside the capsule.
    p.setClipPath(capsule);
    QLinearGradient base(face.topLeft(), face.bottomLeft());
    base.setColorAt(0, QColor::fromRgbF(0.11, 0.12, 0.14));
    base.setColorAt(1, QColor::fromRgbF(0.04, 0.045, 0.055));
    p.fillRect(face, base);
    QLinearGradient sheen(face.topLeft(), QPointF(face.left(), face.center().y()));
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.10));
    sheen.setColorAt(1, Qt::transparent);
    p.fillRect(face, sheen);
    if (a.lift > 0)
        p.fillRect(face, QColor::fromRgbF(1, 1, 1, a.lift));
    if (a.bloom) {
        // Turns the fractions back into face coordinates. They may lie outside 0..1, which puts
        // the centre off the face and leaves only part of the bloom visible.
        const QPointF at(face.left() + a.bloom->center.x() * face.width(),
                         face.top() + a.bloom->center.y() * face.height());
        QRadialGradient bloom(at, 0.7 * std::max(face.width(), face.height()));
        bloom.setColorAt(0, QColor::fromRgbF(1, 1, 1, a.bloom->opacity));
        bloom.setColorAt(1, Qt::transparent);
        // Screen can only brighten what is beneath; the normal mode returns at once for later
        // drawing.
        p.setCompositionMode(QPainter::CompositionMode_Screen);
        p.fillRect(face, bloom);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p.restore();

    // The rim: a conical gradient whose light starts at rimAngle (clockwise, as drawn on screen).
    QConicalGradient rim(centre, -a.rimAngle);
    struct Stop {
        double at;
        QColor colour;
    };
    // The first and last stops carry the same colour, so the ring closes without a seam.
    const QList<Stop> stops = a.rimIsSpectral
        ? QList<Stop>{{0.00, QColor::fromRgbF(1, 1, 1, 0.95)},        {0.06, QColor::fromRgbF(0.55, 0.95, 1.0, 0.85)},
                      {0.11, QColor::fromRgbF(0.75, 0.60, 1.0, 0.70)}, {0.22, QColor::fromRgbF(1, 1, 1, 0.22)},
                      {0.50, QColor::fromRgbF(1, 1, 1, 0.12)},        {0.78, QColor::fromRgbF(1, 1, 1, 0.22)},
                      {0.89, QColor::fromRgbF(1.0, 0.85, 0.45, 0.70)}, {0.94, QColor::fromRgbF(1.0, 0.55, 0.75, 0.80)},
                      {1.00, QColor::fromRgbF(1, 1, 1, 0.95)}}
        : QList<Stop>{{0.00, QColor::fromRgbF(1, 1, 1, 0.42)}, {0.25, QColor::fromRgbF(1, 1, 1, 0.16)},
                      {0.50, QColor::fromRgbF(1, 1, 1, 0.09)}, {0.75, QColor::fromRgbF(1, 1, 1, 0.16)},
                      {1.00, QColor::fromRgbF(1, 1, 1, 0.42)}};
    // QConicalGradient runs counter-clockwise: mirror the stops.
    for (const Stop& stop : stops)
        rim.setColorAt(1.0 - stop.at, stop.colour);
    const double width = a.rimIsSpectral ? 1.4 : 1.0;
    // A pen is centred on its path, so the inset of half its width (0.7 for the spectral rim)
    // keeps the stroke inside the face.
    const QRectF inner = face.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.setPen(QPen(QBrush(rim), width));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    // The label.
    const QColor ink = QColor::fromRgbF(1, 1, 1, 0.94);
    // An icon-only button with no symbol set falls back to its text.
    if (m_iconOnly && !m_symbol.isEmpty()) {
        const QRectF box(centre.x() - 7, centre.y() - 7, 14, 14);
        SymbolImage::paint(p, m_symbol, box, ink);
    } else {
        p.setPen(ink);
        p.setFont(font());
        p.drawText(face, Qt::AlignCenter, text());
    }
    if (hasFocus() && !m_iconOnly) {
        // A faint second rim marks keyboard focus.
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25), 1));
        p.drawRoundedRect(face.adjusted(-3, -3, 3, 3), radius + 3, radius + 3);
    }
}

} // namespace orlo
