#pragma once

#include "OrloCore/Agents/AgentID.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orlo {

class AgentInstallGuide;
class AgentSetupModel;
class OnboardingFlow;
class OnboardingLook;
class OnboardingStepLayout;

// The first step: each agent found on this computer with its path, a
// spinner while it is being looked for, or its install guide with "Check
// again". "Next" always goes on; "Set up later" ends the welcome.
class AgentSetupCard : public QWidget {
    Q_OBJECT

public:
    AgentSetupCard(OnboardingFlow* flow, AgentSetupModel* model, OnboardingLook* look, QWidget* parent = nullptr);

    bool isRechecking() const { return m_rechecking; }
    QLabel* callout() const { return m_callout; }
    AgentInstallGuide* installGuide(AgentID id) const;
    QLabel* pathLabel(AgentID id) const;
    OnboardingStepLayout* layoutView() const { return m_layout; }
    void recheckFromRow();

private:
    void rebuildRows();

    OnboardingFlow* m_flow;
    AgentSetupModel* m_model;
    OnboardingLook* m_look;
    OnboardingStepLayout* m_layout = nullptr;
    QLabel* m_callout = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QHash<AgentID, QWidget*> m_rowWidgets;
    bool m_rechecking = false;
};

} // namespace orlo
