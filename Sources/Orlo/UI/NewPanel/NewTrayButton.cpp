/*
 * Draws a small text button whose shortcut gives way as the button narrows, with a shadow that
 * fades in and out under the pointer. The preferred size has room for the title and the full
 * chord, the minimum size for the title alone, and painting picks the form of the chord that fits
 * the actual width. Enter and leave events flip the hover flag at once and start an animation of
 * the hover amount. The flag drives fill and text colour, the amount only the shadow. Measuring
 * and painting repeat the same fonts and margins, so they must change together.
 */
#include "Orlo/UI/NewPanel/NewTrayButton.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace orlo {

namespace {

QFont labelFont(const QFont& base, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(10);
    font.setWeight(weight);
    return font;
}

// The chord with its modifiers as symbols ("⌃⇧O" for "Ctrl+Shift+O"), for a
// button too narrow for the words.
QString compactChord(const QString& chord)
{
    QString compact = chord;
    // Matching is case-sensitive and needs the plus sign. Other modifiers, such as "Meta+", stay
    // in words.
    compact.replace(QLatin1String("Ctrl+"), QStringLiteral("\u2303"));
    compact.replace(QLatin1String("Shift+"), QStringLiteral("\u21e7"));
    compact.replace(QLatin1String("Alt+"), QStringLiteral("\u2325"));
    return compact;
}

} // namespace

NewTrayButton::NewTrayButton(const QString& title, const QString& shortcut, QWidget* parent)
    : QAbstractButton(parent)
    , m_shortcut(shortcut)
{
    setText(title);
    // Makes Qt repaint the button when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(shortcut);
    // It may shrink to its title where the sidebar is narrow.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void NewTrayButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// Pressed wins over selected, and selected over hovering: a selected button gives 0.14 while
// pressed and 0.11 under the pointer. A result of 0 makes paintEvent skip the fill.
qreal NewTrayButton::fillOpacity(bool pressed, bool selected, bool hovering)
{
    if (pressed)
        return 0.14;
    if (selected)
        return hovering ? 0.11 : 0.09;
    return hovering ? 0.06 : 0;
}

QSize NewTrayButton::sizeHint() const
{
    const QFontMetrics title(labelFont(font(), QFont::Medium));
    const QFontMetrics shortcut(labelFont(font(), QFont::Normal));
    // With a title of 40 and a chord of 50 the width is 112. shownShortcut then finds 112 - 12 -
    // 40 - 4 + 0.5 = 56.5 of room, so the words fit.
    return {6 + title.horizontalAdvance(text()) + 4 + shortcut.horizontalAdvance(m_shortcut) + 6 + 6,
            title.height() + 6 + 6};
}

QSize NewTrayButton::minimumSizeHint() const
{
    const QFontMetrics title(labelFont(font(), QFont::Medium));
    // For the same title of 40 this is 58, which leaves 2.5 for the chord.
    return {6 + title.horizontalAdvance(text()) + 6 + 6, title.height() + 6 + 6};
}

QString NewTrayButton::shownShortcut() const
{
    const QFontMetricsF title(labelFont(font(), QFont::Medium));
    const QFontMetricsF shortcut(labelFont(font(), QFont::Normal));
    // The room after the title: the width less the margins, the title and the gap.
    const qreal room = width() - 12 - title.horizontalAdvance(text()) - 4 + 0.5;
    if (shortcut.horizontalAdvance(m_shortcut) <= room)
        return m_shortcut;
    // Tried only after the words have failed; if the symbols are too wide as well, the result is
    // empty and paintEvent draws the title alone.
    if (const QString compact = compactChord(m_shortcut); shortcut.horizontalAdvance(compact) <= room)
        return compact;
    return {};
}

void NewTrayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    const QColor primary = ChromeColours::primary(p);
    // The inset of 3 leaves space for the shadow, whose widest ring reaches back to the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    if (m_hoverAmount > 0) {
        // A soft shadow of radius 3 while the pointer is over the button.
        for (int ring = 3; ring >= 1; --ring) {
            // Rings go from the outermost inwards and overlap, so the shadow grows denser towards
            // the box. At full hover their opacities are 0.02, 0.03 and 0.06.
            QPainterPath glow;
            glow.addRoundedRect(box.adjusted(-ring, -ring, ring, ring), 5 + ring, 5 + ring);
            painter.fillPath(glow, ChromeColours::withAlpha(primary, 0.18 * m_hoverAmount / 3 / ring));
        }
    }
    const qreal fill = fillOpacity(isDown(), m_selected, m_hovering);
    if (fill > 0)
        painter.fillPath(shape, ChromeColours::withAlpha(primary, fill));
    const QColor ink = m_selected || m_hovering ? primary : ChromeColours::secondary(p);
    const QFont titleFont = labelFont(font(), QFont::Medium);
    const QFont shortcutFont = labelFont(font(), QFont::Normal);
    // The box is already inset by 3, so 3 more puts the text 6 from the widget's edge on both
    // sides: the 12 that shownShortcut subtracts.
    const QRectF content = box.adjusted(6 - 3, 0, -(6 - 3), 0);
    painter.setFont(titleFont);
    painter.setPen(ink);
    painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text());
    const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(text());
    const QRectF shortcutBox = content.adjusted(titleWidth + 4, 0, 0, 0);
    // The words where they fit, else the symbols; only a button shrunk to its
    // title leaves the chord out.
    const QString shortcut = shownShortcut();
    if (!shortcut.isEmpty()) {
        painter.setFont(shortcutFont);
        painter.setPen(m_selected || m_hovering ? ChromeColours::tertiary(p) : ChromeColours::withAlpha(primary, 0.3));
        painter.drawText(shortcutBox, Qt::AlignVCenter | Qt::AlignLeft, shortcut);
    }
}

void NewTrayButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    auto* ease = new QVariantAnimation(this);
    ease->setStartValue(m_hoverAmount);
    ease->setEndValue(1.0);
    ease->setDuration(120);
    ease->setEasingCurve(QEasingCurve::OutCubic);
    connect(ease, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverAmount = v.toReal();
        update();
    });
    // The animation deletes itself when it stops; as a child of the button it also goes if the
    // button is destroyed first.
    ease->start(QAbstractAnimation::DeleteWhenStopped);
}

void NewTrayButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    // Cleared before the fade starts, so fill and text colour drop back at the next repaint while
    // the shadow takes 120 ms to go.
    m_hovering = false;
    auto* ease = new QVariantAnimation(this);
    ease->setStartValue(m_hoverAmount);
    ease->setEndValue(0.0);
    ease->setDuration(120);
    ease->setEasingCurve(QEasingCurve::OutCubic);
    connect(ease, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverAmount = v.toReal();
        update();
    });
    ease->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orlo
