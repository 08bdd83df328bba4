/*
 * Owns the floating mini window from its creation by the supplied maker to its dismissal.
 * Presenting places it, renders the scene's current break and shows it; later states arrive
 * through render, and dismissing records its position for the next one. The workspace windows
 * reach all this through hooks set by install. Both the window and the scenes are held by weak
 * pointers, so either may vanish first.
 */
#include "Orlo/UI/Window/BreakMiniPresenter.h"

#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"

#include <QApplication>
#include <QScreen>

namespace orlo {

std::optional<QPoint> BreakMiniPresenter::lastOrigin;

BreakMiniPresenter::BreakMiniPresenter(Maker make, QObject* parent) : QObject(parent), m_make(std::move(make)) {}

BreakMiniPresenter::~BreakMiniPresenter()
{
    // The window belongs to the presenter. If it has already been destroyed the pointer is null
    // and the delete does nothing.
    delete m_window.data();
}

void BreakMiniPresenter::present(WindowSceneModel* scene)
{
    if (m_window) {
        front();
        return;
    }
    if (!m_make)
        return;
    // The window never keeps a closed workspace window's model alive.
    QPointer<WindowSceneModel> weak(scene);
    Window made = m_make(
        [weak] {
            if (weak)
                weak->growBreak();
        },
        [weak] {
            if (weak)
                weak->closeBreak();
        });
    if (!made.widget)
        return;
    m_window = made.widget;
    m_render = std::move(made.render);
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    std::optional<QRect> active;
    // The screen of the application's active window wins; the primary screen stands in when no
    // window is active.
    if (const QWidget* key = QApplication::activeWindow(); key && key->screen())
        active = key->screen()->availableGeometry();
    else if (const QScreen* primary = QGuiApplication::primaryScreen())
        active = primary->availableGeometry();
    // Placed before it is shown, so it doesn't appear elsewhere and jump. The maker must already
    // have given the widget its size, since the corner is worked out from it.
    m_window->move(placement(lastOrigin, m_window->size(), screens, active));
    // It opens showing the break as it stands: cards that came while the
    // break was full are on it from the start.
    if (m_render && scene)
        m_render(scene->breakState());
    m_window->show();
}

QPoint BreakMiniPresenter::placement(const std::optional<QPoint>& remembered, const QSize& size, const QList<QRect>& screens,
                                     const std::optional<QRect>& activeScreen)
{
    // Where the user left the last one, while a screen still shows it (a
    // monitor may have gone meanwhile).
    if (remembered) {
        const QRect window(*remembered, size);
        for (const QRect& screen : screens) {
            if (screen.intersects(window))
                return *remembered;
        }
    }
    // Else the bottom-right corner of the active screen, 24 in.
    const std::optional<QRect> screen = activeScreen ? activeScreen : (screens.isEmpty() ? std::nullopt : std::optional(screens.constFirst()));
    if (!screen)
        return QPoint(0, 0);
    // Uses x plus width because QRect::right() is one pixel less. A 320 by 180 window on a 1920 by
    // 1080 screen at the origin opens at 1576, 876.
    return QPoint(screen->x() + screen->width() - size.width() - 24, screen->y() + screen->height() - size.height() - 24);
}

void BreakMiniPresenter::front()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
}

void BreakMiniPresenter::dismiss()
{
    if (m_window) {
        lastOrigin = m_window->pos();
        m_window->hide();
        m_window->close();
        // Deletion waits for the event loop, so a dismissal started from the window's own callback
        // doesn't destroy it in the middle of that call.
        m_window->deleteLater();
    }
    // Cleared at once, so hasWindow is already false and present can make a new window while the
    // old one awaits deletion.
    m_window = nullptr;
    m_render = nullptr;
}

void BreakMiniPresenter::render(const BreakState& state)
{
    if (m_window && m_render)
        m_render(state);
}

void BreakMiniPresenter::install(WindowServices& services)
{
    // The hooks may outlive the presenter; each then does nothing, and hasBreakMini answers false.
    QPointer<BreakMiniPresenter> self(this);
    services.hasBreakMini = [self] { return self && self->hasWindow(); };
    services.presentBreakMini = [self](WindowSceneModel* scene) {
        if (self)
            self->present(scene);
    };
    services.frontBreakMini = [self] {
        if (self)
            self->front();
    };
    services.dismissBreakMini = [self] {
        if (self)
            self->dismiss();
    };
    services.renderBreakMini = [self](const BreakState& state) {
        if (self)
            self->render(state);
    };
}

} // namespace orlo
