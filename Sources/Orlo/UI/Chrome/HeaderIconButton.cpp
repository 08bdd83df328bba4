/*
 * Draws the round glyph controls of a header and runs their hover fade. Enter and leave events
 * drive one animation value from 0 to 1; each step asks for a repaint, and the paint event turns
 * that value plus the pressed and lit flags into a look, which is then drawn. The button and the
 * menu control share all of this and differ in the flags they pass and in what a click does.
 */
#include "Orlo/UI/Chrome/HeaderIconButton.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HoverTip.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orlo {

namespace {

constexpr int hoverMilliseconds = 120;

} // namespace

// Pure function of its arguments, so the same state gives the same look. A lit glyph stays in the
// accent whatever the hover value; an unlit one is mixed from rest towards primary.
HoverGlyph::Look HoverGlyph::look(double hover, bool pressed, bool lit, bool scalesWhenPressed, const QColor& rest,
                                  const QColor& primary, const QColor& accent)
{
    Look result;
    result.glyph = lit ? accent : ChromeColours::mix(rest, primary, hover);
    if (hover > 0) {
        QColor glow = lit ? ChromeColours::withAlpha(accent, 0.7) : ChromeColours::withAlpha(primary, 0.45);
        // The glow fades with the hover: a lit control at hover 0.5 gets alpha 0.7 * 0.5 = 0.35.
        // At hover 0 the optional stays empty, which lets paint skip the offscreen image.
        glow.setAlphaF(float(glow.alphaF() * hover));
        result.glow = glow;
    }
    result.discOpacity = pressed ? 0.16 : 0.08 * hover;
    result.scale = pressed && scalesWhenPressed ? 0.92 : 1.0;
    return result;
}

void HoverGlyph::paint(QPainter& painter, const QRectF& bounds, const QString& symbol, qreal glyphSize, const Look& look,
                       const QColor& primary)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = bounds.center();
    // Moving the centre to the origin, scaling and moving back shrinks everything around the
    // centre; scaling alone would pull the control towards the top left corner.
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    const QRectF disc(centre.x() - target / 2, centre.y() - target / 2, target, target);
    if (look.discOpacity > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeColours::withAlpha(primary, look.discOpacity));
        painter.drawEllipse(disc);
    }
    // The symbol's box: its point size, as a text glyph of that size would be.
    const QRectF glyphBox(centre.x() - glyphSize / 2, centre.y() - glyphSize / 2, glyphSize, glyphSize);
    if (look.glow) {
        // A glow of radius 3: the glyph drawn small and scaled back up, soft.
        const qreal ratio = painter.device()->devicePixelRatioF();
        // The 4-point margin on each side gives the blur room. A 12-point glyph at ratio 2 needs
        // 40 pixels, so the small image is 13 by 13; the minimum of 1 avoids a null image that
        // could not be painted on.
        const int side = int(std::ceil((glyphSize + 8) * ratio));
        QImage small(std::max(1, side / 3), std::max(1, side / 3), QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is drawn. Its scale maps the
            // glyph plus margins onto the whole small image.
            QPainter shrink(&small);
            shrink.scale(qreal(small.width()) / (glyphSize + 8), qreal(small.height()) / (glyphSize + 8));
            SymbolImage::paint(shrink, symbol, QRectF(4, 4, glyphSize, glyphSize), *look.glow);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Enlarged by the same 4 points as the margin, so the glow lies exactly behind the sharp
        // glyph drawn next.
        painter.drawImage(glyphBox.adjusted(-4, -4, 4, 4), small);
    }
    SymbolImage::paint(painter, symbol, glyphBox, look.glyph);
    painter.restore();
}

HoverGlyphControl::HoverGlyphControl(QString systemImage, qreal size, QColor rest, const QString& help,
                                     QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(systemImage))
    , m_size(size)
    , m_rest(std::move(rest))
{
    // The size must stay in step with the disc, which is drawn from the same target constant.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    m_hover.setDuration(hoverMilliseconds);
    m_hover.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this] { update(); });
    nativeHelp(this, help);
}

// Turns the fade around from wherever it stands: leaving at 0.4 runs from 0.4 down to 0 rather
// than jumping to 1 first. The current value is read before the end points are replaced, and is
// invalid until the first hover, which counts as 0.
void HoverGlyphControl::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    const double from = m_hover.currentValue().isValid() ? m_hover.currentValue().toDouble() : 0.0;
    m_hover.stop();
    m_hover.setStartValue(from);
    m_hover.setEndValue(hovering ? 1.0 : 0.0);
    m_hover.start();
}

void HoverGlyphControl::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovering(true);
}

void HoverGlyphControl::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

// Limits clicks to the disc: in the 18-point square the centre is (9, 9), so (9, 0) is at distance
// 9 and hits, while the corner (0, 0) is at about 12.7 and misses. Hovering still goes by the
// whole rectangle.
bool HoverGlyphControl::hitButton(const QPoint& pos) const
{
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= HoverGlyph::target / 2;
}

// The function is kept and called at every paint, so whatever it captures must outlive the
// control. An empty function brings back the fixed resting colour.
void HoverGlyphControl::setRestTone(std::function<QColor(const QPalette&)> tone)
{
    m_restTone = std::move(tone);
    update();
}

// Opens a painter on the widget itself, so it must be called from a subclass's paint event.
void HoverGlyphControl::paintLook(bool pressed, bool lit, bool scalesWhenPressed)
{
    QPainter painter(this);
    const QColor primary = ChromeColours::primary(palette());
    const double hover = m_hover.currentValue().isValid() ? m_hover.currentValue().toDouble() : 0.0;
    HoverGlyph::paint(painter, rect(), m_symbol, m_size,
                      HoverGlyph::look(hover, pressed, lit, scalesWhenPressed, m_restTone ? m_restTone(palette()) : m_rest, primary,
                                       ChromeColours::systemAccent()),
                      primary);
}

HeaderIconButton::HeaderIconButton(QString systemImage, qreal size, bool isLit, QColor rest, QString help,
                                   std::function<void()> action, QWidget* parent)
    : HoverGlyphControl(std::move(systemImage), size, std::move(rest), help, parent)
    , m_lit(isLit)
{
    // An empty function is not connected, since calling one would throw.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// A click does not change the lit state; the owner sets it here.
void HeaderIconButton::setLit(bool lit)
{
    m_lit = lit;
    update();
}

void HeaderIconButton::paintEvent(QPaintEvent*)
{
    paintLook(isDown(), m_lit, true);
}

HeaderIconMenu::HeaderIconMenu(QString systemImage, qreal size, QColor rest, QString help,
                               std::function<void(QMenu&)> content, QWidget* parent)
    : HoverGlyphControl(std::move(systemImage), size, std::move(rest), help, parent)
    , m_content(std::move(content))
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The menu is rebuilt on each click, so its entries reflect the state at that moment. The
        // previous one is kept until then, even after it closes, because popup returns at once and
        // the menu must outlive this handler. As a child of the control it also goes with it.
        delete m_menu;
        m_menu = new QMenu(this);
        if (m_content)
            m_content(*m_menu);
        m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

void HeaderIconMenu::paintEvent(QPaintEvent*)
{
    // A menu lights only on hover: its disc never shows the pressed opacity.
    paintLook(false, false, false);
}

} // namespace orlo
