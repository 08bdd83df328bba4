#pragma once

#include "OrloCore/Overlays/BreakProvider.h"
#include "OrloCore/Overlays/BreakState.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace orlo {

class BreakCard;
class GlassBacking;
class NavigatorController;
class NavigatorSurface;

// The full break over a workspace window: a glass backdrop, the feed as a
// portrait player in the middle with the provider switcher beside it, the
// cards of what needs the user in a column at the left, a shrink button at
// the top right and a key hint at the bottom. A click on the backdrop ends
// the break. The feed's page belongs to its controller: the overlay hosts it
// and hands it back when it goes.
class BreakOverlayView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onJump;
        std::function<void(const QString& rowId)> onDismissCard;
        std::function<void(const BreakProvider&)> onSelectProvider;
        std::function<void()> onShrink;
        std::function<void()> onClose;
    };

    static constexpr int columnWidth = 300;
    static constexpr int switcherWidth = 38;
    static constexpr int playerSpacing = 10;
    static constexpr QSize playerSize{620, 860};
    // Cards shown before the rest is counted as earlier.
    static constexpr int shownCards = 4;

    BreakOverlayView(NavigatorController* controller, QList<BreakProvider> providers, Actions actions,
                     QWidget* parent = nullptr);
    ~BreakOverlayView() override;

    // What the window's break shows now; the feed follows the controller.
    void setBreak(NavigatorController* controller, const BreakState& state, BreakMode mode, const BreakProvider& provider);

    // How much the player shrinks in the space it has: to fit with 80 around
    // it (and the hint's 28 below), never above its natural size; 1 when
    // nothing fits.
    static double playerScale(QSizeF available);
    double currentScale() const { return m_scale; }
    bool columnShown() const;
    // The parts tests and callers look at.
    QList<BreakCard*> cards() const;
    QString overflowText() const;
    QString hintText() const;
    QRect playerRect() const;
    QList<QToolButton*> switcherButtons() const { return m_switcher; }
    QToolButton* shrinkButton() const { return m_shrink; }
    NavigatorSurface* surface() const { return m_surface; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void rebuildCards();
    void relayout();

    QList<BreakProvider> m_providers;
    Actions m_actions;
    QPointer<NavigatorController> m_controller;
    BreakState m_state;
    BreakMode m_mode = BreakMode::full;
    BreakProvider m_provider;
    double m_scale = 1;
    GlassBacking* m_backdrop = nullptr;
    QWidget* m_column = nullptr;
    QList<BreakCard*> m_cards;
    QLabel* m_overflow = nullptr;
    QList<QToolButton*> m_switcher;
    QWidget* m_playerShadow = nullptr;
    QWidget* m_player = nullptr;
    NavigatorSurface* m_surface = nullptr;
    QToolButton* m_shrink = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace orlo
