#pragma once

#include "Orlo/UI/Sidebar/PanelCheckout.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "OrloCore/Models/Project.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;

namespace orlo {

class SessionTitleCache;

// The favourite star of a browser row.
struct BrowserRowMarks {
    bool isFavorite = false;
    bool hasAddress = false; // the page has an address that can be kept
    std::function<void()> onToggleFavorite;
};

// Everything a panel row shows and every way it acts; the sidebar fills it on
// each refresh. An empty optional callback means the action is not offered.
struct PanelRowInputs {
    Panel panel;
    bool isSelected = false;
    bool isRunning = false;
    bool isLiveSession = false; // agents only
    bool needsAttention = false;
    std::optional<NotchActivityItem::State> sessionState; // agents only
    bool isDriven = false; // browsers only
    bool isBusy = false;   // shells only: a command runs
    std::optional<Checkout> checkout;
    QColor accent;
    bool isCompact = false;
    PanelRowDensity density = PanelRowDensity::collapsed;
    std::function<void()> action;
    std::function<void()> onClose;
    std::function<void(const QString& title)> onRename;
    std::function<void()> onOpenInSplit;
    std::function<void()> onSeparateFromSplit;
    std::optional<QString> agentSymbol;
    QList<Project> moveTargets;
    std::function<void(const Project& target)> onMoveTo;
    std::optional<BrowserRowMarks> browserMarks;
};

// The row's context menu as data: what shows, in order, and what is enabled.
namespace PanelRowMenu {
struct Item {
    enum class Kind { openInSplit, separateFromSplit, favorite, rename, moveTo, close, divider };
    Kind kind = Kind::divider;
    QString title; // empty for a divider
    bool enabled = true;
    QList<Project> targets; // moveTo only
};
QList<Item> items(const PanelRowInputs& inputs);
} // namespace PanelRowMenu

// One panel in a project card: its state glyph, title, model and checkout; a
// click shows the panel, a double click on the title renames it in place, and
// its close button, favourite star and context menu act through the inputs'
// callbacks. Drawn by hand (no child widgets but the title field while
// editing and the running-command dot), so a long list stays cheap; drawing
// reads no database and no file.
class PanelRow : public QWidget {
    Q_OBJECT

public:
    // titles must outlive the row (may be null: then the panel's own titles).
    explicit PanelRow(SessionTitleCache* titles, QWidget* parent = nullptr);

    // Takes new inputs; view state resets when the panel id changes.
    void setInputs(PanelRowInputs inputs);
    const PanelRowInputs& inputs() const { return m_inputs; }
    // The title the row shows now.
    QString title() const;
    // The tooltip of the row: the title and the checkout's help.
    QString helpText() const;
    PanelRowAppearance appearance() const;
    bool usesExpandedLayout() const;
    bool showsBrowserControls() const;

    // The ring shown while a dragged panel hovers over the row.
    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return m_dropTargeted; }

    // Title editing, as a double click or "Rename…" begins it.
    void beginEditingTitle();
    bool isEditingTitle() const { return m_editing; }
    QLineEdit* titleField() const { return m_field; }

    // Where the parts lie for the current width and state (tests and hit tests).
    struct Geometry {
        QRectF glyph;
        QRectF title;
        QRectF model;
        QRectF checkout;     // on the title line (collapsed: the group's end)
        QRectF bottomLine;   // expanded, worktree or model only
        QRectF star;
        QRectF close;        // includes the reserved space when not shown
        bool closeShown = false;
        int titleLines = 1;
    };
    Geometry geometry() const;

    void fillMenu(QMenu& menu);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // Emitted when a drag of the row starts (the sidebar marks it).
    void dragStarted(const QString& panelId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Target { none, group, title, star, close };
    Target hit(const QPointF& pos) const;
    Geometry geometryFor(qreal width) const;
    int titleLineCount(qreal width) const;
    void commitEditingTitle();
    void cancelEditingTitle();
    void placeChildren();
    std::optional<QString> modelText() const;

    SessionTitleCache* m_titles;
    PanelRowInputs m_inputs;
    bool m_hovering = false;
    bool m_closeHovering = false;
    bool m_starHovering = false;
    bool m_editing = false;
    bool m_dropTargeted = false;
    Target m_pressed = Target::none;
    QPointF m_pressAt;
    QLineEdit* m_field = nullptr;
    RunningCommandDot* m_dot = nullptr;
};

} // namespace orlo
