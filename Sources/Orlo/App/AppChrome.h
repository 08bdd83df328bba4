#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace orlo {

class AppEnvironment;
class AppTray;
class DevRestart;
class QuitController;
class TerminalFontSize;
class WorkspaceMenus;
class WorkspaceWindows;

// What the application puts around its windows: the menu bar of every
// workspace window with its chords, the terminal font size the text-size
// items change, a development build's rebuild, and the tray icon, which
// carries the notch's chip and live rows. Main thread; made before the first
// window opens.
class AppChrome : public QObject {
    Q_OBJECT

public:
    // surface: brings the last used window forward, or opens one;
    // replayOnboarding: shows the first-start welcome again.
    AppChrome(AppEnvironment& env, WorkspaceWindows& windows, QuitController& quit, std::function<void()> surface,
              std::function<void()> replayOnboarding = {}, QObject* parent = nullptr);
    ~AppChrome() override;

    WorkspaceMenus& menus() const { return *m_menus; }
    // The tray icon, once the first window is on screen: finding the
    // desktop's tray may wait on the session bus.
    void showTray();
    AppTray& tray() const { return *m_tray; }
    TerminalFontSize& terminalFont() const { return *m_terminalFont; }
    DevRestart* dev() const { return m_dev; }

private:
    TerminalFontSize* m_terminalFont = nullptr;
    DevRestart* m_dev = nullptr;
    std::unique_ptr<WorkspaceMenus> m_menus;
    std::unique_ptr<AppTray> m_tray;
};

} // namespace orlo
