#pragma once

#include "OrloCore/Models/SpaceDraft.h"
#include "Orlo/Environment/SkyField.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;

namespace orlo {

class GlassBacking;
class SkyColumnView;

// The sky view over a whole workspace window: a frosted backdrop and one
// column per space, each with its project cards and a row per live agent
// panel. The highlighted row is the window's; hovering and clicking report
// to it. A click on a row shows that panel, on a column's header switches to
// that space, on the backdrop closes the view. Columns drag to reorder the
// spaces and carry a menu of space actions.
class SkyOverlayView : public QWidget {
    Q_OBJECT

public:
    struct IdentityChoice {
        QString id;
        QString name;
        bool operator==(const IdentityChoice&) const = default;
    };
    struct Actions {
        std::function<void(const QString& panelId)> onHover;
        std::function<void(const QString& panelId)> onCommit;
        std::function<void()> onCancel;
        std::function<void(const QString& spaceId)> onSwitchToSpace;
        std::function<void(const QString& spaceId)> onOpenSpaceSettings;
        std::function<void(const QString& spaceId, const QString& identityId)> onSetSpaceAccount;
        std::function<void(const QString& spaceId)> onDeleteSpace;
        std::function<void(const SpaceReorder::Move&)> onReorderSpaces;
    };

    static constexpr int columnWidth = 250;
    static constexpr int columnSpacing = 28;
    static constexpr int contentPadding = 40;

    explicit SkyOverlayView(Actions actions, QWidget* parent = nullptr);
    ~SkyOverlayView() override;

    // What the window shows now; called again on every change.
    void setContent(const QList<SkySpaceBlock>& blocks, const std::optional<QString>& selectedPanelId,
                    const QList<IdentityChoice>& identityChoices);
    const QList<SkySpaceBlock>& blocks() const { return m_blocks; }
    const std::optional<QString>& selectedPanelId() const { return m_selected; }
    const std::optional<SpaceDropIndicator>& dropTarget() const { return m_dropTarget; }
    void setDropTarget(const std::optional<SpaceDropIndicator>& target);

    // The space menu of a column, as the header's and footer's buttons show it.
    QMenu* makeSpaceMenu(const SkySpaceBlock& block, QWidget* parent);
    // The parts tests and callers look at.
    QList<SkyColumnView*> columns() const { return m_columns; }
    SkyColumnView* column(const QString& spaceId) const;
    QString emptyText() const;

    // What the column's drop delegate reports.
    void dropHovered(const QString& spaceId, bool placeBefore);
    void dropExited(const QString& spaceId);
    void dropped(const QString& draggedId, const QString& targetId, bool placeBefore);

    const Actions& actions() const { return m_actions; }
    const QList<IdentityChoice>& identityChoices() const { return m_identityChoices; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    // Scrolls the row of columns, when it is wider than the view, so that
    // the highlighted row's column is whole on screen.
    void revealSelection();
    void coverWhenOpaque();

    Actions m_actions;
    QList<SkySpaceBlock> m_blocks;
    std::optional<QString> m_selected;
    QList<IdentityChoice> m_identityChoices;
    std::optional<SpaceDropIndicator> m_dropTarget;
    GlassBacking* m_backdrop = nullptr;
    // Over the backdrop, which would hide anything the view paints itself.
    QLabel* m_empty = nullptr;
    // How far the row of columns is scrolled to the left.
    int m_scrolled = 0;
    QList<SkyColumnView*> m_columns;
};

} // namespace orlo
