/*
 * Draws a single audience cell as a button whose state and agent are fixed at construction; a
 * changed state needs a new button. The constructor derives enabled state and cursor from the
 * state, and paintEvent() picks symbol and colour from it.
 */
#include "Orlo/UI/Skills/SkillCellButton.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Skills/SkillColours.h"

#include <QPainter>

namespace orlo {

SkillCellButton::SkillCellButton(SkillCellState state, AgentDescriptor agent, bool editable, QWidget* parent)
    : QAbstractButton(parent)
    , m_state(std::move(state))
    , m_agent(std::move(agent))
{
    // Reads m_state, since the state parameter has been moved from by now.
    const bool switchable = m_state.kind == SkillCellState::Kind::on || m_state.kind == SkillCellState::Kind::off;
    setEnabled(switchable && editable);
    // Must follow setEnabled(), whose result it reads.
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
}

QString SkillCellButton::symbol() const
{
    switch (m_state.kind) {
    case SkillCellState::Kind::blocked: return QStringLiteral("slash.circle");
    case SkillCellState::Kind::on: return QStringLiteral("circle.inset.filled");
    case SkillCellState::Kind::off: return QStringLiteral("circle");
    case SkillCellState::Kind::unavailable: break;
    }
    return {};
}

void SkillCellButton::paintEvent(QPaintEvent*)
{
    const QString name = symbol();
    if (name.isEmpty())
        return;
    QColor colour;
    switch (m_state.kind) {
    case SkillCellState::Kind::blocked: colour = ChromeColours::orange(); break;
    case SkillCellState::Kind::on: colour = SkillColours::agent(m_agent, palette()); break;
    // Only off gets here: unavailable has no symbol and returned above.
    default: colour = ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.6 * 0.5); break;
    }
    if (!isEnabled() && m_state.kind != SkillCellState::Kind::blocked)
        colour = ChromeColours::withAlpha(colour, colour.alphaF() * 0.55);
    QPainter painter(this);
    // The centre is taken in floating point, as QRect::center() would round it: at 22 by 18 it is
    // (11, 9), so the box starts at (4.5, 2.5).
    const QRectF box(QRectF(rect()).center() - QPointF(6.5, 6.5), QSizeF(13, 13));
    if (isDown())
        painter.setOpacity(0.6);
    SymbolImage::paint(painter, name, box, colour);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        // Two pixels wider on each side, the ring is 17 by 17 and still fits the hinted height of
        // 18.
        painter.drawEllipse(box.adjusted(-2, -2, 2, 2));
    }
}

} // namespace orlo
