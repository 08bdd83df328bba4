#pragma once

#include "Orlo/UI/Window/WindowSurfaces.h"

#include <QObject>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace orlo {

class WindowSceneModel;
struct WindowServices;

// The break's floating mini window: at most one for the whole application,
// since the feed's page can sit in one place only. The window whose break
// shrinks presents it; growing the break back or closing it dismisses it. A
// new mini window opens where the user left the last one. Main thread.
class BreakMiniPresenter : public QObject {
    Q_OBJECT

public:
    // A floating window over the feed, and how it shows a break's state.
    struct Window {
        QWidget* widget = nullptr;
        std::function<void(const BreakState&)> render;
    };
    // Makes the window; it calls onGrow when the user grows it back to the
    // full break and onClose when the user closes it.
    using Maker = std::function<Window(std::function<void()> onGrow, std::function<void()> onClose)>;

    explicit BreakMiniPresenter(Maker make, QObject* parent = nullptr);
    ~BreakMiniPresenter() override;

    bool hasWindow() const { return !m_window.isNull(); }
    QWidget* window() const { return m_window; }
    // Brings the mini window forward, or makes one for the scene's break,
    // showing that break's state.
    void present(WindowSceneModel* scene);
    void front();
    // Remembers where the window is and closes it; nothing without one.
    void dismiss();
    void render(const BreakState& state);

    // Fills the windows' mini-window hooks with this presenter.
    void install(WindowServices& services);

    // Where a mini window of that size opens: where the last one was left
    // while some screen still shows part of it, else 24 in from the
    // bottom-right corner of the active screen's free area (or the first
    // screen's); the origin without screens.
    static QPoint placement(const std::optional<QPoint>& remembered, const QSize& size, const QList<QRect>& screens,
                            const std::optional<QRect>& activeScreen);

    // Where the last dismissed mini window was, for the next one.
    static std::optional<QPoint> lastOrigin;

private:
    Maker m_make;
    QPointer<QWidget> m_window;
    std::function<void(const BreakState&)> m_render;
};

} // namespace orlo
