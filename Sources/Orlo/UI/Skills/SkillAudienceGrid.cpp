/*
 * Paints a table of scopes by agents in one widget and turns clicks and keys into toggle requests.
 * setRows() supplies the data; cellRect() and cellAt() convert between cells and pixels from the
 * same constants, so painting and hit testing must change together. Mouse and keyboard both end in
 * requestToggle(), which emits a signal and leaves m_rows alone: a cell looks different only after
 * the owner calls setRows() again. m_focus and m_pressed hold (row, agent) pairs, with -1 standing
 * for no pressed cell.
 */
#include "Orlo/UI/Skills/SkillAudienceGrid.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Skills/SkillColours.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace orlo {

SkillAudienceGrid::SkillAudienceGrid(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SkillAudienceGrid::setRows(const QList<AgentDescriptor>& agents, const QList<Row>& rows, bool editable)
{
    m_agents = agents;
    m_rows = rows;
    m_editable = editable;
    // A press begun on the old rows is dropped, so its release cannot switch whichever cell now
    // lies there.
    m_pressed = {-1, -1};
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs. Focus on row 5 moves
    // to row 2 when 3 rows remain; with no rows it is 0, although no such cell exists, so users of
    // m_focus must check for an empty grid.
    m_focus = {std::clamp(m_focus.first, 0, std::max(0, int(rows.size()) - 1)),
               std::clamp(m_focus.second, 0, std::max(0, int(agents.size()) - 1))};
    updateGeometry();
    setMinimumHeight(sizeHint().height());
    update();
}

QSize SkillAudienceGrid::sizeHint() const
{
    // 3 agents and 4 rows give 150 + 3 × 56 = 318 by 19 + 4 × 27 = 127.
    return {int(labelWidth + cellWidth * m_agents.size()), int(headerHeight + rowHeight * m_rows.size())};
}

QString SkillAudienceGrid::symbol(const SkillCellState& state)
{
    switch (state.kind) {
    case SkillCellState::Kind::blocked: return QStringLiteral("slash.circle");
    case SkillCellState::Kind::on: return QStringLiteral("circle.inset.filled");
    case SkillCellState::Kind::off: return QStringLiteral("circle");
    case SkillCellState::Kind::unavailable: break;
    }
    return {};
}

bool SkillAudienceGrid::isSwitchable(int row, int agent) const
{
    // The column is checked against the row's own cells, so a row with too few is simply not
    // switchable there. The {-1, -1} of cellAt() fails here too, which lets the mouse handlers
    // pass it on unchecked.
    if (!m_editable || row < 0 || row >= m_rows.size() || agent < 0 || agent >= m_rows.at(row).cells.size())
        return false;
    const SkillCellState::Kind kind = m_rows.at(row).cells.at(agent).kind;
    return kind == SkillCellState::Kind::on || kind == SkillCellState::Kind::off;
}

QRectF SkillAudienceGrid::cellRect(int row, int agent) const
{
    // The first pixel of each row belongs to its divider, hence the + 1 and - 1: cell (1, 1)
    // starts at x = 206, y = 47 and is 56 by 26.
    return {labelWidth + agent * cellWidth, headerHeight + row * rowHeight + 1, cellWidth, rowHeight - 1};
}

std::pair<int, int> SkillAudienceGrid::cellAt(const QPointF& point) const
{
    // This has to come before the division, since int() truncates towards zero: x = 140 would give
    // int(-10 / 56.0) = 0 and count the label as the first column.
    if (point.y() < headerHeight || point.x() < labelWidth)
        return {-1, -1};
    // The point (210, 50) gives row int(31 / 27.0) = 1 and agent int(60 / 56.0) = 1.
    const int row = int((point.y() - headerHeight) / rowHeight), agent = int((point.x() - labelWidth) / cellWidth);
    if (row >= m_rows.size() || agent >= m_agents.size())
        return {-1, -1};
    return {row, agent};
}

void SkillAudienceGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    const QColor primary = ChromeColours::primary(pal), secondary = ChromeColours::secondary(pal);
    QFont header = font();
    header.setPointSizeF(9);
    header.setWeight(QFont::Medium);
    painter.setFont(header);
    painter.setPen(secondary);
    painter.drawText(QRectF(0, 0, labelWidth, headerHeight - 5), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SCOPE"));
    for (int a = 0; a < m_agents.size(); ++a) {
        const QRectF column(labelWidth + a * cellWidth, 0, cellWidth, headerHeight - 5);
        SymbolImage::paint(painter, m_agents.at(a).symbolName, QRectF(column.center() - QPointF(5, 5), QSizeF(10, 10)),
                           SkillColours::agent(m_agents.at(a), pal));
    }
    QFont labelFont = font();
    labelFont.setPointSizeF(11);
    const QFontMetricsF metrics(labelFont);
    const QColor divider = ChromeColours::withAlpha(primary, 0.12), labelColour = ChromeColours::withAlpha(primary, 0.8);
    const QColor offColour = ChromeColours::withAlpha(secondary, 0.6 * 0.5);
    const QRect dirty = event->rect();
    for (int r = 0; r < m_rows.size(); ++r) {
        const qreal top = headerHeight + r * rowHeight;
        // Rows wholly outside the area to repaint are skipped, so a small update does not redraw
        // the whole table.
        if (top > dirty.bottom() || top + rowHeight < dirty.top())
            continue;
        painter.fillRect(QRectF(0, top, width(), 1), divider);
        const Row& row = m_rows.at(r);
        painter.setFont(labelFont);
        painter.setPen(labelColour);
        painter.drawText(QRectF(0, top + 1, labelWidth - 4, rowHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(row.label, Qt::ElideMiddle, labelWidth - 4));
        // Bounded by both lists, so a row with fewer cells than agents leaves its last columns
        // blank.
        for (int a = 0; a < m_agents.size() && a < row.cells.size(); ++a) {
            const SkillCellState& state = row.cells.at(a);
            const QString name = symbol(state);
            if (name.isEmpty())
                continue;
            QColor colour = state.kind == SkillCellState::Kind::blocked ? ChromeColours::orange()
                : state.kind == SkillCellState::Kind::on              ? SkillColours::agent(m_agents.at(a), pal)
                                                                      : offColour;
            // In a read-only grid the on and off symbols fade, while blocked ones keep their full
            // colour as a warning.
            if (!m_editable && state.kind != SkillCellState::Kind::blocked)
                colour = ChromeColours::withAlpha(colour, colour.alphaF() * 0.55);
            painter.setOpacity(m_pressed == std::pair{r, a} ? 0.6 : 1.0);
            const QRectF cell = cellRect(r, a);
            SymbolImage::paint(painter, name, QRectF(cell.center() - QPointF(6.5, 6.5), QSizeF(13, 13)), colour);
            // Restored at once, or the dividers and labels of later rows and the focus ring would
            // be drawn faded as well.
            painter.setOpacity(1.0);
        }
    }
    // m_focus is {0, 0} even in an empty grid, so both lists are checked before a ring is drawn.
    if (hasFocus() && !m_rows.isEmpty() && !m_agents.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        const QRectF cell = cellRect(m_focus.first, m_focus.second);
        painter.drawRoundedRect(QRectF(cell.center() - QPointF(10, 10), QSizeF(20, 20)), 5, 5);
    }
}

void SkillAudienceGrid::setFocusedCell(std::pair<int, int> cell)
{
    m_focus = {std::clamp(cell.first, 0, std::max(0, int(m_rows.size()) - 1)),
               std::clamp(cell.second, 0, std::max(0, int(m_agents.size()) - 1))};
    update();
}

void SkillAudienceGrid::requestToggle(int row, int agent)
{
    if (!isSwitchable(row, agent))
        return;
    const Row& line = m_rows.at(row);
    // Sends the state the cell has now, not the one wanted; the receiver works out the change.
    emit toggleRequested(SkillScope{line.kind, m_agents.at(agent).id}, m_agents.at(agent), line.cells.at(agent).isOn());
}

void SkillAudienceGrid::keyPressEvent(QKeyEvent* event)
{
    // row and agent are copies; m_focus changes only after the switch, so the keys that toggle
    // leave it where it is.
    auto [row, agent] = m_focus;
    switch (event->key()) {
    case Qt::Key_Up: row = std::max(0, row - 1); break;
    case Qt::Key_Down: row = std::min(int(m_rows.size()) - 1, row + 1); break;
    case Qt::Key_Left: agent = std::max(0, agent - 1); break;
    case Qt::Key_Right: agent = std::min(int(m_agents.size()) - 1, agent + 1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: requestToggle(row, agent); return;
    default: QWidget::keyPressEvent(event); return;
    }
    // With no rows, Key_Down computes min(-1, 1) = -1; the max brings it back to 0.
    m_focus = {std::max(0, row), std::max(0, agent)};
    update();
}

void SkillAudienceGrid::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void SkillAudienceGrid::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void SkillAudienceGrid::mousePressEvent(QMouseEvent* event)
{
    const auto [row, agent] = cellAt(event->position());
    // Only a switchable cell is remembered, so a press elsewhere neither fades a symbol nor leads
    // to a toggle.
    m_pressed = isSwitchable(row, agent) ? std::pair{row, agent} : std::pair{-1, -1};
    update();
    QWidget::mousePressEvent(event);
}

void SkillAudienceGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is copied and cleared before requestToggle() emits, because a slot may call
    // setRows() or read this grid's state while the signal runs.
    const std::pair<int, int> pressed = m_pressed;
    m_pressed = {-1, -1};
    update();
    // Releasing over another cell cancels the click. m_focus is set before the request, so a slot
    // that reads focusedCell() gets the clicked cell.
    if (pressed.first >= 0 && cellAt(event->position()) == pressed) {
        m_focus = pressed;
        requestToggle(pressed.first, pressed.second);
    }
    QWidget::mouseReleaseEvent(event);
}

void SkillAudienceGrid::mouseMoveEvent(QMouseEvent* event)
{
    const auto [row, agent] = cellAt(event->position());
    setCursor(isSwitchable(row, agent) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

bool SkillAudienceGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF point = help->pos();
        // The row comes from y alone, so the tip also shows over the label column, where cellAt()
        // returns {-1, -1} and no agent name is added.
        const int row = point.y() >= headerHeight ? int((point.y() - headerHeight) / rowHeight) : -1;
        if (row >= 0 && row < m_rows.size()) {
            // Rows of the same label are told apart by their folder.
            const Row& line = m_rows.at(row);
            QString tip = line.kind.isProject() ? line.kind.value : line.label;
            const auto [cellRow, agent] = cellAt(point);
            if (cellRow == row && agent >= 0)
                tip += QStringLiteral(" · ") + m_agents.at(agent).displayName;
            QToolTip::showText(help->globalPos(), tip, this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace orlo
