/*
 * Draws compact cards in two layers: a face that paints a title row and an optional excerpt, and a
 * chrome that wraps a content widget in shadow, surface and border. The face bounds its texts at
 * construction and works out its geometry afresh in each paint, placing the accessory widget on
 * the way. Inks and accent follow the content's tint, while the chrome's surface is chosen
 * separately, so the caller has to pair the two. Hovering the chrome animates its layout margins,
 * and the painted card follows the content's geometry.
 */
#include "Orlo/UI/Sidebar/PaperCard.h"
#include "OrloCore/Foundation/OutsideText.h"

#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Chrome/PlainText.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace orlo {

namespace PaperCardPalette {
namespace {
// Components and alpha are fractions from 0 to 1, not bytes: 0.945 comes out as about 241 of 255.
QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
} // namespace
QColor paperHi() { return rgb(0.945, 0.922, 0.867); }
QColor paperLo() { return rgb(0.906, 0.875, 0.800); }
QColor paperEdge() { return rgb(0.835, 0.792, 0.694); }
QColor ink() { return rgb(0.165, 0.157, 0.133); }
QColor inkSoft() { return rgb(0.361, 0.337, 0.290); }
QColor brass() { return rgb(0.663, 0.463, 0.122); }
QColor brassDeep() { return rgb(0.541, 0.353, 0.078); }
QColor teal() { return rgb(0.122, 0.431, 0.400); }
QColor rust() { return rgb(0.573, 0.204, 0.129); }
QColor chipText() { return rgb(0.965, 0.945, 0.894); }
QColor rule() { return rgb(0.165, 0.157, 0.133, 0.14); }
QColor glassInk() { return rgb(0.937, 0.937, 0.925); }
QColor glassInkSoft() { return rgb(0.686, 0.694, 0.706); }
QColor glassBase() { return rgb(0.145, 0.150, 0.161); }
QColor glassEdge() { return rgb(1, 1, 1, 0.1); }
} // namespace PaperCardPalette

namespace PaperCardTints {
// Only memory gets the dark ink meant for paper; any other tint falls to the glass tones, and to
// teal in accent. A tint added to the enum would land there too unless all three functions handle
// it.
QColor titleInk(PaperCardTint tint)
{
    return tint == PaperCardTint::memory ? PaperCardPalette::ink() : PaperCardPalette::glassInk();
}
QColor softInk(PaperCardTint tint)
{
    return tint == PaperCardTint::memory ? PaperCardPalette::inkSoft() : PaperCardPalette::glassInkSoft();
}
QColor accent(PaperCardTint tint)
{
    return tint == PaperCardTint::memory ? PaperCardPalette::brass() : PaperCardPalette::teal();
}
} // namespace PaperCardTints

namespace {

QFont cardFont(qreal pixels, QFont::Weight weight = QFont::Normal, bool mono = false)
{
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    f.setPixelSize(int(std::lround(pixels)));
    f.setWeight(weight);
    return f;
}

constexpr qreal radius = 7;

} // namespace

PaperCardFace::PaperCardFace(Content content, QSize size, std::function<QWidget*(QWidget*)> accessory, QWidget* parent)
    : QWidget(parent)
    , m_content(std::move(content))
{
    // A card's face is one line of each: their bounded forms are laid out.
    m_content.title = OutsideText::line(m_content.title);
    m_content.byline = OutsideText::line(m_content.byline);
    if (m_content.excerpt)
        m_content.excerpt = OutsideText::line(*m_content.excerpt);
    setFixedSize(size);
    PlainText::setToolTip(this, tooltip(m_content));
    if (accessory)
        m_accessory = accessory(this);
}

QColor PaperCardFace::titleInk() const
{
    QColor ink = PaperCardTints::titleInk(m_content.tint);
    if (m_content.isDimmed)
        ink.setAlphaF(0.55f);
    return ink;
}

QString PaperCardFace::tooltip(const Content& content)
{
    QStringList lines{content.title};
    if (content.badge)
        lines.append(*content.badge);
    if (content.excerpt)
        lines.append(*content.excerpt);
    return lines.join(QLatin1Char('\n'));
}

// now is a parameter so the line can be worked out for a given moment; paintEvent passes the
// current time, so the age is as fresh as the last paint.
QString PaperCardFace::timeLine(const QDateTime& now) const
{
    return m_content.byline + QStringLiteral(" · ") + HomeAge::text(m_content.timestamp, now);
}

void PaperCardFace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor soft = PaperCardTints::softInk(m_content.tint);
    const QRectF inner = QRectF(rect()).adjusted(10, 7, -10, -7);
    const QFontMetricsF titleMetrics(cardFont(12, QFont::Medium));
    const qreal rowHeight = titleMetrics.height();
    const qreal excerptHeight = m_content.excerpt ? QFontMetricsF(cardFont(10.5)).height() : 0;
    // The block of one or two rows is centred vertically. With a 15 high title and a 13 high
    // excerpt, total is 15 + 3 + 13 = 31 and top lies 15.5 above the middle.
    const qreal total = rowHeight + (m_content.excerpt ? 3 + excerptHeight : 0);
    const qreal top = inner.center().y() - total / 2;

    // First row, laid out from the trailing edge: accessory, time, badge.
    qreal right = inner.right();
    if (m_accessory) {
        const QSize hint = m_accessory->sizeHint();
        // The accessory is placed here because its row depends on the font metrics. Setting an
        // unchanged geometry is a no-op in Qt, so repeated paints do not set off one another.
        m_accessory->setGeometry(int(right - hint.width()), int(top + (rowHeight - hint.height()) / 2), hint.width(),
                                 hint.height());
        right -= hint.width() + 8;
    }
    const QFont timeFont = cardFont(10, QFont::Normal, true);
    const QString time = timeLine(QDateTime::currentDateTime());
    // The time may take at most 112; a longer one is cut in the middle, which keeps the start of
    // the byline and the age at the end.
    const qreal timeWidth = std::min<qreal>(112, QFontMetricsF(timeFont).horizontalAdvance(time));
    painter.setFont(timeFont);
    painter.setPen(soft);
    painter.drawText(QRectF(right - timeWidth, top, timeWidth, rowHeight), Qt::AlignVCenter | Qt::AlignRight,
                     QFontMetricsF(timeFont).elidedText(time, Qt::ElideMiddle, timeWidth));
    right -= timeWidth + 8;
    if (m_content.badge) {
        QFont badgeFont = cardFont(8.5, QFont::Normal, true);
        badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        const qreal w = QFontMetricsF(badgeFont).horizontalAdvance(*m_content.badge);
        painter.setFont(badgeFont);
        painter.drawText(QRectF(right - w, top, w, rowHeight), Qt::AlignVCenter | Qt::AlignLeft, *m_content.badge);
        right -= w + 8;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_content.dotColour);
    painter.drawEllipse(QRectF(inner.left(), top + rowHeight / 2 - 2.5, 5, 5));
    // The title starts 13 in, past the 5 wide dot and a gap of 8. The floor of 0 keeps the width
    // from going negative when the trailing items use up the row.
    const QRectF titleBox(inner.left() + 13, top, std::max<qreal>(0, right - inner.left() - 13), rowHeight);
    painter.setFont(cardFont(12, QFont::Medium));
    painter.setPen(titleInk());
    painter.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                     titleMetrics.elidedText(m_content.title, Qt::ElideRight, titleBox.width()));

    if (m_content.excerpt) {
        const QRectF excerptBox(inner.left() + 13, top + rowHeight + 3, inner.width() - 13, excerptHeight);
        painter.fillRect(QRectF(excerptBox.left(), excerptBox.top(), 2, excerptBox.height()),
                         PaperCardTints::accent(m_content.tint));
        painter.setFont(cardFont(10.5));
        painter.setPen(soft);
        const QRectF text = excerptBox.adjusted(7, 0, 0, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(painter.font()).elidedText(*m_content.excerpt, Qt::ElideRight, text.width()));
    }
}

PaperCardChrome::PaperCardChrome(QWidget* content, bool canLift, PaperCardSurface surface, std::optional<QColor> glow,
                                 QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_canLift(canLift)
    , m_surface(surface)
    , m_glow(glow)
{
    auto* layout = new QHBoxLayout(this);
    // Room for the shadow below and the lift above.
    layout->setContentsMargins(0, 3, 0, 7);
    // The chrome becomes the content's parent and with it its owner; content must not be null.
    content->setParent(this);
    layout->addWidget(content);
    setAttribute(Qt::WA_Hover);
}

void PaperCardChrome::setHovering(bool hovering)
{
    // Compares lifted states, not hover flags, so a card that may not lift never starts an
    // animation, and a repeated enter does nothing.
    const bool wasLifted = isLifted();
    m_hovering = hovering;
    if (wasLifted == isLifted())
        return;
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(m_lift);
    animation->setEndValue(isLifted() ? 3.0 : 0.0);
    animation->setDuration(160);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_lift = value.toReal();
        // The margins go from 3 and 7 at rest to 0 and 10 when lifted. Both sums are 10, so the
        // content ends up 3 higher at the same height.
        layout()->setContentsMargins(0, int(3 - m_lift), 0, int(7 + m_lift));
        update();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PaperCardChrome::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void PaperCardChrome::leaveEvent(QEvent*)
{
    setHovering(false);
}

void PaperCardChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Taken from the content, so the card moves with it during the lift. The half pixel inset
    // centres the 1 wide border on whole pixels.
    const QRectF card = QRectF(m_content->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);

    const bool lifted = isLifted();
    const qreal shadowOffset = lifted ? 6 : 1;
    const int shadowAlpha = int((lifted ? 0.45 : 0.3) * 255 / 3);
    // Three stacked shapes stand in for a blur, widest and faintest first. Lifted, shadowAlpha is
    // 38, giving alphas 12, 19 and 38 at spreads 9, 6 and 3.
    for (int i = 3; i >= 1; --i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, shadowAlpha / i));
        const qreal spread = (lifted ? 9 : 3) * i / 3.0;
        painter.drawRoundedRect(card.translated(0, shadowOffset).adjusted(-spread / 2, 0, spread / 2, spread / 2),
                                radius + spread / 2, radius + spread / 2);
    }
    painter.save();
    painter.setClipPath(shape);
    if (m_surface == PaperCardSurface::paper) {
        QLinearGradient gradient(card.topLeft(), card.bottomRight());
        gradient.setColorAt(0, PaperCardPalette::paperHi());
        gradient.setColorAt(1, PaperCardPalette::paperLo());
        painter.fillPath(shape, gradient);
    } else {
        QColor base = PaperCardPalette::glassBase();
        base.setAlphaF(0.46f);
        painter.fillPath(shape, palette().color(QPalette::Window));
        painter.fillPath(shape, base);
        const QColor glow = glowColour();
        QRadialGradient top(card.topLeft(), 165);
        QColor a = glow, b = glow, clear = glow;
        a.setAlphaF(0.40f);
        b.setAlphaF(0.12f);
        // clear keeps the glow's hue at alpha 0, so the outer half fades out without turning
        // toward another colour.
        clear.setAlphaF(0);
        top.setColorAt(0, a);
        top.setColorAt(0.5, b);
        top.setColorAt(1, clear);
        painter.fillPath(shape, top);
        QRadialGradient bottom(card.bottomRight(), 140);
        bottom.setColorAt(0, QColor(255, 255, 255, int(0.13 * 255)));
        bottom.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillPath(shape, bottom);
    }
    // Lifts the clip before the border is drawn, or the outer half of its line would be cut off.
    painter.restore();
    painter.setPen(QPen(m_surface == PaperCardSurface::paper ? PaperCardPalette::paperEdge() : PaperCardPalette::glassEdge(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace orlo
