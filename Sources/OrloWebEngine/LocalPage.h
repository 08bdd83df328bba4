#pragma once

#include <QByteArray>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

#include <functional>
#include <optional>

namespace orlo {

// A web page that shows generated HTML. The HTML is served through the
// application's own scheme (no size limit), at an address that mirrors its
// base (see PageAddress), from a profile that keeps nothing on disk and lets
// pages reach no network address and no file. Pages open no windows; every
// link the user activates, also one asked to open in a new window, goes to
// onLinkActivated, which decides whether the page follows it.
class LocalPage : public QWebEnginePage {
    Q_OBJECT

public:
    // Registers the scheme; must run before the engine's first profile. It
    // runs by itself when the application object is created, or as this
    // library loads when the application object exists already, early
    // enough for every page.
    static void registerScheme();

    explicit LocalPage(QObject* parent = nullptr);
    ~LocalPage() override;

    // This page's host under the scheme, unique in the process.
    const QString& host() const { return m_host; }
    // The address of the page last shown.
    const QUrl& address() const { return m_address; }
    // Loads the HTML as the page at the base's address.
    void show(const QString& html, const std::optional<QUrl>& baseUrl);
    const QByteArray& content() const { return m_content; }
    const std::optional<QUrl>& baseUrl() const { return m_baseUrl; }
    // From the show of a page until its load has finished.
    bool isLoading() const { return m_loading; }

    // The clicked address as the page resolved it; true lets the page follow
    // it. Unset: nothing is followed.
    std::function<bool(const QUrl& clicked)> onLinkActivated;

signals:
    // The page last shown has loaded, once, or failed to. The engine also
    // starts and stops a load for a link the page hands on, and for a page a
    // newer show replaced, and it may report those late, while the newer page
    // loads: they are not reported. A load of the page that such a link
    // cancels is made again.
    void shown(bool ok);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    void loadContent();
    bool isOwnLoad(const QUrl& url) const;
    void loadingChanged(const QWebEngineLoadingInfo& load);
    void checkShown();
    void finish(bool ok);

    QString m_host;
    QUrl m_address;
    quint64 m_loads = 0;
    int m_reloads = 0;
    QTimer m_check;
    QByteArray m_content;
    std::optional<QUrl> m_baseUrl;
    bool m_loading = false;
    // Goes before the engine's page: as that goes, the engine answers the
    // questions still open with nothing, and those answers must not load
    // the page again.
    QObject m_alive;
};

} // namespace orlo
