/*
 * Holds the state a browser panel shows (address, title, loading, failure, find, zoom, device) and
 * turns the panel's commands into calls on a page engine. Page loads, history and searches go to
 * the web view until an alternate engine is installed, and to that engine's callbacks afterwards.
 * Reports come back the other way, through the page methods for the web view and the
 * alternateBrowser ones for the engine, and both write the same fields. Fields are written before
 * the signals go out, so a slot reads the new state.
 */
#include "OrloShell/Browser/NavigatorController.h"

#include "OrloCore/Browser/NavigatorRoute.h"
#include "OrloCore/Browser/NavigatorURL.h"

namespace orlo {

NavigatorController::NavigatorController(std::unique_ptr<NavigatorWebView> webView, QString identityId,
                                         std::optional<QUrl> initialURL, QObject* parent)
    : QObject(parent), m_webView(std::move(webView)), m_identityId(std::move(identityId)), m_url(initialURL)
{
    // Bound before the first load, so that the load's reports already have a receiver.
    m_webView->bind(this);
    if (initialURL)
        m_webView->load(*initialURL);
}

NavigatorController::~NavigatorController()
{
    // The page goes first: its late reports must not reach a half-gone
    // controller.
    m_webView.reset();
}

void NavigatorController::setDebugChannelPageURL(std::optional<QString> url)
{
    m_debugChannelPageURL = std::move(url);
    emit changed();
}

// Stores the address before signalling, and emits urlChanged() only when it differs. No address
// stands for a blank page. Callers emit changed() themselves, after their other fields are set.
void NavigatorController::publishURL(const std::optional<QUrl>& url)
{
    const bool moved = m_url != url;
    m_url = url;
    if (moved)
        emit urlChanged();
}

// ---------------------------------------------------------------- commands

void NavigatorController::load(const QUrl& url)
{
    m_failure.reset();
    // A blank page is published as no address, but the engine below is still given the URL as it
    // came.
    publishURL(NavigatorURL::isBlank(url) ? std::nullopt : std::optional(url));
    emit changed();
    if (m_engine)
        m_engine->load(url);
    else
        m_webView->load(url);
}

void NavigatorController::goBack()
{
    if (m_engine)
        m_engine->goBack();
    else
        m_webView->goBack();
}

void NavigatorController::goForward()
{
    if (m_engine)
        m_engine->goForward();
    else
        m_webView->goForward();
}

void NavigatorController::reload()
{
    m_failure.reset();
    emit changed();
    if (m_engine) {
        m_engine->reload();
        return;
    }
    // A first load that failed before anything was committed leaves nothing
    // to reload: load the published address again.
    if (!m_webView->url()) {
        // With no published address either, there is nothing to load and the call ends here.
        if (m_url)
            m_webView->load(*m_url);
        return;
    }
    m_webView->reload();
}

void NavigatorController::retry()
{
    // The failed address wins over the published one, as they can differ: with a published and a
    // failure naming b, b is loaded. It has to be picked before the failure is cleared on the next
    // line.
    const std::optional<QUrl> target = m_failure && m_failure->url() ? m_failure->url() : m_url;
    m_failure.reset();
    emit changed();
    if (m_engine) {
        if (target)
            m_engine->load(*target);
        else
            m_engine->reload();
        return;
    }
    if (target)
        m_webView->load(*target);
    else
        m_webView->reload();
}

bool NavigatorController::zoomPage(int steps) { return applyZoom(NavigatorZoom::step(m_zoom, steps)); }

bool NavigatorController::resetZoom() { return applyZoom(NavigatorZoom::standard); }

// Returns false, with no signal, when the factor is already in force, as when a step leaves it
// unchanged. The web view is given the factor even while an alternate engine is installed; the
// engine gets it only if it supplied setZoom.
bool NavigatorController::applyZoom(double factor)
{
    if (factor == m_zoom)
        return false;
    m_zoom = factor;
    m_webView->setPageZoom(factor);
    if (m_engine && m_engine->setZoom)
        m_engine->setZoom(factor);
    emit zoomChanged(factor);
    emit changed();
    return true;
}

// A call while the bar is open still emits changed(), but findBarShowingChanged only marks a real
// opening.
void NavigatorController::showFindBar()
{
    const bool opened = !m_findBarShowing;
    m_findBarShowing = true;
    if (opened)
        emit findBarShowingChanged(true);
    emit changed();
}

void NavigatorController::closeFindBar()
{
    const bool closed = m_findBarShowing;
    m_findBarShowing = false;
    m_findNotFound = false;
    // Outdates a search still running, whose late answer could otherwise set the not-found mark
    // again after closing. The search text is kept.
    ++m_findGeneration;
    m_webView->clearSelection();
    if (closed)
        emit findBarShowingChanged(false);
    emit findNotFoundChanged();
    emit changed();
}

// Only stores the text; findNext() does the searching. A search still running for the old text is
// dropped when it answers, because the texts no longer match.
void NavigatorController::setFindText(const QString& text)
{
    if (text == m_findText)
        return;
    m_findText = text;
    emit changed();
}

void NavigatorController::findNext(bool forward)
{
    // Counted before the empty-text check, so clearing the text and searching also outdates an
    // earlier search. The number separates searches for the same text: if two searches for "abc"
    // take 4 and 5, the answer to 4 is dropped even though the text still matches.
    const quint64 generation = ++m_findGeneration;
    if (m_findText.isEmpty()) {
        m_findNotFound = false;
        emit findNotFoundChanged();
        emit changed();
        return;
    }
    // The answer may come after the controller is gone, so the callback holds a guarded pointer
    // instead of this.
    QPointer<NavigatorController> self(this);
    const QString searched = m_findText;
    auto done = [self, searched, generation](bool found) {
        // A result for text that has changed since, or for a search that a
        // later one replaced, is dropped.
        if (!self || self->m_findText != searched || self->m_findGeneration != generation)
            return;
        self->m_findNotFound = !found;
        emit self->findNotFoundChanged();
        emit self->changed();
    };
    // The direction is negated because both finders take true for a backward search.
    if (m_engine && m_engine->find)
        m_engine->find(searched, !forward, std::move(done));
    else
        m_webView->find(searched, !forward, std::move(done));
}

void NavigatorController::requestAddressFocus()
{
    ++m_addressFocusRequest;
    emit addressFocusRequested();
    emit changed();
}

// A new device starts unrotated, and the page tint is dropped only when device mode ends. The user
// agent is set before the reload, which would otherwise still send the old one.
void NavigatorController::setDevice(const std::optional<NavigatorDevice>& device)
{
    m_device = device;
    m_isDeviceRotated = false;
    if (!device)
        m_pageTint.reset();
    m_webView->setUserAgent(device ? std::optional(device->userAgent) : std::nullopt);
    emit deviceChanged();
    emit changed();
    // The page reloads so that it sees the new user agent.
    if (m_engine) {
        // Sent before the reload, so the page loads under the new emulation; with no device this
        // switches emulation off.
        emulate();
        m_engine->reload();
    } else {
        m_webView->reload();
    }
}

// No reload here: the user agent is the same either way round, so only the emulation is sent
// again.
void NavigatorController::rotateDevice()
{
    if (!m_device)
        return;
    m_isDeviceRotated = !m_isDeviceRotated;
    emit deviceChanged();
    emit changed();
    emulate();
}

void NavigatorController::setDeviceFitScale(double scale)
{
    if (scale == m_deviceFitScale)
        return;
    // Kept even without a device, so that one chosen later is emulated at the current scale.
    m_deviceFitScale = scale;
    if (m_device)
        emulate();
}

// Sends the whole emulation state each time, built from device, rotation and fit scale, so callers
// only update their field first. Does nothing without an alternate engine that supplied
// setDeviceEmulation.
void NavigatorController::emulate()
{
    if (!m_engine || !m_engine->setDeviceEmulation)
        return;
    m_engine->setDeviceEmulation(m_device ? std::optional(NavigatorDeviceEmulation(*m_device, m_isDeviceRotated, m_deviceFitScale))
                                          : std::nullopt);
}

void NavigatorController::setPageTint(const std::optional<NavigatorPageTint>& tint)
{
    if (tint == m_pageTint)
        return;
    m_pageTint = tint;
    emit changed();
}

void NavigatorController::pauseMedia() { m_webView->setPaused(true); }

void NavigatorController::resumeMedia() { m_webView->setPaused(false); }

void NavigatorController::exitFullscreen() { m_webView->exitFullScreen(); }

void NavigatorController::showDeveloperTools()
{
    if (m_engine && m_engine->showDevTools)
        m_engine->showDevTools();
}

void NavigatorController::dismissPopup() { m_webView->dismissPopup(); }

// ---------------------------------------------------------------- alternate engine

void NavigatorController::installAlternateBrowser(QWidget* view, NavigatorEngineCommands commands)
{
    // Stops the web view's own loading before commands switch to the engine. The view object
    // stays, and still receives zoom, user agent and media calls.
    m_webView->stop();
    m_alternateBrowserView = view;
    m_engine = std::move(commands);
    emit changed();
}

// An absent argument leaves its field as it was. A title arriving with a blank address is
// discarded, while one arriving alone is taken as is. onNavigated needs the address and isLoading
// false in the same report: an address first and a lone false later do not trigger it.
void NavigatorController::updateAlternateBrowserState(const std::optional<QUrl>& url, const std::optional<QString>& title,
                                                      std::optional<bool> canGoBack, std::optional<bool> canGoForward,
                                                      std::optional<bool> isLoading)
{
    bool blank = false;
    if (url) {
        blank = NavigatorURL::isBlank(url);
        publishURL(blank ? std::nullopt : url);
        if (title)
            m_title = blank ? std::nullopt : title;
    } else if (title) {
        m_title = title;
    }
    if (canGoBack)
        m_canGoBack = *canGoBack;
    if (canGoForward)
        m_canGoForward = *canGoForward;
    if (isLoading)
        m_isLoading = *isLoading;
    if (url || title || canGoBack || canGoForward || isLoading)
        emit changed();
    // A failed load's address is no page the panel showed.
    if (isLoading == false && url && !blank && onNavigated && !m_failure)
        onNavigated(*url, m_title);
}

void NavigatorController::reportAlternateBrowserFailure(const QString& message)
{
    m_isLoading = false;
    m_failure = NavigatorFailure::loadFailed(m_url, message);
    emit changed();
}

void NavigatorController::reportAlternateBrowserLoadError(const NavigatorLoadError& error)
{
    m_isLoading = false;
    // A cancelled load only ends the loading state; a failure already shown stays.
    if (!NavigatorFailure::isCancellation(error))
        m_failure = NavigatorFailure::from(error, m_url);
    emit changed();
}

// Shows the failure at once, whereas pageProcessEnded() first tries a reload.
void NavigatorController::alternateBrowserProcessEnded()
{
    m_isLoading = false;
    m_failure = NavigatorFailure::loadFailed(m_url, QStringLiteral("This page's process crashed."));
    emit changed();
}

void NavigatorController::alternateBrowserLoaded()
{
    if (!m_failure)
        return;
    m_failure.reset();
    emit changed();
}

void NavigatorController::installAlternateDeveloperTools(QWidget* view)
{
    m_alternateDeveloperToolsView = view;
    emit changed();
}

// Only forgets the view; it is not deleted here.
void NavigatorController::hideAlternateDeveloperTools()
{
    m_alternateDeveloperToolsView = nullptr;
    emit changed();
}

// ---------------------------------------------------------------- the page's reports

void NavigatorController::pageNavigationStarted()
{
    m_isLoading = true;
    m_failure.reset();
    emit changed();
}

void NavigatorController::pageNavigationFinished()
{
    m_isLoading = false;
    // A finished load allows pageProcessEnded() one automatic reload again.
    m_hasReloadedAfterCrash = false;
    const std::optional<QUrl> address = m_webView->url();
    if (NavigatorURL::isBlank(address)) {
        m_title.reset();
        publishURL(std::nullopt);
    } else {
        m_title = m_webView->title();
        publishURL(address);
    }
    m_canGoBack = m_webView->canGoBack();
    m_canGoForward = m_webView->canGoForward();
    emit changed();
    // Runs after publishURL(), so a blank page, which has no address, is not passed on.
    if (m_url && onNavigated)
        onNavigated(*m_url, m_webView->title());
}

void NavigatorController::pageNavigationFailed(const NavigatorLoadError& error)
{
    m_isLoading = false;
    if (!NavigatorFailure::isCancellation(error))
        m_failure = NavigatorFailure::from(error, m_webView->url());
    emit changed();
}

// The first crash reloads silently; a second one before any load finishes shows the failure.
// Crash, reload, crash ends in the failure, while crash, reload, finish, crash reloads once more.
// Without the flag, a page that crashes while loading would be reloaded endlessly.
void NavigatorController::pageProcessEnded()
{
    if (!m_hasReloadedAfterCrash) {
        m_hasReloadedAfterCrash = true;
        m_webView->reload();
        return;
    }
    m_failure = NavigatorFailure::loadFailed(m_webView->url(), QStringLiteral("This page's process crashed."));
    emit changed();
}

void NavigatorController::pageLoadTimedOut(const std::optional<QUrl>& url)
{
    m_isLoading = false;
    // Falls back to the published address when the report names none.
    m_failure = NavigatorFailure::loadFailed(url ? url : m_url, QStringLiteral("The request timed out."));
    emit changed();
}

// Leaves m_isLoading alone, since a download's failure does not say that the page stopped loading.
void NavigatorController::pageDownloadFailed(const NavigatorLoadError& error)
{
    m_failure = NavigatorFailure::from(error, m_webView->url());
    emit changed();
}

// True lets the page go to the address. An address meant for the system is refused here even when
// it is opened externally, so the panel stays where it is. A mail link without a click, or from a
// subframe, is refused and opens nothing.
bool NavigatorController::allowsNavigation(const QUrl& url, bool userClicked, bool isMainFrame)
{
    if (url.isEmpty())
        return false;
    const NavigatorDestination destination = NavigatorRoute::destination(url);
    switch (destination.kind) {
    case NavigatorDestination::Kind::navigator:
        // Without a pin, every address of this kind is allowed; with one, the pin decides.
        return !pin || pin->admits(url);
    case NavigatorDestination::Kind::system:
        // Only mail links leave for the desktop: a file or another program's
        // scheme handed to the desktop could run or download something.
        if (userClicked && isMainFrame && url.scheme().compare(QStringLiteral("mailto"), Qt::CaseInsensitive) == 0
            && openExternally)
            openExternally(url);
        return false;
    case NavigatorDestination::Kind::ignore:
        return false;
    }
    return false;
}

} // namespace orlo
