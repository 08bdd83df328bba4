#pragma once

#include "OrloChromiumBridge.h"

#include <QHash>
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
    // The main frame stopped loading: a document of its own that came whole
    // (chromium's own reload of its error page, one that succeeded) ends the
    // failure told before.
    void mainFrameStoppedLoading();
    // The main frame's load: its document's request, what it received.
    void networkEvent(const QString& method, const QJsonObject& params);
    // The main frame committed the document of loaderId; unreachableURL is
    // the address the engine's error page stands for (empty for any other
    // page).
    void mainFrameNavigated(const QString& unreachableURL, const QString& loaderId);
    void report(int kind, const QString& url, const QString& text);

    // The bridge asked chromium for a navigation of the page. Until chromium
    // answers, a failed load it tells of may be one it had under way before
    // it took the request (its own reload of its error page, a load the page
    // or an earlier request started): superseded, it is held back. Answers
    // the request's number for navigationAnswered.
    quint64 navigationAsked();
    // Chromium answered the request, naming the load it started (none for a
    // reload or a step through the history, which it answers at once): that
    // load's failure is told, the others held back are dropped. An answer to
    // a request that a later one replaced changes nothing.
    void navigationAnswered(quint64 asked, const QString& loaderId);

    // Stops the page's load; false when the page cannot be driven.
    std::function<bool()> stopLoading;

private:
    void loadTimedOut();
    void loadFailed(const QString& loaderId, const QString& url, const QString& text);

    struct HeldFailure {
        QString url;
        QString text;
    };

    BridgeBrowser* m_browser;
    void* m_failureCtx = nullptr;
    orlo_cef_failure_fn m_onFailure = nullptr;
    QTimer m_loadWatch;
    QString m_documentRequest;
    QString m_documentURL;
    QString m_documentError;
    bool m_documentDone = false;
    // Its request finished: the document came whole.
    bool m_documentLoaded = false;
    // The main frame's last committed document, and whether it is the
    // engine's error page.
    QString m_committedLoader;
    bool m_committedErrorPage = false;
    // A failure was told, and no load of the page's own finished since.
    bool m_failureTold = false;
    quint64 m_navigationsAsked = 0;
    bool m_awaitingAnswer = false;
    // The failed loads told of while an answer is awaited, by their loader.
    QHash<QString, HeldFailure> m_held;
};

} // namespace orlo
