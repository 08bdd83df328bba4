#pragma once

#include "Orlo/UI/Agents/ForkPresentation.h"
#include "OrloCore/Models/Space.h"

#include <QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace orlo {

// The sheet in which the user confirms or declines a fork an agent asked for:
// the project, the brief the new session starts from, and whether it shares
// the project's checkout or gets a new worktree (with its branch). It answers
// exactly once: confirmed with the values as they stand, or declined when it
// goes away unanswered (Not now, Escape, or its presenter taking it away).
class ForkSheet : public QDialog {
    Q_OBJECT

public:
    struct Request {
        QString parentTitle;
        QList<Space> spaces;
        QString projectId;
        QString brief;
        ForkPlacement placement = ForkPlacement::checkout;
    };
    using Confirm = std::function<void(const QString& projectId, const QString& brief, ForkPlacement placement,
                                       const QString& branch)>;
    // Reads a folder's facts; called off the main thread.
    using ReadFacts = std::function<ForkPresentation::GitFacts(const QString& path)>;

    ForkSheet(Request request, Confirm onConfirm, std::function<void()> onDecline, ReadFacts readFacts = {},
              QWidget* parent = nullptr);
    ~ForkSheet() override;

    // The git commands of the folder (WorktreeManager).
    static ForkPresentation::GitFacts readGitFacts(const QString& path);

    std::optional<Project> project() const;
    // The facts loaded for the selected project; none while they load.
    std::optional<ForkPresentation::GitFacts> facts() const;
    QStringList existingBranches() const;
    bool canConfirm() const;
    bool isResolved() const { return m_resolved; }

    void selectProject(const QString& projectId);
    void setPlacement(ForkPlacement placement);
    ForkPlacement placement() const { return m_placement; }

    QComboBox* projectPicker() const { return m_projects; }
    QPlainTextEdit* briefField() const { return m_brief; }
    QPushButton* worktreeSegment() const { return m_worktree; }
    QPushButton* shareSegment() const { return m_share; }
    QLineEdit* branchField() const { return m_branch; }
    QLabel* checkingLine() const { return m_checking; }
    QLabel* noticeLine() const { return m_notice; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* notNowButton() const { return m_notNow; }

    void done(int result) override;

private:
    void loadFacts();
    void placementChanged();
    void refresh();
    void declineOnce();

    Request m_request;
    Confirm m_onConfirm;
    std::function<void()> m_onDecline;
    ReadFacts m_readFacts;
    ForkPlacement m_placement;
    std::optional<ForkPresentation::GitFacts> m_gitFacts;
    quint64 m_factsGeneration = 0;
    bool m_resolved = false;

    QComboBox* m_projects = nullptr;
    QPlainTextEdit* m_brief = nullptr;
    QPushButton* m_worktree = nullptr;
    QPushButton* m_share = nullptr;
    QWidget* m_branchRow = nullptr;
    QLineEdit* m_branch = nullptr;
    QLabel* m_checking = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_notNow = nullptr;
};

} // namespace orlo
