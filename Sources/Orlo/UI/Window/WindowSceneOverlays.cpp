// The scene model's side of the sky view and the break.

#include "Orlo/UI/Window/WindowSceneModel.h"

#include "OrloCore/Overlays/BreakField.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Environment/SkyField.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"

#include <QTimer>

namespace orlo {

// Rebuilt on each call, with nothing cached, so every caller sees the panels as they are now.
// Without an environment the list is empty, and stepping or locating then works over no panels.
QList<SkySpaceBlock> WindowSceneModel::skyBlocks() const
{
    const AppEnvironment* environment = env();
    if (!environment)
        return {};
    return SkyField::build(environment->workspace()->workspace().spaces, environment->skyFacts());
}

// Opening already counts as one step forward from the active panel of the selected project, or
// from no start when there is none. The selection is set before the flag, so a listener that sees
// the view showing also finds its selection.
void WindowSceneModel::openSkyView()
{
    // Without a sky view to show, the window would only lose its toolbar.
    if (m_skyViewShowing || breakCovering() || !m_windows.services().makeSkyOverlay)
        return;
    std::optional<QString> start;
    if (const std::optional<Project> project = selectedProject(); project)
        start = project->activePanelId;
    setSkySelectedPanelId(SkySelection::step(start, SkyField::order(skyBlocks()), 1));
    setSkyViewShowing(true);
    // The windows share this one pointer, and the window that opened its sky view last holds it.
    m_windows.skyWindow = this;
}

void WindowSceneModel::skyCycle(bool forward)
{
    if (!m_skyViewShowing)
        return;
    // The order is worked out again at each step, so panels that came or went while the view is
    // open are taken into account.
    setSkySelectedPanelId(SkySelection::step(m_skySelectedPanelId, SkyField::order(skyBlocks()), forward ? 1 : -1));
}

void WindowSceneModel::closeSkyView()
{
    setSkyViewShowing(false);
    setSkySelectedPanelId(std::nullopt);
    // Another window may have taken the pointer since; clearing it without the check would drop
    // that window's record.
    if (m_windows.skyWindow == this)
        m_windows.skyWindow = nullptr;
}

void WindowSceneModel::skyCommit()
{
    if (!m_skyViewShowing)
        return;
    // Only a panel still live is shown; one that stopped meanwhile only
    // closes the view.
    const std::optional<QString> panelId = m_skySelectedPanelId;
    // Read and located before closeSkyView, which clears the selection.
    const std::optional<SkyLocation> located = panelId ? SkyField::locate(*panelId, skyBlocks()) : std::nullopt;
    closeSkyView();
    if (located)
        showPanel(*panelId, located->projectId);
}

// ---------------------------------------------------------------- break

namespace {

// The feed is found by the provider's address. No lookup service and no feed both come back as
// nullopt, so callers handle a single case.
std::optional<BreakFeed> feedFor(const WorkspaceWindows& windows, const BreakProvider& provider)
{
    const auto& lookup = windows.services().existingBreakFeed;
    return lookup ? lookup(provider.url) : std::nullopt;
}

// The hooks of feeds and services may be unset; an empty std::function would throw when called.
void call(const std::function<void()>& f)
{
    if (f)
        f();
}

} // namespace

void WindowSceneModel::openBreak()
{
    // Without a break view to show, the window would only be covered.
    if (m_breakShowing || !m_windows.services().makeBreakOverlay)
        return;
    // openSkyView refuses while the break covers the window, and this closes a view that is
    // already open, so the two do not show together.
    closeSkyView();
    setBreakState(BreakState::scrolling());
    setBreakMode(BreakMode::full);
    setBreakShowing(true);
    m_windows.breakPresence.mode = BreakMode::full;
    const std::optional<BreakFeed> feed = feedFor(m_windows, m_breakProvider);
    if (feed)
        call(feed->resumeMedia);
    // Loads the address recordBreakPosition kept under this provider's id. A provider that
    // restores its own place is left alone, and one without a record stays where its feed is.
    if (!m_breakProvider.restoresPositionItself && feed && feed->load) {
        if (const auto url = m_breakResumeURLs.constFind(m_breakProvider.id); url != m_breakResumeURLs.constEnd())
            feed->load(*url);
    }
    m_windows.breakPresence.scene = this;
}

void WindowSceneModel::recordBreakPosition()
{
    const std::optional<BreakFeed> feed = feedFor(m_windows, m_breakProvider);
    const std::optional<QUrl> url = feed && feed->currentUrl ? feed->currentUrl() : std::nullopt;
    // The provider's own start address counts as no position. Such a result, or no address at all,
    // also removes an older record, so the next opening does not jump back to a stale page.
    if (m_breakProvider.restoresPositionItself || !url || url->isEmpty() || *url == m_breakProvider.url) {
        m_breakResumeURLs.remove(m_breakProvider.id);
        return;
    }
    m_breakResumeURLs.insert(m_breakProvider.id, *url);
}

void WindowSceneModel::renderBreakMini()
{
    const WindowServices& services = m_windows.services();
    if (services.hasBreakMini && services.hasBreakMini() && services.renderBreakMini)
        services.renderBreakMini(m_breakState);
}

void WindowSceneModel::closeBreak()
{
    // Closing takes both forms of the break down, full and mini, and resets mode and state, so the
    // next opening starts full and without cards.
    recordBreakPosition();
    const std::optional<BreakFeed> feed = feedFor(m_windows, m_breakProvider);
    if (feed)
        call(feed->exitFullScreen);
    call(m_windows.services().dismissBreakMini);
    if (feed)
        call(feed->pauseMedia);
    setBreakShowing(false);
    setBreakMode(BreakMode::full);
    setBreakState(BreakState::scrolling());
    m_windows.breakPresence.mode = BreakMode::full;
    m_windows.breakPresence.scene = nullptr;
}

void WindowSceneModel::shrinkBreak()
{
    if (!m_breakShowing || m_breakMode != BreakMode::full)
        return;
    const std::optional<BreakFeed> feed = feedFor(m_windows, m_breakProvider);
    // Without a feed the break stays full.
    if (!feed)
        return;
    call(feed->exitFullScreen);
    setBreakMode(BreakMode::mini);
    m_windows.breakPresence.mode = BreakMode::mini;
    QPointer<WindowSceneModel> self(this);
    // Waits for the next turn of the event loop, when the break may have been closed or grown
    // again, so the state is checked anew. A mini window that exists is brought to the front
    // instead of presenting a second one.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_breakShowing || self->m_breakMode != BreakMode::mini)
            return;
        const WindowServices& services = self->m_windows.services();
        if (services.hasBreakMini && services.hasBreakMini())
            call(services.frontBreakMini);
        else if (services.presentBreakMini)
            services.presentBreakMini(self);
    });
}

// The reverse of shrinkBreak: the mode changes now and the mini window goes on the next turn. If
// the break shrinks again before that, the check leaves the mini window alone.
void WindowSceneModel::growBreak()
{
    if (!m_breakShowing || m_breakMode != BreakMode::mini)
        return;
    setBreakMode(BreakMode::full);
    m_windows.breakPresence.mode = BreakMode::full;
    QPointer<WindowSceneModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_breakShowing && self->m_breakMode == BreakMode::full)
            call(self->m_windows.services().dismissBreakMini);
    });
}

void WindowSceneModel::switchBreakProvider(const BreakProvider& provider)
{
    if (!m_breakShowing || provider == m_breakProvider)
        return;
    // Must come before setBreakProvider, since the position is read from and stored under the
    // current provider.
    recordBreakPosition();
    if (const std::optional<BreakFeed> old = feedFor(m_windows, m_breakProvider)) {
        call(old->exitFullScreen);
        call(old->pauseMedia);
    }
    setBreakProvider(provider);
    const std::optional<BreakFeed> feed = feedFor(m_windows, provider);
    if (feed)
        call(feed->resumeMedia);
    if (!provider.restoresPositionItself && feed && feed->load) {
        if (const auto url = m_breakResumeURLs.constFind(provider.id); url != m_breakResumeURLs.constEnd())
            feed->load(*url);
    }
}

void WindowSceneModel::breakAnnounced(const QList<InboxRow>& rows)
{
    if (!m_breakShowing || rows.isEmpty())
        return;
    if (const std::optional<BreakFeed> feed = feedFor(m_windows, m_breakProvider))
        call(feed->exitFullScreen);
    // The new cards are worked out from the rows together with the cards already up, so the state
    // is replaced as a whole.
    setBreakState(BreakState{BreakField::cards(rows, m_breakState.cards)});
    renderBreakMini();
}

void WindowSceneModel::dismissBreakCard(const QString& id)
{
    if (!m_breakShowing)
        return;
    setBreakState(BreakState{BreakField::cardsDismissing(id, m_breakState.cards)});
    renderBreakMini();
}

void WindowSceneModel::breakEscape()
{
    if (!m_breakShowing)
        return;
    // Escape works in two stages: with cards up it only clears them, and the next one closes the
    // break.
    if (m_breakState.cards.isEmpty()) {
        closeBreak();
        return;
    }
    setBreakState(BreakState::scrolling());
    renderBreakMini();
}

void WindowSceneModel::breakCommit()
{
    if (!m_breakShowing)
        return;
    // Read before closeBreak, which resets the state and its cards. With no target the break stays
    // open.
    const std::optional<QString> target = BreakField::jumpTarget(m_breakState.cards);
    if (!target)
        return;
    closeBreak();
    if (m_windows.services().focusSession)
        m_windows.services().focusSession(*target);
}

} // namespace orlo
