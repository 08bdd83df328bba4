#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Git/BranchDiffStat.h"
#include "OrloCore/Review/SecondOpinionState.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace orlo {

class ReviewSpinner;

// The review header's one control for a second opinion: start it, watch it,
// walk what it found, or start it again.
class SecondOpinionControl : public QWidget {
    Q_OBJECT

public:
    explicit SecondOpinionControl(QWidget* parent = nullptr);

    // Redraws for the reviewer agent, whether the target has a worktree, the
    // run and the shown batch's size.
    void present(AgentID agentId, bool hasWorktree, const SecondOpinionState::RunState& run,
              const std::optional<BranchDiffStat>& batchSize);

    std::function<void()> onStart;
    std::function<void()> onOpenWalk;

    SecondOpinionState state() const { return m_state; }
    QPushButton* button() const { return m_button; }
    bool isOrange() const { return m_orange; }

private:
    void clicked();

    SecondOpinionState m_state;
    QPushButton* m_button;
    ReviewSpinner* m_spinner;
    bool m_orange = false;
};

} // namespace orlo
