#pragma once

#include "Orlo/Onboarding/DemoDriver.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace orlo {

class AppEnvironment;
class OnboardingFlow;
class WorkspaceWindows;

// The one first-start welcome of the application: opens its window at start
// when the workspace has no space and the welcome was never completed, and
// again from Help ▸ Replay Onboarding…; ends each run once, recording it as
// completed and giving the inbox and notch back their live rows and counts.
class OnboardingCoordinator : public QObject {
    Q_OBJECT

public:
    OnboardingCoordinator(AppEnvironment& environment, WorkspaceWindows& windows,
                          std::function<QString(QWidget*)> chooseFolder, QObject* parent = nullptr);
    ~OnboardingCoordinator() override;

    // Installs the start-up step on the environment.
    void installStartStep();
    // The start-up rule; presents when it holds.
    void presentIfNeeded();
    // Opens the window on the welcome page, or brings the open one forward.
    // A replay opens it the same way.
    void present(bool replay = false);
    // Ends the run (through the flow's end).
    void tearDown();

    OnboardingFlow* flow() const { return m_flow; }
    OnboardingWindow* window() const { return m_window; }
    bool isPresenting() const { return m_window; }

    // Replaceable steps of the end of a run.
    std::function<void()> driverTeardown;
    std::function<void()> markCompleted;
    std::function<void()> dismissWindow;

private:
    QPointer<AppEnvironment> m_environment;
    QPointer<WorkspaceWindows> m_windows;
    std::function<QString(QWidget*)> m_chooseFolder;
    QPointer<OnboardingFlow> m_flow;
    QPointer<OnboardingWindow> m_window;
    std::unique_ptr<DemoDriver> m_driver;
};

} // namespace orlo
