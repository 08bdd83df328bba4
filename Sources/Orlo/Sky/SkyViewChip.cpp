/*
 * Paints a toolbar button by hand, as a capsule holding a symbol and a key chord, and runs the
 * given action on a click. The chord text is read once, at construction, and serves the tooltip,
 * the width and the painting alike.
 */
#include "Orlo/Sky/SkyViewChip.h"

#include "OrloCore/Shortcuts/ShortcutInventory.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo {

namespace {

QFont chordFont()
{
    QFont f;
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    return f;
}

} // namespace

SkyViewChip::SkyViewChip(std::function<void()> action, QWidget* parent)
    : QToolButton(parent), m_chord(ChordText::of(ShortcutID::skyView))
{
    setObjectName(QStringLiteral("skyChip"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Sky view \u2014 every live session across your Spaces (%1)").arg(m_chord));
    setAccessibleName(tr("Sky view"));
    connect(this, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

// Padding 8, symbol 11, gap 6, text, padding 8: a chord 40 wide gives 73. paintEvent uses the same
// numbers and font, so they must change together or the text no longer fits.
QSize SkyViewChip::sizeHint() const
{
    const int text = QFontMetrics(chordFont()).horizontalAdvance(m_chord);
    return QSize(8 + 11 + 6 + text + 8, std::max(11, QFontMetrics(chordFont()).height()) + 10);
}

void SkyViewChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // Half a pixel in on each side keeps the smoothed edge inside the widget; a radius of half the
    // height makes the ends round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    const bool dark = ChromeColours::isDark(palette());
    painter.fillPath(capsule, dark ? QColor(255, 255, 255, underMouse() ? 38 : 22) : QColor(0, 0, 0, underMouse() ? 26 : 14));
    const QColor secondary = ChromeColours::secondary(palette());
    const qreal cy = height() / 2.0;
    SymbolImage::paint(painter, QStringLiteral("square.3.layers.3d"), QRectF(8, cy - 5.5, 11, 11), secondary);
    painter.setFont(chordFont());
    painter.setPen(secondary);
    painter.drawText(QRectF(8 + 11 + 6, 0, width() - 8 - 11 - 6 - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, m_chord);
}

} // namespace orlo
