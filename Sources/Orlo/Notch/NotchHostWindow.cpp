/*
 * Places and drives an overlay at the top of a screen that shows what the agents are doing.
 * Changes in rows, preferences, screens, counts and hover end in render(), which works out the
 * chip from the current facts, announces it if it changed, and then gives NotchHostingView a new
 * surface and the window its frame. Opening and closing are spread over several event loop turns,
 * so setExpanded() numbers its transitions and delayed steps check that number. While expanded,
 * the window filters the application's events to close on a click elsewhere, and it borrows the
 * keyboard when clicked.
 */
#include "NotchHostWindow.h"

#include "OrloCore/Attention/NotchTrace.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/Attention/NotchDisplayOptions.h"
#include "OrloShell/Attention/InboxModel.h"
#include "Orlo/Notch/NotchHostingView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace orlo {

namespace {

// Rounds outward so that the window covers the whole fractional rectangle: left 10.4 and right
// 50.2 become 10 and 51, a width of 41.
QRect outward(const QRectF& rect)
{
    const int left = int(std::floor(rect.left()));
    const int top = int(std::floor(rect.top()));
    return QRect(left, top, int(std::ceil(rect.right())) - left, int(std::ceil(rect.bottom())) - top);
}

} // namespace

NotchHostWindow::NotchHostWindow(InboxModel* model, NotificationPrefsStore* prefs, Callbacks callbacks, Clock clock,
                                 QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_model(model), m_prefs(prefs), m_callbacks(std::move(callbacks)), m_clock(std::move(clock)),
      m_host(new NotchHostingView(this))
{
    setObjectName(QStringLiteral("notch"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // Wayland does not let an ordinary window choose its place on the screen, so the overlay stays
    // hidden there. The chip is still worked out and announced.
    m_overlayAvailable = QGuiApplication::platformName() != QLatin1String("wayland");
    m_host->onHoverChange = [this](bool hovering) { setExpanded(hovering); };
    m_host->installEventFilter(this);

    // Queued, so that a change made from inside one of the surface's own callbacks does not
    // replace that surface while the callback is running.
    if (model)
        connect(model, &InboxModel::rowsChanged, this, &NotchHostWindow::render, Qt::QueuedConnection);
    if (prefs)
        connect(prefs, &NotificationPrefsStore::prefsChanged, this, &NotchHostWindow::render, Qt::QueuedConnection);
    const auto screensChanged = [this] { QTimer::singleShot(0, this, &NotchHostWindow::render); };
    connect(qApp, &QGuiApplication::screenAdded, this, screensChanged);
    connect(qApp, &QGuiApplication::screenRemoved, this, screensChanged);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, screensChanged);
    // Follows the focused window from screen to screen. The watch on the previous window is
    // dropped first, and the overlay itself is not followed, as its own moves would trigger more
    // renders.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this, screensChanged](QWindow* window) {
        disconnect(m_focusScreenWatch);
        if (window && window != windowHandle())
            m_focusScreenWatch = connect(window, &QWindow::screenChanged, this, screensChanged);
        screensChanged();
    });
    // Waits for the event loop, so a caller can connect to chipChanged after construction and
    // still get the first announcement.
    QTimer::singleShot(0, this, &NotchHostWindow::render);
}

NotchHostWindow::~NotchHostWindow()
{
    watchClicks(false);
}

NotchScreen NotchHostWindow::screenFacts(const QScreen* screen)
{
    NotchScreen facts;
    facts.frame = screen->geometry();
    facts.available = screen->availableGeometry();
    facts.scale = screen->devicePixelRatio();
    return facts;
}

QList<InboxRow> NotchHostWindow::liveRows() const
{
    return m_model ? InboxRow::live(m_model->rows()) : QList<InboxRow>{};
}

void NotchHostWindow::setUpdateAvailable(bool available)
{
    if (available == m_updateAvailable)
        return;
    m_updateAvailable = available;
    render();
}

// Ignored during a preview so that live numbers do not overwrite the demonstration. Otherwise it
// renders when the numbers, the activity or the target screen changed, or when nothing has been
// placed yet.
void NotchHostWindow::update(int working, int hosted, const QList<NotchActivityItem>& activity)
{
    if (m_preview)
        return;
    const bool unchanged = activity == m_activity;
    // Compares the old list with the new one, so it has to come before m_activity is replaced.
    const QSet<QString> finished = NotchActivityItem::newlyDone(m_activity, activity);
    m_activity = activity;
    if (!finished.isEmpty()) {
        const QDateTime now = m_clock.now();
        m_doneFlashUntil = now.addMSecs(doneFlashMilliseconds);
        m_doneStateUntil = now.addMSecs(doneStateMilliseconds);
        // The flash and the state end at different times and a check fires once, so there is one
        // for each, set 50 ms past the end it is meant for.
        scheduleDoneCheck(doneStateMilliseconds + 50);
        scheduleDoneCheck(doneFlashMilliseconds + 50);
    }
    QScreen* screen = targetScreen();
    if (unchanged && working == m_working && hosted == m_hosted && m_placed && screen == m_placedScreen)
        return;
    m_working = working;
    m_hosted = hosted;
    render();
}

// Clears the end times that have passed. If another agent finished meanwhile, the end time has
// moved on; this check leaves it alone and the later one clears it.
void NotchHostWindow::scheduleDoneCheck(int milliseconds)
{
    QTimer::singleShot(milliseconds, this, [this] {
        const QDateTime now = m_clock.now();
        bool changed = false;
        for (std::optional<QDateTime>* until : {&m_doneFlashUntil, &m_doneStateUntil}) {
            if (*until && **until <= now) {
                until->reset();
                changed = true;
            }
        }
        if (changed)
            render();
    });
}

// Prefers the focused window's screen, then that of the first eligible window, then the primary
// one. The result is only a suggestion to resolve(), which also gets the screen name from the
// preferences. Null when resolve() picks no screen.
QScreen* NotchHostWindow::targetScreen() const
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* focused = nullptr;
    // The overlay must not count itself: after taking the keyboard it would otherwise hold itself
    // on its own screen.
    const auto eligible = [this](const QWindow* window) {
        return window && window->isVisible() && window != windowHandle() && window->type() != Qt::ToolTip &&
               window->type() != Qt::Popup && !window->property("orloOnboarding").toBool();
    };
    QWindow* active = QGuiApplication::focusWindow();
    if (eligible(active))
        focused = active->screen();
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (focused)
            break;
        if (eligible(window))
            focused = window->screen();
    }
    if (!focused)
        focused = QGuiApplication::primaryScreen();
    QStringList names;
    for (const QScreen* screen : screens)
        names.append(screen->name());
    // indexOf gives -1 for a screen not in the list; that is passed on as no index at all.
    const qsizetype focusedIndex = focused ? screens.indexOf(focused) : -1;
    const std::optional<int> index = NotchDisplayTarget::resolve(
        m_prefs ? m_prefs->prefs().notchScreenName() : std::nullopt, names,
        focusedIndex >= 0 ? std::optional<int>(int(focusedIndex)) : std::nullopt);
    return index ? screens.at(*index) : nullptr;
}

// Safe to call repeatedly: it rebuilds the surface from members and stores, and emits only on a
// change. With no target screen it leaves everything as it was.
void NotchHostWindow::render()
{
    QScreen* screen = targetScreen();
    if (!screen)
        return;
    m_placedScreen = screen;
    m_placed = true;
    ++m_renders;

    const NotificationPrefs prefs = m_prefs ? m_prefs->prefs() : NotificationPrefs{};
    const QList<InboxRow> rows = m_model ? m_model->rows() : QList<InboxRow>{};
    const QDateTime now = m_clock.now();
    NotchChipState::Facts facts;
    facts.attentionEnabled = prefs.attentionEnabled;
    facts.showingAttentionSetup = m_showingAttentionSetup;
    facts.rows = rows;
    facts.activity = m_activity;
    facts.working = m_working;
    facts.hosted = m_hosted;
    facts.doneFlash = m_doneFlashUntil && *m_doneFlashUntil > now;
    facts.doneState = m_doneStateUntil && *m_doneStateUntil > now;
    m_chip = NotchChipState::of(facts);
    const QList<InboxRow> live = InboxRow::live(rows);

    // Counts the renders up to and including the one that changes the chip: after two renders
    // without a change, the next trace says 3.
    ++m_rendersSinceChange;
    if (!m_tracedState || *m_tracedState != m_chip) {
        NotchTrace::write(NotchTrace::Stage::chip,
                          {{QStringLiteral("from"), m_tracedState ? m_tracedState->describe() : QStringLiteral("-")},
                           {QStringLiteral("to"), m_chip.describe()},
                           {QStringLiteral("tint"), NotchChipState::tintName(m_chip.tint())},
                           {QStringLiteral("live"), QString::number(live.size())},
                           {QStringLiteral("activity"), QString::number(m_activity.size())},
                           {QStringLiteral("working"), QString::number(m_working)},
                           {QStringLiteral("hosted"), QString::number(m_hosted)},
                           {QStringLiteral("renders"), QString::number(m_rendersSinceChange)}});
        m_tracedState = m_chip;
        m_rendersSinceChange = 0;
    }
    // Announced before the overlay is considered, so listeners hear of a change even when the
    // window stays hidden.
    if (!m_announced || m_announcedLive != live || m_lastAnnouncedChip != m_chip) {
        m_announced = true;
        m_announcedLive = live;
        m_lastAnnouncedChip = m_chip;
        emit chipChanged(m_chip, live);
    }

    // An empty chip hides the window unless it is held open. The flags are reset directly because
    // setExpanded(false) would call render() again.
    if (!m_overlayAvailable || (m_chip.which == NotchChipState::Case::hidden && !m_heldOpen)) {
        m_expanded = false;
        m_windowOpen = false;
        watchClicks(false);
        giveKeyboardBack();
        hide();
        return;
    }

    const NotchScreen screenNow = screenFacts(screen);
    const NotchScreenGeometry geometry = NotchScreenGeometry::of(screenNow, prefs.notchHeightNudge());
    NotchSurface surface;
    surface.state = m_chip;
    surface.expanded = m_expanded;
    surface.rows = live;
    surface.detail = prefs.notchDetail;
    surface.muted = prefs.muted;
    surface.updateAvailable = m_updateAvailable;
    surface.bandHeight = geometry.bandHeight;
    surface.housingWidth = geometry.housingWidth();
    surface.widthNudge = prefs.notchWidthNudge();
    surface.activity = m_activity;
    surface.sessionCount = m_hosted;
    surface.flareRadius = geometry.flareRadius();
    surface.isOnboardingPreview = m_showingAttentionSetup;
    // The surface measures itself here, so its content fields are filled in first. The panel's
    // height depends on its width, which is at least 640, or 780 during the attention setup: a
    // collapsed width of 300 gives 640, one of 700 gives 700.
    const QRectF collapsed = geometry.collapsedFrame(surface.naturalWingWidth(), surface.widthNudge, screenNow);
    const double panelWidth = std::max(collapsed.width(), m_showingAttentionSetup ? 780.0 : 640.0);
    const QRectF open = geometry.expandedFrame(collapsed, surface.panel().layout(panelWidth).height,
                                               m_showingAttentionSetup, screenNow);
    surface.collapsedSize = collapsed.size();
    surface.expandedSize = open.size();

    // The onboarding's demonstration rows stand for nothing: a click on
    // one, or on one of their answers, reaches no window or panel.
    QPointer<NotchHostWindow> self(this);
    surface.onSelect = [self](const InboxRow& row) {
        if (!self || self->m_showingAttentionSetup)
            return;
        // The row is copied because collapsing renders, which replaces the surface the reference
        // may point into.
        collapseThen(self, [row](NotchHostWindow& window) {
            if (window.m_callbacks.onSelect)
                window.m_callbacks.onSelect(row);
        });
    };
    surface.onSelectActivity = [self](const NotchActivityItem& item) {
        if (!self || self->m_showingAttentionSetup)
            return;
        collapseThen(self, [item](NotchHostWindow& window) {
            if (window.m_callbacks.onSelectActivity)
                window.m_callbacks.onSelectActivity(item);
        });
    };
    // Unlike a selection, an answer does not collapse the overlay.
    surface.onAnswer = [self](const QString& panelId, const QString& key,
                              const std::optional<NotchActivityItem::Prompt>& prompt) {
        if (self && !self->m_showingAttentionSetup && self->onAnswer)
            self->onAnswer(panelId, key, prompt);
    };
    surface.onToggleMute = [self] {
        if (!self || !self->m_prefs)
            return;
        NotificationPrefs changed = self->m_prefs->prefs();
        changed.muted = !changed.muted;
        self->m_prefs->setPrefs(changed);
    };
    surface.onOpenSettings = [self] {
        if (!self)
            return;
        collapseThen(self, [](NotchHostWindow& window) {
            if (window.m_callbacks.onOpenSettings)
                window.m_callbacks.onOpenSettings();
        });
    };
    m_host->setSurface(std::move(surface));

    // The frame follows m_windowOpen, not m_expanded: the window has to be large before the panel
    // grows and stay large until it has shrunk.
    const QRect frame = outward(m_windowOpen ? open : collapsed);
    // There is no window handle before the first show, hence the check.
    if (windowHandle() && windowHandle()->screen() != screen)
        windowHandle()->setScreen(screen);
    setGeometry(frame);
    m_host->setGeometry(rect());
    if (!isVisible()) {
        show();
        raise();
    }
}

// Collapses first, so the keyboard is handed back before the action activates a window of its own.
// The pointer must not be null on entry; it is passed by value and checked again because the
// collapse emits signals whose receivers may destroy the window.
void NotchHostWindow::collapseThen(QPointer<NotchHostWindow> window, const std::function<void(NotchHostWindow&)>& act)
{
    window->setExpanded(false);
    if (window)
        act(*window);
}

void NotchHostWindow::setExpanded(bool expand)
{
    // While held open, the pointer leaving, a click elsewhere or Escape must not close it.
    if (m_heldOpen && !expand)
        return;
    if (expand == m_expanded)
        return;
    m_expanded = expand;
    // A newer transition makes the delayed steps of older ones do nothing: reopening during the
    // closing animation changes the number, so the pending shrink does not cut the window off.
    const int transition = ++m_transition;
    QPointer<NotchHostWindow> self(this);
    if (expand) {
        watchClicks(true);
        m_windowOpen = true;
        // Renders once with the window enlarged and the panel still collapsed, then expands on the
        // next event loop turn, so the host has a collapsed state to animate from.
        m_expanded = false;
        render();
        QTimer::singleShot(0, this, [self, transition] {
            if (self && self->m_transition == transition) {
                self->m_expanded = true;
                self->render();
            }
        });
    } else {
        watchClicks(false);
        giveKeyboardBack();
        render();
    }
    // Shrinks the window after the closing animation. Following an opening it finds m_expanded set
    // and does nothing.
    QTimer::singleShot(NotchHostingView::openMilliseconds + 20, this, [self, transition] {
        if (self && self->m_transition == transition && !self->m_expanded && self->m_windowOpen) {
            self->m_windowOpen = false;
            self->render();
        }
    });
}

// An overlay that is already expanded is left alone, without a timer to close it. If it becomes
// held open during the pop, the collapse at the end is ignored.
void NotchHostWindow::popBriefly()
{
    if (m_expanded)
        return;
    setExpanded(true);
    QPointer<NotchHostWindow> self(this);
    QTimer::singleShot(popMilliseconds, this, [self] {
        if (self && self->m_expanded)
            self->setExpanded(false);
    });
}

void NotchHostWindow::showPreview(int working, int hosted, const QList<NotchActivityItem>& activity)
{
    m_preview = true;
    m_activity = activity;
    m_working = working;
    m_hosted = hosted;
    render();
}

// Starts again from empty numbers, which stand until the next update().
void NotchHostWindow::clearPreview()
{
    if (!m_preview)
        return;
    m_preview = false;
    m_activity.clear();
    m_working = 0;
    m_hosted = 0;
    render();
}

void NotchHostWindow::setHeldOpen(bool open, bool showingAttentionSetup)
{
    m_showingAttentionSetup = open && showingAttentionSetup;
    // The old hold is released first, or setExpanded(false) would be refused; the new one is set
    // after the change.
    m_heldOpen = false;
    setExpanded(open);
    m_heldOpen = open;
    render();
}

// An application-wide filter sees the events of all objects in the main thread, so it is installed
// just for the time the overlay is expanded.
void NotchHostWindow::watchClicks(bool on)
{
    if (on == m_watchingClicks)
        return;
    m_watchingClicks = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// The window normally refuses focus so that hovering does not interrupt typing elsewhere. A press
// lifts that and remembers the active window for giveKeyboardBack().
void NotchHostWindow::takeKeyboard()
{
    QWindow* handle = windowHandle();
    if (m_hasKeyboard || !handle)
        return;
    m_hasKeyboard = true;
    if (QWidget* previous = QApplication::activeWindow(); previous != this)
        m_keyboardFrom = previous;
    handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    handle->requestActivate();
}

void NotchHostWindow::giveKeyboardBack()
{
    if (!m_hasKeyboard)
        return;
    m_hasKeyboard = false;
    // Read before the flag changes. If the user has moved on to another window, the overlay is no
    // longer active and the focus stays where they put it.
    const bool holding = isActiveWindow();
    if (QWindow* handle = windowHandle())
        handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    if (holding && m_keyboardFrom)
        m_keyboardFrom->activateWindow();
    m_keyboardFrom = nullptr;
}

bool NotchHostWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A press on the host can arrive twice, through its own filter and the application's;
    // takeKeyboard() ignores the second.
    if (watched == m_host && event->type() == QEvent::MouseButtonPress)
        takeKeyboard();
    // A click in another of Orlo's windows closes the overlay; clicks in other
    // programs are not seen here (leaving the overlay or the pop's end closes it).
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Presses are passed on, so the click that closes the overlay still does its work in the
        // other window.
        if (widget->window() != this)
            setExpanded(false);
    }
    return QWidget::eventFilter(watched, event);
}

// Escape arrives here once a press has given the overlay the keyboard.
void NotchHostWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        setExpanded(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace orlo
