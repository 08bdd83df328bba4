#pragma once

#include "Orlo/UI/NewPanel/WorktreeOffer.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace orlo {

// Asks, before an agent starts, whether it gets a worktree of its own: for a
// worktree the user asked to name, or because another agent already works in
// the checkout. It only collects the answer: onWorktree gets the branch as
// typed, onShareFolder the choice of the shared folder; closing it any other
// way calls neither.
class WorktreeSheet : public QDialog {
    Q_OBJECT

public:
    WorktreeSheet(const QString& projectName, WorktreeOffer::SheetPurpose purpose, bool isGitRepo,
                  const QString& branch, std::function<void(const QString&)> onWorktree,
                  std::function<void()> onShareFolder, QWidget* parent = nullptr);

    // A git folder and a branch that is not blank.
    bool canProceed() const;

    QLineEdit* branchField() const { return m_branch; }
    QPushButton* worktreeButton() const { return m_worktree; }
    // "Cancel" or "Share the folder anyway", by purpose.
    QPushButton* otherButton() const { return m_other; }

private:
    bool m_isGitRepo;
    QLineEdit* m_branch = nullptr;
    QPushButton* m_worktree = nullptr;
    QPushButton* m_other = nullptr;
};

} // namespace orlo
