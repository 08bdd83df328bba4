#pragma once

#include "OrloCore/Browser/BrowserDrivePresentation.h"
#include "OrloCore/Browser/NavigatorDormant.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLineEdit;

namespace orlo {

class LauncherList;
class NavigatorController;
class NavigatorDeviceFrame;
class NavigatorErrorOverlay;
class NavigatorFindBar;
class NavigatorStartPage;
class NavigatorSurface;
class NavigatorToolbar;
class SuggestClient;

// What the panel's frame knows of a browser panel besides its controller,
// handed in again whenever it changes.
struct NavigatorPanelInputs {
    // The address and title persisted with the panel; the address stands in
    // for the controller's while that has none.
    std::optional<QUrl> url;
    std::optional<QString> title;
    QString projectName;
    // The listening ports of the last scan; none before the first.
    std::optional<PortGroups> ports;
    BrowserDrivePresentation presentation;
    QList<ClosedBrowserPage> recentlyClosed;
    QList<FavoritePage> favorites;
    bool operator==(const NavigatorPanelInputs&) const = default;
};

// What the panel asks of its frame.
struct NavigatorPanelActions {
    // Scan the listening ports again (the frame hands in fresh ports later).
    std::function<void()> onNeedsPortScan;
    // A recently closed page is being reopened from a row.
    std::function<void(const QString& url)> onReopenClosed;
    std::function<void(const QString& agentPanelId)> onArm;
    std::function<void()> onDisarm;
    // Opens an address in the desktop's web browser; default: http and https
    // go to the desktop's handler, anything else nowhere.
    std::function<void(const QUrl& url)> openInBrowser;
};

// The view of one browser panel: the toolbar with the address field and its
// suggestion list, a thin loading line, and the page area with the page (or
// an emulated device around it), the load-failure overlay and, while the
// panel has no address, the start page instead of the toolbar. The find bar
// floats at the top right. Everything shown comes from the controller and
// the inputs; everything done is a call on the controller or an action.
class NavigatorPanel : public QWidget {
    Q_OBJECT

public:
    NavigatorPanel(NavigatorController* controller, NavigatorPanelInputs inputs, NavigatorPanelActions actions,
                   std::unique_ptr<SuggestClient> suggestClient, QWidget* parent = nullptr);
    ~NavigatorPanel() override;

    void setInputs(NavigatorPanelInputs inputs);
    void setActions(NavigatorPanelActions actions) { m_actions = std::move(actions); }
    const NavigatorPanelInputs& inputs() const { return m_inputs; }
    NavigatorController* controller() const { return m_controller; }

    bool showsStartPage() const;
    // The rows of the address field's list and of the start page, now.
    QList<DormantRow> omniboxRows() const;
    QList<DormantRow> startRows() const;

    // View state.
    const QString& omniboxText() const { return m_omniboxText; }
    bool isEditingOmnibox() const { return m_editingOmnibox; }
    const QStringList& suggestions() const { return m_suggestions; }
    std::optional<int> highlighted() const { return m_highlighted; }
    const QString& startText() const { return m_startText; }
    std::optional<int> startHighlighted() const { return m_startHighlighted; }

    NavigatorToolbar* toolbar() const { return m_toolbar; }
    QWidget* hairline() const { return m_hairline; }
    NavigatorSurface* surface() const { return m_surface; }
    NavigatorDeviceFrame* deviceFrame() const { return m_deviceFrame; }
    NavigatorErrorOverlay* errorOverlay() const { return m_errorOverlay; }
    NavigatorStartPage* startPage() const { return m_startPage; }
    QWidget* dropdown() const;
    LauncherList* dropdownList() const { return m_dropdownList; }
    NavigatorFindBar* findBar() const;

    // The coordinate space the address field and its list share.
    static constexpr const char* panelSpace = "navigator-panel";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Layout and drawing.
    void render();
    void layoutPageArea();
    void placeOverlays();
    void liftOverlays();
    void placeOverlay(QWidget* overlay, const QRect& area);
    void bindKeys();
    void openInBrowser();
    void focusAddressField();

    // The address field and the start page (NavigatorPanelEntry.cpp).
    void omniboxEdited(const QString& text);
    void syncOmniboxFromController();
    void dismissDropdownKeepingText();
    void fetchSuggestions(const QString& text);
    void commit(std::optional<int> rowIndex);
    void startEdited(const QString& text);
    void startEscaped();
    void commitStart(std::optional<int> rowIndex);
    void loadInput(const NavigatorInput& input);
    void showRows();

    QPointer<NavigatorController> m_controller;
    NavigatorPanelInputs m_inputs;
    NavigatorPanelActions m_actions;
    std::unique_ptr<SuggestClient> m_suggestClient;

    NavigatorToolbar* m_toolbar = nullptr;
    QWidget* m_hairline = nullptr;
    QFrame* m_divider = nullptr;
    QWidget* m_pageArea = nullptr;
    NavigatorSurface* m_surface = nullptr;
    NavigatorDeviceFrame* m_deviceFrame = nullptr;
    NavigatorErrorOverlay* m_errorOverlay = nullptr;
    NavigatorStartPage* m_startPage = nullptr;
    QPointer<QFrame> m_dropdown;
    LauncherList* m_dropdownList = nullptr;
    QPointer<NavigatorFindBar> m_findBar;

    QString m_omniboxText;
    bool m_editingOmnibox = false;
    QStringList m_suggestions;
    std::optional<int> m_highlighted;
    quint64 m_suggestionRequestID = 0;
    QString m_startText;
    std::optional<int> m_startHighlighted;
    int m_answeredAddressFocus = 0;
    bool m_appeared = false;
};

} // namespace orlo
