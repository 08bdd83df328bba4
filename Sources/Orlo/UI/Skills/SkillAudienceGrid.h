#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/SkillAudience.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QList>
#include <QWidget>

namespace orlo {

// The audience grid of a skill: one row per scope, one column per agent, in
// each cell whether the skill reaches that agent there. One widget paints it
// all; a press on a switchable cell asks to switch it, and so do Space and
// Return on the cell that the arrow keys moved the focus to.
class SkillAudienceGrid : public QWidget {
    Q_OBJECT

public:
    struct Row {
        SkillScopeKind kind;
        QString label;
        QList<SkillCellState> cells; // one per agent
        bool operator==(const Row&) const = default;
    };

    static constexpr qreal labelWidth = 150, cellWidth = 56, headerHeight = 19, rowHeight = 27;

    explicit SkillAudienceGrid(QWidget* parent = nullptr);

    // editable: the skill's cells can be switched (a library or repository skill).
    void setRows(const QList<AgentDescriptor>& agents, const QList<Row>& rows, bool editable);
    const QList<Row>& rows() const { return m_rows; }
    // The symbol a cell draws ("circle.inset.filled", "circle", "slash.circle"; empty for none).
    static QString symbol(const SkillCellState& state);
    bool isSwitchable(int row, int agent) const;
    QRectF cellRect(int row, int agent) const;
    // The cell with the keyboard focus.
    std::pair<int, int> focusedCell() const { return m_focus; }
    void setFocusedCell(std::pair<int, int> cell);
    QSize sizeHint() const override;

signals:
    void toggleRequested(const SkillScope& scope, const AgentDescriptor& agent, bool currentlyOn);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::pair<int, int> cellAt(const QPointF& point) const;
    void requestToggle(int row, int agent);

    QList<AgentDescriptor> m_agents;
    QList<Row> m_rows;
    bool m_editable = false;
    std::pair<int, int> m_pressed{-1, -1};
    std::pair<int, int> m_focus{0, 0};
};

} // namespace orlo
