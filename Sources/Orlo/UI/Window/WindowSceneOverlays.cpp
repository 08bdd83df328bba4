// The scene model's side of the sky view and the break.

#include "Orlo/UI/Window/WindowSceneModel.h"

#include "Orlo/UI/Window/WorkspaceWindows.h"

#include <QTimer>

namespace orlo {

namespace {

// From a panel in the order, one step on, wrapping; from none or a panel not
// in the order, the first for a forward step and the last for a backward one.
std::optional<QString> skyStep(const QStringList& order, const std::optional<QString>& from, int by)
{
    if (order.isEmpty())
        return std::nullopt;
    const qsizetype at = from ? order.indexOf(*from) : -1;
    if (at < 0)
        return by >= 0 ? order.constFirst() : order.constLast();
    const qsizetype n = order.size();
    return order.at(((at + by) % n + n) % n);
}

} // namespace

void WindowSceneModel::openSkyView()
{
    // Without a sky view to show, the window would only lose its toolbar.
    if (m_skyViewShowing || breakCovering() || !m_windows.services().makeSkyOverlay)
        return;
    const QStringList order = m_windows.services().skyOrder ? m_windows.services().skyOrder() : QStringList();
    std::optional<QString> start;
    if (const std::optional<Project> project = selectedProject(); project)
        start = project->activePanelId;
    setSkySelectedPanelId(skyStep(order, start, 1));
    setSkyViewShowing(true);
    m_windows.skyWindow = this;
}

void WindowSceneModel::skyCycle(bool forward)
{
    if (!m_skyViewShowing)
        return;
    const QStringList order = m_windows.services().skyOrder ? m_windows.services().skyOrder() : QStringList();
    setSkySelectedPanelId(skyStep(order, m_skySelectedPanelId, forward ? 1 : -1));
}

void WindowSceneModel::closeSkyView()
{
    setSkyViewShowing(false);
    setSkySelectedPanelId(std::nullopt);
    if (m_windows.skyWindow == this)
        m_windows.skyWindow = nullptr;
}

void WindowSceneModel::skyCommit()
{
    if (!m_skyViewShowing)
        return;
    std::optional<QString> projectId;
    const std::optional<QString> panelId = m_skySelectedPanelId;
    if (panelId && m_windows.services().skyProjectOf)
        projectId = m_windows.services().skyProjectOf(*panelId);
    closeSkyView();
    if (panelId && projectId)
        showPanel(*panelId, *projectId);
}

// ---------------------------------------------------------------- break

namespace {

std::optional<BreakFeed> feedFor(const WorkspaceWindows& windows, const BreakProvider& provider)
{
    const auto& lookup = windows.services().existingBreakFeed;
    return lookup ? lookup(provider.url) : std::nullopt;
}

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
    closeSkyView();
    setBreakState(BreakState::scrolling());
    setBreakMode(BreakMode::full);
    setBreakShowing(true);
    m_windows.breakPresence.mode = BreakMode::full;
    const std::optional<BreakFeed> feed = feedFor(m_windows, m_breakProvider);
    if (feed)
        call(feed->resumeMedia);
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
    if (!feed)
        return;
    call(feed->exitFullScreen);
    setBreakMode(BreakMode::mini);
    m_windows.breakPresence.mode = BreakMode::mini;
    QPointer<WindowSceneModel> self(this);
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
    QSet<QString> known;
    for (const InboxRow& card : m_breakState.cards)
        known.insert(card.id());
    BreakState state;
    for (const InboxRow& row : rows) {
        if (!known.contains(row.id())) {
            state.cards.append(row);
            known.insert(row.id());
        }
    }
    state.cards.append(m_breakState.cards);
    setBreakState(state);
    renderBreakMini();
}

void WindowSceneModel::dismissBreakCard(const QString& id)
{
    if (!m_breakShowing)
        return;
    BreakState state = m_breakState;
    state.cards.removeIf([&](const InboxRow& card) { return card.id() == id; });
    setBreakState(state);
    renderBreakMini();
}

void WindowSceneModel::breakEscape()
{
    if (!m_breakShowing)
        return;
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
    std::optional<QString> target;
    for (const InboxRow& card : m_breakState.cards) {
        if (card.sessionId) {
            target = card.sessionId;
            break;
        }
    }
    if (!target)
        return;
    closeBreak();
    if (m_windows.services().focusSession)
        m_windows.services().focusSession(*target);
}

const QList<BreakProvider>& BreakProvider::builtIn()
{
    static const QList<BreakProvider> providers{
        {QStringLiteral("youtube-shorts"), QStringLiteral("Shorts"), QUrl(QStringLiteral("https://www.youtube.com/shorts")),
         QStringLiteral("play.rectangle"), true},
        {QStringLiteral("instagram-reels"), QStringLiteral("Reels"),
         QUrl(QStringLiteral("https://www.instagram.com/reels/")), QStringLiteral("play.square.stack"), false},
    };
    return providers;
}

} // namespace orlo
