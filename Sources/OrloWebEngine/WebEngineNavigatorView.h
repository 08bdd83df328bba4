#pragma once

#include "OrloShell/Browser/NavigatorController.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWebEngineView>

#include <functional>
#include <memory>

class QMessageBox;
class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;

namespace orlo {

class NavigatorWebPage;
class WebViewHost;

// A JavaScript dialog a page asks for, as the user sees it, and the answer.
struct NavigatorDialogRequest {
    enum class Kind { alert, confirm, prompt };
    Kind kind = Kind::alert;
    QString heading;     // "example.com says:"
    QString message;     // at most 500 characters and "…"
    QString defaultText; // prompt
};
struct NavigatorDialogAnswer {
    bool accepted = false;
    QString text;
};

// A browser panel's page on the web engine: one view on the profile of the
// panel's identity, and the one pop-up window its page may open. It reports
// loads, failures and crashes of the panel's page to the controller, asks it
// which navigations may go ahead, shows at most five dialogs per navigation,
// saves downloads under a safe name in the Downloads folder, and gives an
// emulated device's user agent to every request and script of its pages.
// The widget is made once and moved between hosts; its zoom factor is the
// page zoom times the host's scale (setScale), within 0.25 to 5.
class WebEngineNavigatorView : public QObject, public NavigatorWebView {
    Q_OBJECT

public:
    explicit WebEngineNavigatorView(QWebEngineProfile* profile, QObject* parent = nullptr);
    ~WebEngineNavigatorView() override;

    void bind(NavigatorController* controller) override;
    QWidget* widget() override;
    void load(const QUrl& url) override;
    void reload() override;
    void stop() override;
    void goBack() override;
    void goForward() override;
    std::optional<QUrl> url() const override;
    std::optional<QString> title() const override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void setPageZoom(double factor) override;
    void find(const QString& text, bool backward, std::function<void(bool found)> done) override;
    void clearSelection() override;
    void setUserAgent(const std::optional<QString>& userAgent) override;
    void setPaused(bool paused) override;
    void exitFullScreen() override;
    void dismissPopup() override;

    // A page of an outside site shown for itself (the break's feed): it
    // opens no windows, downloads nothing, and is refused the camera, the
    // microphone, the location, notifications and every other grant.
    void setContained(bool contained);
    bool isContained() const { return m_contained; }

    void setScale(double scale) override;
    double zoomFactor() const;
    static constexpr double minimumZoomFactor = 0.25;
    static constexpr double maximumZoomFactor = 5.0;

    QWebEngineView* view() const { return m_view; }
    QWebEnginePage* page() const;
    QWebEngineView* popupView() const;
    QWidget* popupWindow() const;

    // The message box a page's dialog shows in.
    static std::unique_ptr<QMessageBox> dialogBox(const NavigatorDialogRequest& request, QWidget* parent);
    // Shows a page's dialog; default: a message box over the view's window.
    std::function<NavigatorDialogAnswer(const NavigatorDialogRequest&)> presentDialog;
    // The folder downloads go to; default: the user's Downloads folder.
    std::function<QString()> downloadFolder;

signals:
    // A download was saved, or refused (empty path).
    void downloadStarted(const QString& path);

private:
    friend class NavigatorWebPage;
    void applyZoomFactor();
    // A load that received nothing for the time-out is stopped; one whose
    // document had not come whole failed.
    void loadTimedOut();
    void wirePage(NavigatorWebPage* page);
    void downloadRequested(QWebEngineDownloadRequest* download);
    NavigatorWebPage* openPopup();

    QPointer<NavigatorController> m_controller;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<QWebEngineView> m_view;
    QPointer<WebViewHost> m_host;
    QPointer<NavigatorWebPage> m_page;
    QPointer<QWidget> m_popupWindow;
    QPointer<QWebEngineView> m_popupView;
    std::unique_ptr<class DeviceAgentInterceptor> m_interceptor;
    std::optional<QString> m_userAgent;
    double m_pageZoom = 1;
    double m_scale = 1;
    bool m_paused = false;
    bool m_contained = false;
    QTimer m_loadWatch;
};

} // namespace orlo
