#pragma once

#include "OrloChromiumBridge.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace orlo {

class BridgeBrowser;

// Why an engine page shows nothing of its own, told to the application: its
// main frame's document failed to load, or received nothing for the load
// time-out before it came whole (the load is stopped then); and what the page
// itself finds (its process ended again, its jar cannot be opened). Main
// thread only.
class BridgeFailureReports : public QObject {
    Q_OBJECT

public:
    explicit BridgeFailureReports(BridgeBrowser* browser);

    void setHandler(void* ctx, orlo_cef_failure_fn onFailure);
    // The main frame started loading: the time-out runs.
    void loadStarted();
    // It stopped loading, its process ended, or the page is gone.
    void loadStopped();
    // The main frame's load: its document's request, what it received.
    void networkEvent(const QString& method, const QJsonObject& params);
    // The main frame committed; unreachableURL is the address the engine's
    // error page stands for (empty for any other page).
    void mainFrameNavigated(const QString& unreachableURL);
    void report(int kind, const QString& url, const QString& text);

    // Stops the page's load; false when the page cannot be driven.
    std::function<bool()> stopLoading;

private:
    void loadTimedOut();

    BridgeBrowser* m_browser;
    void* m_failureCtx = nullptr;
    orlo_cef_failure_fn m_onFailure = nullptr;
    QTimer m_loadWatch;
    QString m_documentRequest;
    QString m_documentURL;
    QString m_documentError;
    bool m_documentDone = false;
};

} // namespace orlo
