#pragma once

#include "OrloShell/Browser/NavigatorController.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace orlo::test {

// A web page without an engine: it records what the controller asks of it
// and reports loads when the test says so. `navigate` plays a whole load.
class ScriptedWebView : public NavigatorWebView {
public:
    NavigatorController* controller = nullptr;
    QStringList calls;
    std::optional<QUrl> address;
    std::optional<QString> pageTitle;
    bool back = false;
    bool forward = false;
    double pageZoom = 1;
    std::optional<QString> userAgent;
    bool paused = false;
    // The finds asked for, answered by the test.
    struct Find {
        QString text;
        bool backward = false;
        std::function<void(bool)> done;
    };
    QList<Find> finds;
    // Loads finish at once with a title derived from the address.
    bool loadsAtOnce = false;

    // The widget that stands for the page, when a test gives one.
    QPointer<QWidget> view;

    void bind(NavigatorController* c) override { controller = c; }
    QWidget* widget() override { return view; }
    void load(const QUrl& url) override
    {
        calls << "load " + url.toString();
        if (loadsAtOnce)
            navigate(url, "Page at " + url.host());
    }
    void reload() override { calls << "reload"; }
    void stop() override { calls << "stop"; }
    void goBack() override { calls << "back"; }
    void goForward() override { calls << "forward"; }
    std::optional<QUrl> url() const override { return address; }
    std::optional<QString> title() const override { return pageTitle; }
    bool canGoBack() const override { return back; }
    bool canGoForward() const override { return forward; }
    void setPageZoom(double factor) override { pageZoom = factor; }
    void find(const QString& text, bool backward, std::function<void(bool)> done) override
    {
        finds.append({text, backward, std::move(done)});
    }
    void clearSelection() override { calls << "clear selection"; }
    void setUserAgent(const std::optional<QString>& agent) override { userAgent = agent; }
    void setPaused(bool p) override { paused = p; }
    void exitFullScreen() override { calls << "exit full screen"; }
    void dismissPopup() override { calls << "dismiss popup"; }

    // A whole load of the panel's page: started, committed, finished.
    void navigate(const QUrl& url, const std::optional<QString>& title)
    {
        controller->pageNavigationStarted();
        address = url;
        pageTitle = title;
        controller->pageNavigationFinished();
    }
};

// A controller on a scripted page; the page stays reachable through `page`.
inline std::shared_ptr<NavigatorController> scriptedNavigator(const QString& identityId, const std::optional<QUrl>& url,
                                                              ScriptedWebView** page = nullptr, bool loadsAtOnce = true)
{
    auto view = std::make_unique<ScriptedWebView>();
    view->loadsAtOnce = loadsAtOnce;
    ScriptedWebView* raw = view.get();
    if (page)
        *page = raw;
    return std::make_shared<NavigatorController>(std::move(view), identityId, url);
}

} // namespace orlo::test
