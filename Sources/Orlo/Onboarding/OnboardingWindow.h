#pragma once

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Onboarding/DemoDriver.h"
#include "Orlo/UI/Chrome/GlassGraduation.h"
#include "Orlo/UI/Theme/ThemeStore.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;

namespace orlo {

class AgentSetupModel;
class AppEnvironment;
class GlassGraduationStore;
class OnboardingFlow;
class OnboardingLook;
class ThemeStore;

// What the welcome's pages write to, besides the environment.
struct OnboardingServices {
    QPointer<AppEnvironment> environment;
    QPointer<ThemeStore> themes;
    QPointer<GlassGraduationStore> glass;
    // The folder chooser, parented to the given window (empty: cancelled).
    std::function<QString(QWidget* parent)> chooseFolder;
};

// The full-screen welcome over the primary screen: a ground colour with a
// brass glow, the welcome page or one step on it, fading in (blurred only
// while it does) and cross-fading between pages. Return presses the page's
// primary button. Closing it is the run's end.
class OnboardingWindow : public QWidget {
    Q_OBJECT

public:
    OnboardingWindow(OnboardingFlow* flow, DemoDriver driver, OnboardingServices services, QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    // Called once when the window is dismissed.
    std::function<void()> onTeardown;
    // Hides the window after onTeardown.
    void dismissWindow();
    // Covers the primary screen and takes the keys.
    void bringForward();

    OnboardingLook* look() const { return m_look; }
    AgentSetupModel* agentSetup() const { return m_agentSetup; }
    QWidget* page() const { return m_page; }
    // The page's identity ("cold", "step-0" ...).
    QString pageIdentity() const;
    // Whether the fade-in and the cross-fades have ended.
    bool isSettled() const;
    // Ends the running animations at their end (tests, screenshots).
    void settle();

signals:
    // The window is about to close (by the user or the desktop).
    void willClose();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage();
    QWidget* buildPage();
    QWidget* coldOpen();
    void fadeIn();
    void placeCover();

    QPointer<OnboardingFlow> m_flow;
    DemoDriver m_driver;
    OnboardingServices m_services;
    OnboardingLook* m_look = nullptr;
    AgentSetupModel* m_agentSetup = nullptr;
    QWidget* m_page = nullptr;
    QLabel* m_leaving = nullptr;
    QWidget* m_cover = nullptr;
    double m_ground = 0;
    double m_content = 0;
    bool m_fadedIn = false;
    bool m_dismissed = false;
    // Since a modal dialog over the window closed.
    QElapsedTimer m_unblocked;
    QVariantAnimation* m_groundFade = nullptr;
    QVariantAnimation* m_contentFade = nullptr;
    QVariantAnimation* m_crossFade = nullptr;
};

} // namespace orlo
