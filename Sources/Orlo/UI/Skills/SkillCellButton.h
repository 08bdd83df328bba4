#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/SkillAudience.h"

#include <QAbstractButton>

namespace orlo {

// One cell of the audience grid: a filled circle in the agent's colour when
// the skill is on, an empty faint one when off, a struck circle in orange
// when something blocks it (not pressable), nothing when unavailable.
class SkillCellButton : public QAbstractButton {
    Q_OBJECT

public:
    SkillCellButton(SkillCellState state, AgentDescriptor agent, bool editable, QWidget* parent = nullptr);

    const SkillCellState& state() const { return m_state; }
    // The symbol drawn, empty for none.
    QString symbol() const;
    QSize sizeHint() const override { return {22, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SkillCellState m_state;
    AgentDescriptor m_agent;
};

} // namespace orlo
