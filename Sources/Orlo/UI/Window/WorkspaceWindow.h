#pragma once

#include "Orlo/UI/Chrome/GlassGraduation.h"
#include "Orlo/UI/Panes/PaneServices.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/WindowLaunchSpec.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

class QSplitter;
class QStackedWidget;
class QToolBar;
class QAction;

namespace orlo {

class DevChip;
class DictationIndicator;
class FullScreenTitlebarBlend;
class KeyMapOverlayView;
class NoticeBanner;
class PanelCarousel;
class WindowBacking;
class WindowSceneModel;
class WindowSheets;
class WorkspaceWindows;

// A workspace window: the sidebar column beside the detail column (the
// workspace's notices over the selected project's carousel or the home
// screen), a toolbar, the sky view, key map and break overlays over both, and
// the window's sheets and alerts. It owns its scene model; on screen it is in
// the registry, starts the environment the first time, and takes the theme.
class WorkspaceWindow : public QMainWindow, public ThemedWindow {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 560;
    static constexpr int sidebarMinimumWidth = 258;
    // The sidebar's width in a new window.
    static constexpr int sidebarDefaultWidth = 280;

    WorkspaceWindow(WorkspaceWindows& windows, const WindowLaunchSpec& spec, QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    WindowSceneModel* model() const { return m_model; }
    WindowSheets* sheets() const { return m_sheets; }

    // The parts tests and neighbours look at.
    QWidget* sidebarColumn() const { return m_sidebarColumn; }
    QWidget* detailColumn() const { return m_detailColumn; }
    NoticeBanner* banner() const { return m_banner; }
    PanelCarousel* carousel() const { return m_carousel; }
    QWidget* homePage() const { return m_home; }
    QToolBar* toolbar() const { return m_toolbar; }
    DictationIndicator* dictationIndicator() const { return m_dictationIndicator; }
    DevChip* devChip() const { return m_devChip; }
    FullScreenTitlebarBlend* titlebarBlend() const { return m_titlebarBlend; }
    KeyMapOverlayView* keyMap() const;
    QWidget* skyOverlay() const { return m_skyOverlay; }
    QWidget* breakOverlay() const { return m_breakOverlay; }
    DetailPages::Shown shownDetail() const { return m_shown; }

    // What the window hands the views inside it for the theme.
    const GlassTreatment& panelTreatment() const { return m_treatment; }
    const std::optional<PanelGlassChrome>& panelChrome() const { return m_chrome; }
    double terminalAlpha() const { return m_terminalAlpha; }
    void applyTheme(OrloTheme theme, GlassGraduation graduation) override;

    // The pane services of this window's carousel.
    PaneServices paneServices();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the detail column says while no home screen stands in it.
    static QString placeholderText(const std::optional<Project>& project, const QSet<QString>& hiding);
    void buildToolbar();
    void refresh();
    void refreshDetail();
    void refreshOverlays();
    void leaveRegistry();
    QWidget* panelWidget(const Panel& panel);

    WorkspaceWindows& m_windows;
    WindowSceneModel* m_model;
    WindowSheets* m_sheets = nullptr;
    WindowBacking* m_backing = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_sidebarColumn = nullptr;
    QWidget* m_detailColumn = nullptr;
    NoticeBanner* m_banner = nullptr;
    QStackedWidget* m_detail = nullptr;
    PanelCarousel* m_carousel = nullptr;
    QWidget* m_home = nullptr;
    QToolBar* m_toolbar = nullptr;
    QAction* m_settingsAction = nullptr;
    QAction* m_skyAction = nullptr;
    DictationIndicator* m_dictationIndicator = nullptr;
    DevChip* m_devChip = nullptr;
    FullScreenTitlebarBlend* m_titlebarBlend = nullptr;
    QPointer<KeyMapOverlayView> m_keyMap;
    QPointer<QWidget> m_skyOverlay;
    QPointer<QWidget> m_breakOverlay;
    // What had the keyboard when the break came: it gets it back when the
    // break goes with the keyboard in its feed.
    QPointer<QWidget> m_focusBeforeBreak;
    QHash<QString, QPointer<QWidget>> m_panelWidgets;
    DetailPages::Shown m_shown = DetailPages::Shown::home;
    std::optional<Project> m_carouselProject;
    GlassTreatment m_treatment = GlassTreatment::opaque();
    std::optional<PanelGlassChrome> m_chrome;
    double m_terminalAlpha = 1.0;
    int m_panelCount = 0;
    bool m_registered = false;
    bool m_announceReady = false;
};

} // namespace orlo
