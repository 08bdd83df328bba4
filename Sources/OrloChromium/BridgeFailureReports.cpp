#include "BridgeFailureReports.h"

#include "BridgeBrowser.h"

#include "OrloCore/Browser/NavigatorFailure.h"

#include <optional>

namespace orlo {

BridgeFailureReports::BridgeFailureReports(BridgeBrowser* browser)
    : m_browser(browser)
{
    m_loadWatch.setSingleShot(true);
    m_loadWatch.setInterval(NavigatorLoadTimeout::milliseconds());
    connect(&m_loadWatch, &QTimer::timeout, this, &BridgeFailureReports::loadTimedOut);
}

void BridgeFailureReports::setHandler(void* ctx, orlo_cef_failure_fn onFailure)
{
    m_failureCtx = ctx;
    m_onFailure = onFailure;
}

void BridgeFailureReports::loadStarted()
{
    m_loadWatch.start();
}

void BridgeFailureReports::loadStopped()
{
    m_loadWatch.stop();
}

void BridgeFailureReports::mainFrameStoppedLoading()
{
    loadStopped();
    // Chromium reloads its error page by itself: once the server answers,
    // the page is there and the failure over, without the user's Retry.
    // A load stopped before its document came (the time-out's) is no such
    // load.
    if (!m_failureTold || m_committedErrorPage || m_committedLoader.isEmpty() || m_committedLoader != m_documentRequest
        || !m_documentLoaded)
        return;
    m_failureTold = false;
    if (m_onFailure)
        m_onFailure(m_failureCtx, ORLO_CEF_FAILURE_CLEARED, m_browser->url().toUtf8().constData(), "");
}

void BridgeFailureReports::networkEvent(const QString& method, const QJsonObject& params)
{
    const QString requestId = params.value(QStringLiteral("requestId")).toString();
    if (method == QLatin1String("Network.requestWillBeSent")) {
        if (params.value(QStringLiteral("type")).toString() == QLatin1String("Document")
            && params.value(QStringLiteral("frameId")).toString() == m_browser->targetId()) {
            m_documentRequest = requestId;
            m_documentURL = params.value(QStringLiteral("request")).toObject().value(QStringLiteral("url")).toString();
            m_documentError.clear();
            m_documentDone = false;
            m_documentLoaded = false;
        }
    } else if (method == QLatin1String("Network.loadingFinished")) {
        if (requestId == m_documentRequest) {
            m_documentDone = true;
            m_documentLoaded = true;
        }
    } else if (method == QLatin1String("Network.loadingFailed")) {
        if (requestId == m_documentRequest && !m_documentDone) {
            m_documentDone = true;
            // A load replaced by another, or turned into a download, is no
            // failure.
            const QString error = params.value(QStringLiteral("errorText")).toString();
            if (!params.value(QStringLiteral("canceled")).toBool() && error != QLatin1String("net::ERR_ABORTED")) {
                m_documentError = error;
                // A document's request is its loader's.
                loadFailed(requestId, m_documentURL, error);
            }
        }
    }
    // Whatever the page receives keeps its load alive.
    if (m_loadWatch.isActive())
        m_loadWatch.start();
}

void BridgeFailureReports::mainFrameNavigated(const QString& unreachableURL, const QString& loaderId)
{
    m_committedLoader = loaderId;
    m_committedErrorPage = !unreachableURL.isEmpty();
    // Its request's failure was told already; one that was not is told now.
    if (!unreachableURL.isEmpty() && m_documentError.isEmpty())
        loadFailed(loaderId, unreachableURL, QStringLiteral("net::ERR_FAILED"));
}

void BridgeFailureReports::loadFailed(const QString& loaderId, const QString& url, const QString& text)
{
    if (m_awaitingAnswer) {
        if (!m_held.contains(loaderId))
            m_held.insert(loaderId, {url, text});
        return;
    }
    report(ORLO_CEF_FAILURE_LOAD, url, text);
}

quint64 BridgeFailureReports::navigationAsked()
{
    m_awaitingAnswer = true;
    return ++m_navigationsAsked;
}

void BridgeFailureReports::navigationAnswered(quint64 asked, const QString& loaderId)
{
    if (asked != m_navigationsAsked)
        return;
    m_awaitingAnswer = false;
    const std::optional<HeldFailure> failure = loaderId.isEmpty() || !m_held.contains(loaderId)
        ? std::nullopt : std::optional(m_held.value(loaderId));
    m_held.clear();
    if (failure)
        report(ORLO_CEF_FAILURE_LOAD, failure->url, failure->text);
}

void BridgeFailureReports::loadTimedOut()
{
    if (!stopLoading || !stopLoading())
        return;
    // A document that came whole shows what it has; one that stalled failed.
    if (!m_documentRequest.isEmpty() && !m_documentDone) {
        m_documentDone = true;
        report(ORLO_CEF_FAILURE_TIMEOUT, m_documentURL.isEmpty() ? m_browser->url() : m_documentURL,
               QStringLiteral("net::ERR_TIMED_OUT"));
    }
}

void BridgeFailureReports::report(int kind, const QString& url, const QString& text)
{
    const QString& token = m_browser->token();
    if (!m_onFailure || (!token.isEmpty() && url.contains(token)))
        return;
    m_failureTold = true;
    const QByteArray address = url.toUtf8();
    const QByteArray message = text.toUtf8();
    m_onFailure(m_failureCtx, kind, address.constData(), message.constData());
}

} // namespace orlo
