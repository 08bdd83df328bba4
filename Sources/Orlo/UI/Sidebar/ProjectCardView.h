#pragma once

#include "Orlo/UI/Sidebar/ProjectActivity.h"
#include "OrloCore/Layout/GridSet.h"
#include "OrloCore/Models/Project.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace orlo {

class HeaderIconButton;
class NewPanelSection;
class PanelRow;
class SidebarGlyphButton;
class WorkspaceSidebar;

// A project card's header: chevron, name, workstream label, missing-folder
// mark, the configuration, changes and review buttons and the activity
// badges. A click collapses or expands the card; it carries the project menu.
class ProjectHeaderView : public QWidget {
    Q_OBJECT

public:
    ProjectHeaderView(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);
    void setProject(const Project& project, bool collapsed, bool isMissing);

    void fillMenu(QMenu& menu);
    const ProjectActivity::Summary& summary() const { return m_summary; }
    QStringList badgeTooltips() const;
    bool showsReviewButton() const;
    HeaderIconButton* configButton() const { return m_config; }
    HeaderIconButton* changesButton() const { return m_changes; }
    QLabel* workstreamLabel() const { return m_workstream; }
    QLabel* missingMark() const { return m_missing; }

signals:
    void dragRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void openPage(bool config);

    WorkspaceSidebar* m_sidebar;
    Project m_project;
    bool m_collapsed = false;
    std::optional<QString> m_branch;
    ProjectActivity::Summary m_summary;
    QLabel* m_name = nullptr;
    QLabel* m_workstream = nullptr;
    QLabel* m_missing = nullptr;
    HeaderIconButton* m_config = nullptr;
    HeaderIconButton* m_changes = nullptr;
    HeaderIconButton* m_review = nullptr;
    QWidget* m_badges = nullptr;
    QPointF m_pressAt;
    bool m_pressed = false;
};

// A grid of the project shown small: its panes by their place and ratios,
// panels as compact rows and pages as tiles. A click shows the grid; a
// dragged panel dropped on it joins the grid.
class GridCardView : public QWidget {
    Q_OBJECT

public:
    GridCardView(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);
    void setEntry(const GridSet::Entry& entry, const Project& project);
    bool isLive() const { return m_live; }
    const QString& gridId() const { return m_entry.id; }
    QList<PanelRow*> memberRows() const;
    QList<SidebarGlyphButton*> pageTiles() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void selectGrid();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeMembers();

    WorkspaceSidebar* m_sidebar;
    GridSet::Entry m_entry;
    Project m_project;
    bool m_live = false;
    QHash<QString, QWidget*> m_members; // by pane id
};

// The sub-agents of an agent panel's session: a disclosure and, open, one
// row per sub-agent session.
class SubagentSection : public QWidget {
    Q_OBJECT

public:
    SubagentSection(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);
    // Hidden without sub-agents.
    void setPanel(const Panel& panel);
    static QString countText(int count);
    SidebarGlyphButton* disclosure() const { return m_disclosure; }
    QList<SidebarGlyphButton*> subagentRows() const;

private:
    WorkspaceSidebar* m_sidebar;
    QVBoxLayout* m_layout = nullptr;
    SidebarGlyphButton* m_disclosure = nullptr;
    QString m_sessionId;
};

// One project of the displayed space: its header and, unless collapsed, its
// grid cards, its other panels as rows (each with its sub-agents) and the
// new-panel section. The card is drawn on its own surface, can be dragged
// onto another card to reorder projects, and marks where a dragged card
// would land.
class ProjectCardView : public QWidget {
    Q_OBJECT

public:
    ProjectCardView(WorkspaceSidebar* sidebar, QWidget* parent = nullptr);
    void setProject(const Project& project);
    const QString& projectId() const { return m_project.id; }
    ProjectHeaderView* header() const { return m_header; }
    NewPanelSection* newPanelSection() const { return m_newPanel; }
    PanelRow* row(const QString& panelId) const { return m_rows.value(panelId); }
    QList<PanelRow*> rows() const;
    QList<GridCardView*> gridCards() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void startDrag();

    WorkspaceSidebar* m_sidebar;
    Project m_project;
    QVBoxLayout* m_layout = nullptr;
    ProjectHeaderView* m_header = nullptr;
    NewPanelSection* m_newPanel = nullptr;
    QHash<QString, PanelRow*> m_rows;
    QHash<QString, SubagentSection*> m_subagents;
    QHash<QString, GridCardView*> m_grids;
};

} // namespace orlo
