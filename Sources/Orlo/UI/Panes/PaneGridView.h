#pragma once

#include "OrloCore/Layout/PaneDropSlot.h"
#include "OrloCore/Layout/PaneGrid.h"
#include "OrloCore/Models/Project.h"
#include "Orlo/UI/Panes/PageFactory.h"
#include "Orlo/UI/Panes/NothingInView.h"
#include "Orlo/UI/Panes/PaneAddOverlay.h"
#include "Orlo/UI/Panes/PaneDivider.h"
#include "Orlo/UI/Panes/PaneServices.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <optional>

class QPushButton;
class QToolButton;

namespace orlo {

class PanelViewState;
class PaneDecor;
class ShownElsewhereView;

// One project's current grid: up to four panes, each a card; the focused pane
// ringed; dividers that drag the split ratios; drop slots for a dragged panel;
// notches that add a pane. Every panel of the project keeps one widget here,
// keyed by its id, changed only by geometry, show and hide, so a terminal
// keeps its process, scroll-back and size through any change of the layout.
// The layout itself lives in PanelViewState.
class PaneGridView : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardMargin = 6;
    static constexpr int dividerThickness = 22;
    // Terminal resizes during a divider drag, at most per second.
    static constexpr int dragResizesPerSecond = 30;

    PaneGridView(PanelViewState* state, PaneServices services, PageFactory pages, QWidget* parent = nullptr);
    ~PaneGridView() override;

    void setProject(const Project& project);
    const Project& project() const { return m_project; }
    // Panels whose close is under way: never the fallback panel.
    void setHiding(const QSet<QString>& hiding);

    // The grid drawn now.
    PaneGrid grid() const;
    // A pane's rectangle in this view (before the card margin).
    QRectF paneRect(const Pane& pane) const;
    QWidget* panelWidget(const QString& panelId) const;
    // The pane's notice while the panel is shown in another window.
    ShownElsewhereView* shownElsewhere(const QString& panelId) const;
    // Takes a panel shown in another window into its pane here, with the
    // keyboard focus.
    void bringHere(const QString& panelId);
    QWidget* paneWidget(const QString& paneId) const;
    std::optional<PaneDropSlot> dropSlot() const { return m_dropSlot; }
    PaneDivider* verticalDivider() const { return m_vertical; }
    PaneDivider* horizontalDivider() const { return m_horizontal; }
    QToolButton* notch() const { return m_notch; }
    NothingInView* nothingInView() const { return m_nothing; }
    // The add overlay of a pane of the grid drawn now.
    PaneAddOverlay* overlay(const QString& paneId);

    // What a tap on a pane does.
    void focusPane(const Pane& pane);
    // A panel dropped on an edge of a pane (runs on the turn after the drop).
    void dropPanel(const QString& panelId, PaneEdge edge, const QString& paneId);
    // Divider drags: the translation in points since the drag began.
    void dragDivider(Qt::Orientation orientation, double translation);
    void endDividerDrag(Qt::Orientation orientation);
    // The pointer moved (global position) or left the view (none).
    void pointerMoved(std::optional<QPoint> global);

signals:
    // Panel and page widgets were given their geometry.
    void geometryApplied();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class PaneDecor;

    void relayout();
    void applyGeometry();
    void syncPanelWidgets(const PaneGrid& grid);
    void syncElsewhere(const QSet<QString>& panelIds);
    // Another window's grid shows the widget now.
    bool showsElsewhere(const QWidget* widget) const;
    // Another window took, let go of, showed or hid one of this grid's panels.
    void queueRelayout();
    void syncPageWidgets(const PaneGrid& grid);
    void placeDividers(const PaneGrid& grid);
    void reconcile();
    QWidget* makePage(const Pane& pane, const PaneGrid& grid);
    std::optional<Pane> paneAt(QPointF point) const;
    bool ownsWidget(QObject* object) const;
    // Drag events over the view or its children: true when handled.
    bool dragAt(QEvent* event, QPointF point);
    void clearAttention(const QString& panelId);
    void setDropSlot(std::optional<PaneDropSlot> slot);
    QColor accent() const;
    QRect contentRect(const Pane& pane) const;

    QPointer<PanelViewState> m_state;
    PaneServices m_services;
    PageFactory m_pages;
    Project m_project;
    bool m_hasProject = false;
    QSet<QString> m_hiding;
    PaneGrid m_grid;

    QHash<QString, QPointer<QWidget>> m_panelWidgets;
    QHash<QString, QPointer<ShownElsewhereView>> m_elsewhere;
    bool m_relayoutQueued = false;
    struct PageWidget {
        PaneContent content;
        QPointer<QWidget> widget;
    };
    QHash<QString, PageWidget> m_pageWidgets;
    QHash<QString, PaneAddOverlay> m_overlays;
    std::optional<QPair<QString, PaneEdge>> m_notchFor;

    std::optional<PaneDropSlot> m_dropSlot;
    std::optional<double> m_dragStartXRatio;
    std::optional<double> m_dragStartYRatio;
    std::optional<long long> m_lastDraggedXPixel;
    std::optional<long long> m_lastDraggedYPixel;
    bool m_dividerDragging = false;
    QElapsedTimer m_sinceApplied;
    QTimer m_applyLater;

    PaneDecor* m_decor = nullptr;
    PaneDivider* m_vertical = nullptr;
    PaneDivider* m_horizontal = nullptr;
    QToolButton* m_notch = nullptr;
    NothingInView* m_nothing = nullptr;
};

} // namespace orlo
