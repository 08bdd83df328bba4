#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace orlo {

class OnboardingFlow;
class OnboardingLook;
class OnboardingStepLayout;
class SpaceEssentialsForm;
class WorkspaceController;

// The third step: the first space's name, icon, colour and account, written
// on "Next" (again into the same space when the user comes back).
class BerthStepCard : public QWidget {
    Q_OBJECT

public:
    BerthStepCard(OnboardingFlow* flow, WorkspaceController* workspace, std::function<void()> onIdentitiesChanged,
                  OnboardingLook* look, QWidget* parent = nullptr);

    SpaceEssentialsForm* form() const { return m_form; }
    OnboardingStepLayout* layoutView() const { return m_layout; }
    QLabel* errorLine() const { return m_error; }

private:
    SpaceEssentialsForm* m_form = nullptr;
    OnboardingStepLayout* m_layout = nullptr;
    QLabel* m_error = nullptr;
};

// The fourth step: "Choose Folder" adds the chosen folder to the space and
// the welcome goes on; a cancelled chooser goes on too, and a folder that
// cannot be a project (missing, or the root) stays on the step, saying why.
class ProjectStepCard : public QWidget {
    Q_OBJECT

public:
    // chooseFolder: the folder the user picked, or an empty text.
    ProjectStepCard(OnboardingFlow* flow, WorkspaceController* workspace, std::function<QString(QWidget*)> chooseFolder,
                    OnboardingLook* look, QWidget* parent = nullptr);

    OnboardingStepLayout* layoutView() const { return m_layout; }
    QStringList listedProjects() const;
    void presentPicker();
    // Why the last folder chosen was refused; empty when none was.
    QString refusal() const;

private:
    OnboardingFlow* m_flow;
    WorkspaceController* m_workspace;
    std::function<QString(QWidget*)> m_chooseFolder;
    OnboardingStepLayout* m_layout = nullptr;
    QWidget* m_summary = nullptr;
    QLabel* m_refusal = nullptr;
};

} // namespace orlo
