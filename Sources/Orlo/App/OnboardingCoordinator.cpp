/*
 * Runs the welcome from its start rule to its cleanup. present builds the driver, the flow and the
 * window in that order, since the window is made from the other two. Closing the window finishes
 * the flow, whose callback leads to tearDown, where the run is recorded and its objects released.
 * The three steps set in the constructor are public and can be replaced before a run ends.
 */
#include "OnboardingCoordinator.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloShell/Controller/WorkspaceController.h"

#include <QSettings>

namespace orlo {

OnboardingCoordinator::OnboardingCoordinator(AppEnvironment& environment, WorkspaceWindows& windows,
                                             std::function<QString(QWidget*)> chooseFolder, QObject* parent)
    : QObject(parent)
    , m_environment(&environment)
    , m_windows(&windows)
    , m_chooseFolder(std::move(chooseFolder))
{
    // The steps are public functions that can be copied out, so they hold a guarded pointer and do
    // nothing once the coordinator is gone.
    QPointer<OnboardingCoordinator> self = this;
    markCompleted = [self] {
        if (self && self->m_environment)
            OnboardingState(*self->m_environment->settings()).markCompleted();
    };
    driverTeardown = [self] {
        if (self && self->m_driver)
            self->m_driver->tearDown();
    };
    dismissWindow = [self] {
        if (self && self->m_window)
            self->m_window->dismissWindow();
    };
}

OnboardingCoordinator::~OnboardingCoordinator()
{
    // The window is given no parent here, so it is deleted by hand, while the driver it was made
    // from still exists. Deleting null is harmless.
    delete m_window;
}

void OnboardingCoordinator::installStartStep()
{
    if (!m_environment)
        return;
    QPointer<OnboardingCoordinator> self = this;
    m_environment->onboardingAtStart = [self] {
        if (self)
            self->presentIfNeeded();
    };
}

void OnboardingCoordinator::presentIfNeeded()
{
    if (!m_environment)
        return;
    // A workspace file that is there but could not be read is no first
    // start: the window says so, and nothing set up now would be saved.
    const std::optional<WorkspaceLoadNotice>& notice = m_environment->workspace()->loadNotice();
    if (notice && notice->kind == WorkspaceLoadNotice::Kind::unreadable)
        return;
    const bool hasSpaces = !m_environment->workspace()->workspace().spaces.isEmpty();
    if (OnboardingState(*m_environment->settings()).shouldPresentAtStart(hasSpaces))
        present(false);
}

void OnboardingCoordinator::present(bool)
{
    if (!m_environment)
        return;
    // One run at a time: a second call must not replace the driver and flow under an open window.
    if (m_window) {
        m_window->bringForward();
        return;
    }
    m_driver = std::make_unique<DemoDriver>(DemoDriver::bound(m_environment->inbox(), m_environment->notch()));
    QPointer<OnboardingCoordinator> self = this;
    auto* flow = new OnboardingFlow(m_environment->workspace()->activeSpaceId(), [self] {
        if (self)
            self->tearDown();
    }, this);
    m_flow = flow;
    OnboardingServices services;
    services.environment = m_environment;
    if (m_windows) {
        services.themes = m_windows->themeStore();
        services.glass = m_windows->glassStore();
    }
    services.chooseFolder = m_chooseFolder;
    auto* window = new OnboardingWindow(flow, *m_driver, std::move(services));
    QPointer<OnboardingFlow> weakFlow = flow;
    // Both endings go through the flow instead of calling tearDown directly. The flow is held
    // weakly because it may be deleted before the window.
    window->onTeardown = [weakFlow] {
        if (weakFlow)
            weakFlow->finish();
    };
    connect(window, &OnboardingWindow::willClose, this, [weakFlow] {
        if (weakFlow)
            weakFlow->finish();
    });
    m_window = window;
    window->bringForward();
}

void OnboardingCoordinator::tearDown()
{
    if (driverTeardown)
        driverTeardown();
    if (markCompleted)
        markCompleted();
    // Disconnected before the window is dismissed, so that its closing does not finish the flow
    // again from inside this call.
    if (m_window)
        disconnect(m_window, &OnboardingWindow::willClose, this, nullptr);
    if (dismissWindow)
        dismissWindow();
    // This can run inside a callback of the window or the flow, so both are deleted later, from
    // the event loop.
    if (m_window)
        m_window->deleteLater();
    if (m_flow)
        m_flow->deleteLater();
    // Cleared at once, as the objects live on until the event loop deletes them: isPresenting
    // turns false now and present can start a new run.
    m_window = nullptr;
    m_flow = nullptr;
    m_driver.reset();
}

} // namespace orlo
