/*
 * Shows one project as a sidebar card: a header and, unless collapsed, its grids, its ungrouped
 * panel rows each followed by a sub-agent list, and the new-panel section. A refresh enters
 * through the card's setProject, which reads the sidebar's models, values and state, hands the
 * data down to the children and re-uses widgets found by grid, panel or pane id. Actions travel
 * the other way, through the sidebar, its view state and its callbacks. Drag feedback, expanded
 * lists and card heights live in the sidebar's state. The sidebar pointer must outlive these
 * widgets.
 */
#include "Orlo/UI/Sidebar/ProjectCardView.h"

#include "Orlo/UI/Notes/EditorMenu.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Sidebar/SidebarFont.h"
#include "Orlo/UI/Chrome/HeaderIconButton.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Chrome/PlainText.h"
#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Sidebar/PanelDrag.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "Orlo/UI/Sidebar/PanelRow.h"
#include "Orlo/UI/Sidebar/SidebarGeometry.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/SidebarTexts.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/PanelTitles/SessionTitleCache.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Workspace/WorkstreamCreation.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace orlo {

namespace {

using SidebarFont::sized;

// A symbol and a count in one tint, or a filled dot when there is no symbol.
class CountBadge : public QWidget {
public:
    CountBadge(QString symbol, int count, QColor tint, QString tooltip, QWidget* parent)
        : QWidget(parent), m_symbol(std::move(symbol)), m_count(count), m_tint(std::move(tint))
    {
        PlainText::setToolTip(this, tooltip);
        // The dot is 6 wide. Otherwise the width is the 9 wide symbol, a gap of 2 and the digits,
        // which is why paintEvent starts the number at 11; ceil keeps a fractional digit width
        // from being cut.
        const qreal w = m_symbol.isEmpty() ? 6 : 9 + 2 + QFontMetricsF(sized(9)).horizontalAdvance(QString::number(count));
        setFixedSize(int(std::ceil(w)), 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_symbol.isEmpty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_tint);
            painter.drawEllipse(QRectF(0, 4, 6, 6));
            return;
        }
        SymbolImage::paint(painter, m_symbol, QRectF(0, 2.5, 9, 9), m_tint);
        painter.setFont(sized(9));
        painter.setPen(m_tint);
        painter.drawText(QRectF(11, 0, width() - 11, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(m_count));
    }

private:
    QString m_symbol;
    int m_count;
    QColor m_tint;
};

QColor green()
{
    return QColor::fromRgbF(0.20f, 0.78f, 0.35f);
}

} // namespace

// ------------------------------------------------------------------ header

ProjectHeaderView::ProjectHeaderView(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    const QPalette& pal = palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(17, 2, 0, 2);
    row->setSpacing(4);
    m_name = new QLabel(this);
    m_name->setFont(sized(13, QFont::DemiBold));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(20);
    // Ignored lets the name take whatever width is left, down to 20, so a long project name cannot
    // widen the card.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_name, 1);
    m_workstream = new QLabel(this);
    m_workstream->setFont(sized(10));
    m_workstream->setTextFormat(Qt::PlainText);
    m_workstream->setStyleSheet(QStringLiteral("color: palette(mid)"));
    row->addWidget(m_workstream);
    m_missing = new QLabel(QStringLiteral("⚠ Folder missing"), this);
    m_missing->setFont(sized(9));
    m_missing->setStyleSheet(QStringLiteral("color: %1").arg(ChromeColours::orange().name()));
    row->addWidget(m_missing);
    row->addSpacing(6);
    const QColor rest = ChromeColours::tertiary(pal);
    m_config = new HeaderIconButton(QStringLiteral("gearshape"), 10, false, rest, QString(), [this] { openPage(true); }, this);
    m_changes = new HeaderIconButton(QStringLiteral("arrow.triangle.branch"), 10, false, rest, QString(),
                                     [this] { openPage(false); }, this);
    // The button outlives many setProject calls, so the branch and project are read when it is
    // clicked. Without a branch or a callback the click does nothing.
    m_review = new HeaderIconButton(QStringLiteral("checkmark.seal"), 10, false, rest, QString(), [this] {
        if (m_branch && m_sidebar->callbacks().onReviewMainline)
            m_sidebar->callbacks().onReviewMainline(m_project, *m_branch);
    }, this);
    row->addWidget(m_config);
    row->addWidget(m_changes);
    row->addWidget(m_review);
    m_badges = new QWidget(this);
    auto* badges = new QHBoxLayout(m_badges);
    badges->setContentsMargins(4, 0, 0, 0);
    badges->setSpacing(6);
    row->addWidget(m_badges);
}

void ProjectHeaderView::setProject(const Project& project, bool collapsed, bool isMissing)
{
    m_project = project;
    m_collapsed = collapsed;
    WorkspaceController* workspace = m_sidebar->models().workspace;
    const PanelViewState& viewState = *m_sidebar->models().viewState;
    const bool selected = m_sidebar->selectedProjectId() == project.id;

    // The name is cut to the width the label has right now, with 20 as the floor; each call cuts
    // it afresh from the full name.
    PlainText::setText(m_name, QFontMetricsF(m_name->font()).elidedText(OutsideText::line(project.name), Qt::ElideMiddle,
                                                                         std::max(20, m_name->width())));
    PlainText::setToolTip(m_name, project.path);
    const std::optional<QString> label = WorkstreamCreation::parentLabel(project, workspace->workspace());
    PlainText::setLine(m_workstream, label.value_or(QString()));
    m_workstream->setVisible(label.has_value());
    m_missing->setVisible(isMissing);
    PlainText::setToolTip(m_missing, QStringLiteral("Folder is missing: ") + OutsideText::line(project.path)
                          + QStringLiteral(". Right-click → Remove from Space to drop it."));

    // A button lights only for the selected project; being in the focused set is not enough by
    // itself.
    m_config->setLit(selected && viewState.focusedConfigs.contains(project.id));
    PlainText::setToolTip(m_config, QStringLiteral("Open Config — CLAUDE.md, .claude and docs for ")
                                          + OutsideText::line(project.name));
    m_changes->setLit(selected && viewState.focusedChangesPages.contains(project.id));
    PlainText::setToolTip(m_changes, QStringLiteral("Open Changes — uncommitted work across every checkout of ")
                                           + OutsideText::line(project.name));
    const auto& branches = m_sidebar->values().currentBranchByRepo;
    // An unknown branch becomes none, which hides the Review button here and leaves the entry out
    // of fillMenu.
    m_branch = branches.contains(project.path) ? std::optional(branches.value(project.path)) : std::nullopt;
    m_review->setVisible(m_branch.has_value());
    if (m_branch) {
        m_review->setLit(selected && viewState.focusedReviews.contains(project.id));
        PlainText::setToolTip(m_review, QStringLiteral("Open Review — what landed on ") + OutsideText::line(*m_branch));
    }

    QList<PanelActivity> activities;
    // Gathers the facts ProjectActivity::summary needs. A panel counts as held by a terminal when
    // the workspace has a controller for its id.
    for (const Panel& panel : project.panels) {
        activities.append({panel.kind, panel.sessionId, workspace->controller(panel.id) != nullptr,
                           workspace->isBusy(panel.id), workspace->isRunning(panel.id)});
    }
    // Only the session ids matter, so the keys are taken and the values dropped. Without an
    // attention model the set stays empty and no flag is raised.
    QSet<QString> flagged;
    if (SessionAttention* attention = m_sidebar->models().attention) {
        for (auto it = attention->flagged().cbegin(); it != attention->flagged().cend(); ++it)
            flagged.insert(it.key());
    }
    const ProjectActivity::Summary summary =
        ProjectActivity::summary(activities, m_sidebar->values().liveSessionIds, flagged);
    // An unchanged summary keeps the badge widgets it already has. The empty check also lets the
    // block run when no badge exists yet; with nothing to show it then adds nothing.
    if (summary != m_summary || m_badges->layout()->count() == 0) {
        m_summary = summary;
        QLayout* layout = m_badges->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (summary.runningShells > 0)
            layout->addWidget(new CountBadge(QStringLiteral("terminal"), summary.runningShells,
                                             ChromeColours::secondary(palette()),
                                             SidebarTexts::shellsTooltip(summary.runningShells), m_badges));
        if (summary.liveAgents > 0)
            layout->addWidget(new CountBadge(QStringLiteral("sparkle"), summary.liveAgents, green(),
                                             SidebarTexts::agentsTooltip(summary.liveAgents), m_badges));
        if (summary.hasFlagged)
            layout->addWidget(new CountBadge(QString(), 0, ChromeColours::orange(),
                                             QStringLiteral("A session is waiting on you"), m_badges));
    }
    m_badges->setVisible(summary.runningShells > 0 || summary.liveAgents > 0 || summary.hasFlagged);
    // The 6 below an open header parts it from the rows; paintEvent subtracts the same margin to
    // keep the chevron level with the name.
    setContentsMargins(0, 0, 0, collapsed ? 0 : 6);
    update();
}

QStringList ProjectHeaderView::badgeTooltips() const
{
    QStringList tips;
    // isVisibleTo asks whether the badges would show if the header did, so the answer does not
    // depend on the window being on screen.
    if (!m_badges->isVisibleTo(const_cast<ProjectHeaderView*>(this)))
        return tips;
    for (QWidget* badge : m_badges->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        tips.append(badge->toolTip());
    return tips;
}

bool ProjectHeaderView::showsReviewButton() const
{
    return m_branch.has_value();
}

void ProjectHeaderView::openPage(bool config)
{
    // Selecting comes with the opening because setProject lights the page buttons only for the
    // selected project.
    m_sidebar->selectProject(m_project.id);
    if (config)
        m_sidebar->models().viewState->openConfig(m_project.id);
    else
        m_sidebar->models().viewState->openChanges(m_project.id);
}

void ProjectHeaderView::fillMenu(QMenu& menu)
{
    // The entries that capture this copy keep acting on the project the menu was opened for, even
    // when a refresh replaces m_project while the menu is up.
    const Project project = m_project;
    connect(menu.addAction(QStringLiteral("Project Config")), &QAction::triggered, this, [this] { openPage(true); });
    connect(menu.addAction(QStringLiteral("Project Changes")), &QAction::triggered, this, [this] { openPage(false); });
    if (m_branch) {
        // The branch is tested again on click: the menu runs its own event loop, and a refresh in
        // that time may have cleared it.
        connect(menu.addAction(PlainText::menu(QStringLiteral("Review ") + OutsideText::line(*m_branch))), &QAction::triggered, this, [this, project] {
            if (m_branch && m_sidebar->callbacks().onReviewMainline)
                m_sidebar->callbacks().onReviewMainline(project, *m_branch);
        });
    }
    // Labelled with the folder's name, not the project's, since the callback is given the path: a
    // path ending in work/site reads "Skills in site…".
    connect(menu.addAction(PlainText::menu(QStringLiteral("Skills in ")
                                                   + OutsideText::line(QFileInfo(project.path).fileName()) + QStringLiteral("…"))),
            &QAction::triggered, this, [this, project] {
                if (m_sidebar->callbacks().onOpenSkills)
                    m_sidebar->callbacks().onOpenSkills(project.path);
            });
    QMenu* openIn = menu.addMenu(QStringLiteral("Open Project In"));
    EditorMenu::fill(openIn, project.path, std::nullopt, EditorMenu::Scope::folder);
    // A workstream is not offered workstreams of its own.
    if (!project.isWorkstream()) {
        connect(menu.addAction(QStringLiteral("New Workstream…")), &QAction::triggered, this,
                [this, project] { m_sidebar->createWorkstream(project); });
    }
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
            [this, project] { m_sidebar->renameProject(project); });
    connect(menu.addAction(QStringLiteral("Remove from Space")), &QAction::triggered, this,
            [this, project] { m_sidebar->confirmProjectRemoval(project); });
}

void ProjectHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the chevron on the part above the bottom margin: at height 32 with the margin of 6,
    // cy is 13.
    const qreal cy = (height() - contentsMargins().bottom()) / 2.0;
    // Moving the origin to the chevron's middle first makes the rotation turn it in place; 90
    // degrees points it down for an open card.
    painter.translate(4.5, cy);
    if (!m_collapsed)
        painter.rotate(90);
    SymbolImage::paint(painter, QStringLiteral("chevron.right"), QRectF(-4, -4, 8, 8), ChromeColours::tertiary(palette()));
}

void ProjectHeaderView::mousePressEvent(QMouseEvent* event)
{
    // A press only arms the header. Whether it becomes a toggle or a drag is settled by the
    // release or by the distance moved.
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position();
    }
}

void ProjectHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton)
        && (event->position() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed before the signal, because the card answers it with a drag that blocks until
        // the drop. The release that ends it then cannot toggle the card.
        m_pressed = false;
        emit dragRequested();
    }
}

void ProjectHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    // exchange disarms on every left release, also one outside the header, which then toggles
    // nothing.
    if (event->button() == Qt::LeftButton && std::exchange(m_pressed, false) && rect().contains(event->position().toPoint()))
        m_sidebar->toggleCollapsed(m_project.id);
}

void ProjectHeaderView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu;
    fillMenu(menu);
    menu.exec(event->globalPos());
}

// ------------------------------------------------------------------ grid card

GridCardView::GridCardView(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Made once with an empty delegate; setEntry looks it up with findChild and uses it unchecked,
    // so it must exist before the first setEntry.
    new PanelDropTarget(this, {});
}

void GridCardView::setEntry(const GridSet::Entry& entry, const Project& project)
{
    // Compared before the two fields are overwritten, since afterwards the answer would be true
    // each time.
    const bool sameGrid = entry == m_entry && project.panels == m_project.panels;
    m_entry = entry;
    m_project = project;
    PanelViewState& viewState = *m_sidebar->models().viewState;
    m_live = viewState.display(project.id).kind == PanelViewState::Displayed::Kind::grids
        && viewState.gridSet(project.id).liveId == entry.id;
    setToolTip(m_live ? QStringLiteral("This grid is on screen") : QStringLiteral("Show this grid"));
    // paintEvent builds the same key to decide on the drop ring, so the two spellings must stay
    // equal.
    const QString key = QStringLiteral("grid:") + entry.id;
    const QString projectId = project.id;
    // The delegate runs later, on a drop, so the ids are captured by value while m_project is read
    // at that time. Nothing is selected unless addPanel accepts the panel.
    findChild<PanelDropTarget*>()->setDelegate(
        {[this, key](bool targeted) { m_sidebar->targeting(key, targeted); },
         [this, projectId, gridId = entry.id](const QString& panelId) {
             PanelViewState& state = *m_sidebar->models().viewState;
             // Another project's panel would be a pane this grid can never draw.
             if (!holdsPanel(m_project, panelId) || !state.addPanel(panelId, gridId, projectId))
                 return;
             m_sidebar->selectProject(projectId);
             state.focusPanels(projectId);
             m_sidebar->models().workspace->select(panelId, projectId);
         }});

    // Members: compact rows for panels, tiles for pages, one per pane.
    QSet<QString> seen;
    for (const Pane& pane : entry.grid.panes) {
        seen.insert(pane.id);
        // Null for a pane without a widget yet; the casts below also give null when the pane has
        // changed between panel and page, and both cases build a new member.
        QWidget* member = m_members.value(pane.id);
        if (const std::optional<QString> panelId = pane.content.panelId()) {
            const auto found = std::find_if(project.panels.cbegin(), project.panels.cend(),
                                            [&](const Panel& p) { return p.id == *panelId; });
            auto* row = qobject_cast<PanelRow*>(member);
            if (found == project.panels.cend()) {
                // The panel has left the project. Its pane stays without a member, which
                // placeMembers and the listing methods skip.
                SidebarWidgets::retire(member);
                m_members.remove(pane.id);
                continue;
            }
            if (!row) {
                SidebarWidgets::retire(member);
                row = new PanelRow(m_sidebar->models().titles, this);
                m_members.insert(pane.id, row);
                // A child added to a parent that is already visible stays hidden until shown.
                row->show();
            }
            row->setInputs(m_sidebar->rowInputs(*found, project, true));
        } else {
            const std::optional<GridCardLayout::PageTile> tile = GridCardLayout::pageTile(pane.content);
            auto* button = qobject_cast<SidebarGlyphButton*>(member);
            // A tile is kept while its text still equals the bounded title; a changed title makes
            // a new tile.
            if (!button || button->text() != OutsideText::line(tile->title)) {
                SidebarWidgets::retire(member);
                button = new SidebarGlyphButton(tile->symbol, tile->title, 10, 11, this);
                PlainText::setToolTip(button, tile->title);
                connect(button, &QAbstractButton::clicked, this, &GridCardView::selectGrid);
                m_members.insert(pane.id, button);
                button->show();
            }
        }
    }
    // Removes the members of panes that are gone from the grid. erase yields the next position, so
    // the step forward is taken only for kept ones.
    for (auto it = m_members.begin(); it != m_members.end();) {
        if (!seen.contains(it.key())) {
            delete it.value();
            it = m_members.erase(it);
        } else {
            ++it;
        }
    }
    // The height follows from the grid, so the parent layout is asked again only when something
    // changed. placeMembers runs either way, since a member built just now needs its box and no
    // resize may come.
    if (!sameGrid)
        updateGeometry();
    placeMembers();
    update();
}

QList<PanelRow*> GridCardView::memberRows() const
{
    // Walks the panes, not m_members, so the rows come in pane order.
    QList<PanelRow*> rows;
    for (const Pane& pane : m_entry.grid.panes) {
        if (auto* row = qobject_cast<PanelRow*>(m_members.value(pane.id)))
            rows.append(row);
    }
    return rows;
}

QList<SidebarGlyphButton*> GridCardView::pageTiles() const
{
    QList<SidebarGlyphButton*> tiles;
    for (const Pane& pane : m_entry.grid.panes) {
        if (auto* tile = qobject_cast<SidebarGlyphButton*>(m_members.value(pane.id)))
            tiles.append(tile);
    }
    return tiles;
}

int GridCardView::heightForWidth(int) const
{
    // Adds the 3 inside and 2 outside, above and below, that placeMembers takes off again: an area
    // of 56 gives 66. The two must change together.
    return int(GridCardLayout::areaHeight(m_entry.grid) + 2 * 3 + 2 * 2);
}

QSize GridCardView::sizeHint() const
{
    return {160, heightForWidth(160)};
}

void GridCardView::placeMembers()
{
    const QRectF area = QRectF(rect()).adjusted(3, 2 + 3, -3, -2 - 3);
    for (const Pane& pane : m_entry.grid.panes) {
        QWidget* member = m_members.value(pane.id);
        if (!member)
            continue;
        const QRectF box = GridCardLayout::memberRect(pane, m_entry.grid, area.size()).translated(area.topLeft());
        // Insets by 1 and rounds outward to whole pixels: a box from 10.4 to 50.6 becomes 11.4 to
        // 49.6 and then 11 to 50.
        member->setGeometry(box.adjusted(1, 1, -1, -1).toAlignedRect());
    }
}

void GridCardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeMembers();
}

void GridCardView::selectGrid()
{
    m_sidebar->selectProject(m_project.id);
    PanelViewState& viewState = *m_sidebar->models().viewState;
    viewState.focusPanels(m_project.id);
    viewState.selectGrid(m_entry.id, m_project.id);
}

void GridCardView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        selectGrid();
}

void GridCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ChromeColours::primary(palette());
    const QRectF box = QRectF(rect()).adjusted(0, 2, 0, -2);
    const qreal line = m_live ? 1.5 : 1;
    painter.setBrush(ChromeColours::withAlpha(primary, m_live ? 0.05 : 0.02));
    painter.setPen(QPen(m_live ? ChromeColours::withAlpha(m_sidebar->accent(), 0.7) : ChromeColours::withAlpha(primary, 0.1),
                        line));
    // Inset by half the pen so the stroke stays inside the box: 0.75 for the live card's 1.5 line.
    painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 8, 8);
    if (m_sidebar->state().panelDropTarget == QStringLiteral("grid:") + m_entry.id) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_sidebar->accent(), 1.5));
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
}

// ------------------------------------------------------------------ sub-agents

SubagentSection::SubagentSection(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 0, 0, 0);
    m_layout->setSpacing(0);
    m_disclosure = new SidebarGlyphButton(QStringLiteral("arrow.turn.down.right"), QString(), 9, 10, this);
    m_layout->addWidget(m_disclosure);
    connect(m_disclosure, &QAbstractButton::clicked, this, [this] {
        // remove returns false when the id was absent, and then it is inserted, so one click
        // toggles. The set belongs to the sidebar, so a list stays open when this widget is
        // replaced; setPanel reads it on the next refresh.
        QSet<QString>& open = m_sidebar->state().expandedSubagentParents;
        if (!open.remove(m_sessionId))
            open.insert(m_sessionId);
        m_sidebar->refreshNow();
    });
    // Hidden until setPanel finds sub-agents to list.
    hide();
}

QString SubagentSection::countText(int count)
{
    return count == 1 ? QStringLiteral("1 subagent") : QString::number(count) + QStringLiteral(" subagents");
}

void SubagentSection::setPanel(const Panel& panel)
{
    const QList<SessionRecord> records =
        panel.sessionId ? m_sidebar->values().subagents.value(*panel.sessionId) : QList<SessionRecord>();
    if (records.isEmpty()) {
        hide();
        return;
    }
    // Records are looked up only for a panel with a session, so the id is present here.
    m_sessionId = *panel.sessionId;
    const bool expanded = m_sidebar->state().expandedSubagentParents.contains(m_sessionId);
    m_disclosure->setText(countText(int(records.size())));
    m_disclosure->setTrailingSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    // The rows are built anew on each call. Detaching them at once keeps subagentRows, which lists
    // direct children, from returning retired ones.
    for (SidebarGlyphButton* row : subagentRows()) {
        m_layout->removeWidget(row);
        row->setParent(nullptr);
        SidebarWidgets::retire(row);
    }
    if (expanded) {
        for (const SessionRecord& record : records) {
            QString title;
            if (SessionTitleCache* titles = m_sidebar->models().titles)
                title = titles->title(record.id).value_or(QString());
            // Without a cached title the row falls back to the first 8 characters of the id:
            // 3f9a01bc-77 gives "Subagent 3f9a01bc".
            if (title.isEmpty())
                title = QStringLiteral("Subagent ") + record.id.left(8);
            auto* row = new SidebarGlyphButton(record.isLive ? QStringLiteral("arrow.turn.down.right") : QStringLiteral("checkmark"),
                                               title, 9, 10, this);
            row->setProperty("sessionId", record.id);
            row->setProperty("isLive", record.isLive);
            if (!record.isLive)
                row->setTint(ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.6));
            connect(row, &QAbstractButton::clicked, this, [this, id = record.id] {
                if (m_sidebar->callbacks().onOpenSession)
                    m_sidebar->callbacks().onOpenSession(id);
            });
            m_layout->addWidget(row);
        }
    }
    show();
}

QList<SidebarGlyphButton*> SubagentSection::subagentRows() const
{
    QList<SidebarGlyphButton*> rows = findChildren<SidebarGlyphButton*>(Qt::FindDirectChildrenOnly);
    // The disclosure button has the same type and parent as the rows, so it is taken out by hand.
    rows.removeAll(m_disclosure);
    return rows;
}

// ------------------------------------------------------------------ card

ProjectCardView::ProjectCardView(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 7, 8, 7);
    m_layout->setSpacing(2);
    m_header = new ProjectHeaderView(sidebar, this);
    m_newPanel = new NewPanelSection(sidebar, this);
    // Accepts project drags; panel drags are taken by the drop targets on rows and grids, and
    // event turns them away here.
    setAcceptDrops(true);
    connect(m_header, &ProjectHeaderView::dragRequested, this, &ProjectCardView::startDrag);
}

void ProjectCardView::setProject(const Project& project)
{
    m_project = project;
    const bool collapsed = m_sidebar->collapsedProjectIds().contains(project.id);
    m_header->setProject(project, collapsed, m_sidebar->isMissing(project));

    // order collects the widgets wanted in the layout, top to bottom; the layout is compared with
    // it at the end.
    QList<QWidget*> order{m_header};
    if (!collapsed) {
        const GridSet grids = m_sidebar->models().viewState->gridSet(project.id);
        QSet<QString> gridIds;
        for (const GridSet::Entry& entry : grids.entries) {
            gridIds.insert(entry.id);
            // operator[] enters a null pointer for a new grid id, and the reference lets the new
            // card be stored straight into the map.
            GridCardView*& card = m_grids[entry.id];
            if (!card)
                card = new GridCardView(m_sidebar, this);
            card->setEntry(entry, project);
            order.append(card);
        }
        for (auto it = m_grids.begin(); it != m_grids.end();) {
            if (!gridIds.contains(it.key())) {
                SidebarWidgets::retire(it.value());
                it = m_grids.erase(it);
            } else {
                ++it;
            }
        }
        QSet<QString> shown;
        for (const Panel& panel : m_sidebar->ungroupedPanels(project)) {
            shown.insert(panel.id);
            PanelRow*& row = m_rows[panel.id];
            if (!row) {
                row = new PanelRow(m_sidebar->models().titles, this);
                new PanelDropTarget(row, {});
            }
            row->setInputs(m_sidebar->rowInputs(panel, project, false));
            const QString key = QStringLiteral("row:") + panel.id;
            row->setDropTargeted(m_sidebar->state().panelDropTarget == key);
            const QString projectId = project.id, withId = panel.id;
            // Dropping one panel on another's row makes a grid of the two. The ids are captured by
            // value because the callback runs long after this loop; a refused createGrid leaves
            // the selection alone.
            row->findChild<PanelDropTarget*>()->setDelegate(
                {[this, key](bool targeted) { m_sidebar->targeting(key, targeted); },
                 [this, projectId, withId](const QString& dropped) {
                     PanelViewState& state = *m_sidebar->models().viewState;
                     // Another project's panel would be a pane its grid can never draw.
                     if (!holdsPanel(m_project, dropped) || !state.createGrid(dropped, withId, projectId))
                         return;
                     m_sidebar->selectProject(projectId);
                     state.focusPanels(projectId);
                     m_sidebar->models().workspace->select(dropped, projectId);
                 }});
            order.append(row);
            // Each row has its sub-agent section under the same panel id, present even when
            // hidden; the clean-up below relies on that to remove the pair together.
            SubagentSection*& subagents = m_subagents[panel.id];
            if (!subagents)
                subagents = new SubagentSection(m_sidebar, this);
            subagents->setPanel(panel);
            order.append(subagents);
        }
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (!shown.contains(it.key())) {
                SidebarWidgets::retire(it.value());
                SidebarWidgets::retire(m_subagents.take(it.key()));
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
        m_newPanel->setProject(project);
        order.append(m_newPanel);
    } else {
        // Collapsing drops the child widgets instead of hiding them, so opening the card builds
        // them again. Only the new-panel section is kept and hidden.
        for (QWidget* widget : m_grids)
            SidebarWidgets::retire(widget);
        m_grids.clear();
        for (QWidget* widget : m_rows)
            SidebarWidgets::retire(widget);
        m_rows.clear();
        for (QWidget* widget : m_subagents)
            SidebarWidgets::retire(widget);
        m_subagents.clear();
    }

    // Lay the children out in order, re-using the layout when it already matches.
    bool same = m_layout->count() == order.size();
    for (int i = 0; same && i < order.size(); ++i)
        same = m_layout->itemAt(i)->widget() == order.at(i);
    if (!same) {
        // Deleting a layout item does not delete its widget, so the widgets survive and can be
        // added again.
        while (QLayoutItem* item = m_layout->takeAt(0))
            delete item;
        for (QWidget* widget : order)
            m_layout->addWidget(widget);
    }
    m_newPanel->setVisible(!collapsed);
    // Sub-agent sections are left out because setPanel has already decided whether they show;
    // forcing them visible would uncover empty ones.
    for (QWidget* widget : order) {
        if (widget != m_newPanel && !qobject_cast<SubagentSection*>(widget))
            widget->setVisible(true);
    }
    update();
}

QList<PanelRow*> ProjectCardView::rows() const
{
    // Read from the layout to get display order. Rows inside a grid card are not included, as they
    // belong to that card.
    QList<PanelRow*> out;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* row = qobject_cast<PanelRow*>(m_layout->itemAt(i)->widget()))
            out.append(row);
    }
    return out;
}

QList<GridCardView*> ProjectCardView::gridCards() const
{
    QList<GridCardView*> out;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* card = qobject_cast<GridCardView*>(m_layout->itemAt(i)->widget()))
            out.append(card);
    }
    return out;
}

void ProjectCardView::startDrag()
{
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The payload is the bare project id as text; the event method of the card it lands on reads
    // it back as the project to move.
    data->setText(m_project.id);
    drag->setMimeData(data);
    QFont font = sized(12, QFont::DemiBold);
    const QString name = QFontMetricsF(font).elidedText(OutsideText::line(m_project.name), Qt::ElideMiddle, 320);
    const QSizeF size = QFontMetricsF(font).size(Qt::TextSingleLine, name) + QSizeF(12, 12);
    QPixmap preview(size.toSize());
    preview.fill(Qt::transparent);
    QPainter painter(&preview);
    painter.setFont(font);
    painter.setPen(ChromeColours::primary(palette()));
    painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, name);
    painter.end();
    drag->setPixmap(preview);
    // Blocks until the drag is over; Qt disposes of the drag object itself.
    drag->exec(Qt::MoveAction);
}

void ProjectCardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_sidebar->state().cardHeights.insert(m_project.id, height());
}

bool ProjectCardView::event(QEvent* event)
{
    SidebarState& state = m_sidebar->state();
    // Tells whether the dragged project would go before this one; a card with no recorded height
    // passes none.
    const auto side = [&](const QPointF& pos) {
        return ProjectDrop::placesBefore(pos.y(), state.cardHeights.contains(m_project.id)
                                                      ? std::optional(state.cardHeights.value(m_project.id))
                                                      : std::nullopt);
    };
    const auto hover = [&](bool before) {
        const auto next = ProjectDrop::hovered(state.dropIndicator, m_project.id, before);
        // Drag moves arrive in a steady stream, so the card repaints only when the indicator
        // changes.
        if (next != state.dropIndicator) {
            state.dropIndicator = next;
            update();
        }
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Turns away a panel in flight, and data without text, which cannot hold a project id.
        // Returning true ends the handling here, with the event marked ignored.
        if (PanelDrag::isDraggingPanel() || !drag->mimeData()->hasText()) {
            drag->ignore();
            return true;
        }
        hover(side(drag->position()));
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        state.dropIndicator = ProjectDrop::exited(state.dropIndicator, m_project.id);
        update();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool before = side(drop->position());
        state.dropIndicator = ProjectDrop::exited(state.dropIndicator, m_project.id);
        update();
        if (PanelDrag::isDraggingPanel() || !drop->mimeData()->hasText()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        const QString dragged = drop->mimeData()->text();
        const QString target = m_project.id;
        // Queued so the workspace changes only after this handler has returned. The lambda takes
        // ids by value and nothing of the card, so it holds up if the card is gone by then, and
        // the QPointer covers the sidebar.
        QMetaObject::invokeMethod(
            m_sidebar,
            [sidebar = QPointer<WorkspaceSidebar>(m_sidebar), dragged, target, before] {
                if (!sidebar)
                    return;
                sidebar->state().dropIndicator.reset();
                sidebar->models().workspace->moveProject(dragged, target, before);
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void ProjectCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = ChromeColours::primary(palette());
    painter.setBrush(ChromeColours::withAlpha(primary, 0.03));
    painter.setPen(QPen(ChromeColours::withAlpha(primary, 0.07), 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace orlo
