/*
 * Builds the welcome's space and project steps on the shared step layout and hands the user's
 * input to BerthStep and ProjectStep, which write it to the flow and the workspace. In both cards
 * the write comes before the flow advances. Input that cannot be used keeps the user on the step:
 * the space step disables its button, and the project step shows why a folder was refused.
 */
#include "BerthStepCard.h"

#include "Orlo/Onboarding/LiquidMetalButton.h"
#include "Orlo/Onboarding/OnboardingCommits.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingLook.h"
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Workspace/ProjectFolderCheck.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace orlo {

BerthStepCard::BerthStepCard(OnboardingFlow* flow, WorkspaceController* workspace,
                             std::function<void()> onIdentitiesChanged, OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
{
    auto* control = new QWidget(this);
    auto* column = new QVBoxLayout(control);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_form = new SpaceEssentialsForm(workspace, false, control);
    // The draft is seeded before the button is made, because the button's first enabled state is
    // worked out from it. draftChanged is connected only later and would not report this first
    // value.
    m_form->setDraft(BerthStep::seed(*flow, *workspace));
    m_form->onIdentitiesChanged = std::move(onIdentitiesChanged);
    column->addWidget(m_form);
    m_error = new QLabel(control);
    m_error->setStyleSheet(QStringLiteral("color: #d93025;"));
    m_error->hide();
    column->addWidget(m_error);

    QPointer<OnboardingFlow> weakFlow = flow;
    QPointer<WorkspaceController> weakWorkspace = workspace;
    // The draft is tested again at the click, so committing does not depend on the button's
    // enabled state being up to date. If the flow or the workspace has gone, the click does
    // nothing.
    OnboardingStepAction next{QStringLiteral("Next"), BerthStep::canCommit(m_form->draft()), [this, weakFlow, weakWorkspace] {
                                  if (!weakFlow || !weakWorkspace || !BerthStep::canCommit(m_form->draft()))
                                      return;
                                  BerthStep::commit(m_form->draft(), *weakFlow, *weakWorkspace);
                                  weakFlow->advance();
                              }};
    m_layout = new OnboardingStepLayout(int(OnboardingStep::berth), control, nullptr, next, std::nullopt, [weakFlow] {
        if (weakFlow)
            weakFlow->back();
    }, look, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_layout);

    // Connected after m_layout exists, as the handler reaches through it to the button.
    connect(m_form, &SpaceEssentialsForm::draftChanged, this,
            [this] { m_layout->primaryButton()->setEnabled(BerthStep::canCommit(m_form->draft())); });
    connect(m_form, &SpaceEssentialsForm::errorMessageChanged, this, [this] {
        m_error->setText(m_form->errorMessage().value_or(QString()));
        m_error->setVisible(m_form->errorMessage().has_value());
    });
}

ProjectStepCard::ProjectStepCard(OnboardingFlow* flow, WorkspaceController* workspace,
                                 std::function<QString(QWidget*)> chooseFolder, OnboardingLook* look, QWidget* parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_workspace(workspace)
    , m_chooseFolder(std::move(chooseFolder))
{
    m_summary = new QWidget(this);
    auto* lines = new QVBoxLayout(m_summary);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    // The names are read once, here. A project added later is not listed until the card is built
    // again.
    for (const QString& name : ProjectStep::existing(*flow, *workspace)) {
        QLabel* line = onboardingLabel(name, 13, QFont::Normal, OnboardingInk::body, look, m_summary);
        line->setObjectName(QStringLiteral("projectName"));
        lines->addWidget(line);
    }
    m_refusal = new QLabel(m_summary);
    m_refusal->setObjectName(QStringLiteral("projectRefusal"));
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    m_refusal->setStyleSheet(QStringLiteral("color: #d93025;"));
    m_refusal->hide();
    lines->addWidget(m_refusal);
    // With no projects the summary is hidden, and the refusal line inside it too. presentPicker
    // therefore has to show both when it refuses a folder.
    m_summary->setVisible(!ProjectStep::existing(*flow, *workspace).isEmpty());
    QPointer<OnboardingFlow> weakFlow = flow;
    OnboardingStepAction choose{QStringLiteral("Choose Folder"), true, [this] { presentPicker(); }};
    m_layout = new OnboardingStepLayout(int(OnboardingStep::project), m_summary, nullptr, choose, std::nullopt, [weakFlow] {
        if (weakFlow)
            weakFlow->back();
    }, look, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_layout);
}

QStringList ProjectStepCard::listedProjects() const
{
    QStringList names;
    // The refusal line is a label in the same parent, so the object name is what keeps its text
    // out of the project names.
    for (const QLabel* line : m_summary->findChildren<QLabel*>(QStringLiteral("projectName")))
        names.append(line->text());
    return names;
}

QString ProjectStepCard::refusal() const
{
    // isVisibleTo asks whether the line would show if this card were shown, so the answer is right
    // even before the window is on screen.
    return m_refusal->isVisibleTo(this) ? m_refusal->text() : QString();
}

// A folder added, or the chooser cancelled: the welcome goes on to the theme.
void ProjectStepCard::presentPicker()
{
    // The chooser may run for as long as the user likes, and the card, flow or workspace can be
    // deleted meanwhile. The guarded copies live on the stack, so they can be tested afterwards
    // without touching a member.
    QPointer<OnboardingFlow> flow = m_flow;
    QPointer<WorkspaceController> workspace = m_workspace;
    QPointer<ProjectStepCard> self(this);
    // Without a chooser function the result is empty, which counts as a cancelled choice and moves
    // the welcome on.
    const QString folder = m_chooseFolder ? m_chooseFolder(window()) : QString();
    if (!flow || !self)
        return;
    if (!folder.isEmpty()) {
        // Checked before anything is added, so a refused folder leaves the workspace unchanged and
        // the user can choose again.
        if (const std::optional<QString> refused = ProjectFolderCheck::refusal(folder)) {
            m_refusal->setText(*refused);
            m_refusal->show();
            m_summary->show();
            return;
        }
        if (workspace)
            ProjectStep::add(folder, *flow, *workspace);
    }
    flow->advance();
}

} // namespace orlo
