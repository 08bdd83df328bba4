/*
 * Joins the skill list, its detail and the graph to one audience cache and to the writes on disk.
 * The constructor only builds widgets; reload(), first run when the pane is shown, hands the
 * roots, projects, agents and spaces to the cache, whose published signal makes cachePublished()
 * redraw header, banner, list and detail. Filter, query and selected name live in members and are
 * applied again on each redraw. toggle() writes directly, while fork() and adopt() go through
 * runWrite(), which disables the pane and works on m_queue. Both ways end in a reload, so the
 * cells shown come from the cache and are not adjusted by hand.
 */
#include "Orlo/UI/Skills/SkillsPane.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Skills/SkillAdoption.h"
#include "OrloCore/Skills/SkillFiles.h"
#include "OrloCore/Skills/SkillProjection.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Skills/SegmentedPicker.h"
#include "Orlo/UI/Skills/SkillAdoptionText.h"
#include "Orlo/UI/Skills/SkillAdoptionViews.h"
#include "Orlo/UI/Skills/SkillAudienceCache.h"
#include "Orlo/UI/Skills/SkillDetailView.h"
#include "Orlo/UI/Skills/SkillGraphView.h"
#include "Orlo/UI/Skills/SkillListModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlo {

namespace {

// In the secondary text colour, following the theme.
QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(10.5);
    label->setFont(font);
    PaletteTone::follow(label, QPalette::WindowText, [](const QPalette& p) { return ChromeColours::secondary(p); });
    // Without this Qt guesses the format from the text, and a caption holding something like a tag
    // would be rendered as HTML.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A source chip of the filter bar: a capsule, filled when chosen.
class FilterChip : public QToolButton {
public:
    FilterChip(const QString& title, QWidget* parent) : QToolButton(parent)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        QFont small = font();
        small.setPointSizeF(10.5);
        setFont(small);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Leaves 7 pixels beside the text and 3 above and below. paintEvent() draws the whole chip
        // itself and relies on this room.
        return {metrics.horizontalAdvance(text()) + 14, metrics.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1-pixel outline on whole pixels and keeps it inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor secondary = ChromeColours::secondary(palette());
        painter.setBrush(isChecked() ? ChromeColours::withAlpha(secondary, 0.22) : QColor(Qt::transparent));
        painter.setPen(QPen(ChromeColours::withAlpha(secondary, 0.3), 1));
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        painter.setPen(ChromeColours::primary(palette()));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

// m_axis is worked out from the member m_focus, as the parameter has been moved from by then, so
// m_focus has to be declared before m_axis. A focus on a space or project opens the graph, no
// focus opens the list. Without a workspace there are no spaces or projects, and only the system
// scope remains.
SkillsPane::SkillsPane(SkillsFocus focus, WorkspaceController* workspace, SkillRoots roots, QWidget* parent)
    : QWidget(parent)
    , m_focus(std::move(focus))
    , m_workspace(workspace)
    , m_roots(std::move(roots))
    , m_cache(new SkillAudienceCache(this))
    , m_axis(m_focus.kind == SkillsFocus::Kind::all ? SkillsFocus::Axis::bySkill : SkillsFocus::Axis::graph)
{
    // The column must exist before buildHeader(), which adds to it through layout(), just as
    // m_content must exist before buildListPage(). The order of these calls is the order on
    // screen.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(divider(this));
    m_banner = new SkillAdoptionBanner(this);
    m_banner->hide();
    column->addWidget(m_banner);
    m_content = new QStackedWidget(this);
    buildListPage();
    column->addWidget(m_content, 1);

    connect(m_banner, &SkillAdoptionBanner::reviewRequested, this, &SkillsPane::openReview);
    connect(m_banner, &SkillAdoptionBanner::adoptRequested, this, &SkillsPane::adopt);
    connect(m_banner, &SkillAdoptionBanner::dismissed, this, [this] {
        m_adoptionDismissed = true;
        refreshBanner();
    });
    connect(m_cache, &SkillAudienceCache::published, this, &SkillsPane::cachePublished);
    if (m_workspace)
        connect(m_workspace, &WorkspaceController::workspaceChanged, this, &SkillsPane::workspaceChanged);
    // Comes last because it needs the picker, the stack and the list page, and may build the graph
    // at once.
    setAxis(m_axis);
    refreshHeader();
}

SkillsPane::~SkillsPane()
{
    // Lets a write that is still running finish before the members go. A result it posts for the
    // pane then finds a null pointer and is dropped.
    m_queue.waitForDone();
}

void SkillsPane::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    m_axisPicker = new SegmentedPicker({QStringLiteral("By skill"), QStringLiteral("Graph")}, header);
    m_axisPicker->setFixedWidth(200);
    row->addWidget(m_axisPicker);
    row->addStretch(1);
    m_reportLabel = captionLabel(QString(), header);
    m_reportLabel->hide();
    row->addWidget(m_reportLabel);
    m_countLabel = captionLabel(QString(), header);
    row->addWidget(m_countLabel);
    layout()->addWidget(header);
    connect(m_axisPicker, &SegmentedPicker::chosen, this,
            [this](int index) { setAxis(index == 1 ? SkillsFocus::Axis::graph : SkillsFocus::Axis::bySkill); });
}

void SkillsPane::buildListPage()
{
    m_split = new QSplitter(Qt::Horizontal, m_content);
    m_split->setChildrenCollapsible(false);
    auto* left = new QWidget(m_split);
    left->setMinimumWidth(260);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);

    auto* bar = new QWidget(left);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(10, 10, 10, 10);
    barColumn->setSpacing(8);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    for (const SkillSourceFilter filter : SkillRowModel::allFilters()) {
        auto* chip = new FilterChip(SkillRowModel::title(filter), bar);
        chip->setChecked(filter == m_sourceFilter);
        // Clicking the chosen chip unchecks it by itself; setSourceFilter() then sets all chips
        // anew, so exactly one ends up checked.
        connect(chip, &QToolButton::clicked, this, [this, filter] { setSourceFilter(filter); });
        chips->addWidget(chip);
        // Kept in the order of allFilters(), because setSourceFilter() matches the two by index.
        m_chips.append(chip);
    }
    chips->addStretch(1);
    barColumn->addLayout(chips);
    m_search = new QLineEdit(bar);
    m_search->setPlaceholderText(QStringLiteral("Search skills"));
    m_search->setClearButtonEnabled(true);
    QFont small = m_search->font();
    small.setPointSizeF(10.5);
    m_search->setFont(small);
    connect(m_search, &QLineEdit::textChanged, this, &SkillsPane::setQuery);
    barColumn->addWidget(m_search);
    leftColumn->addWidget(bar);
    leftColumn->addWidget(divider(left));

    m_model = new SkillListModel(this);
    m_list = new QListView(left);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new SkillRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Holds because the delegate gives each row the same height; rows of differing height would
    // need this off.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Only a valid current row changes the selected name. When the current row is lost the name
    // stays, so the row can be chosen again once it is back.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (index.isValid())
            setSelectedSkillName(index.data(SkillListModel::nameRole).toString());
    });
    leftColumn->addWidget(m_list, 1);
    m_split->addWidget(left);

    m_detailStack = new QStackedWidget(m_split);
    m_detailStack->setMinimumWidth(300);
    auto* placeholder = captionLabel(QStringLiteral("Select a skill"), m_detailStack);
    placeholder->setAlignment(Qt::AlignCenter);
    // The placeholder must be added first: refreshDetail() switches by index, 0 for the
    // placeholder and 1 for the detail.
    m_detailStack->addWidget(placeholder);
    m_detailScroll = new QScrollArea(m_detailStack);
    m_detailScroll->setFrameShape(QFrame::NoFrame);
    m_detailScroll->setWidgetResizable(true);
    // A bar that comes and goes would change the width of the detail, and with it the line breaks,
    // whenever the content grows or shrinks.
    m_detailScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_detail = new SkillDetailView(m_detailScroll);
    m_detailScroll->setWidget(m_detail);
    m_detailStack->addWidget(m_detailScroll);
    m_split->addWidget(m_detailStack);
    // The factors share out width gained or lost on resizing; the sizes below set only the first
    // division.
    m_split->setStretchFactor(0, 2);
    m_split->setStretchFactor(1, 3);
    m_split->setSizes({380, 700});
    m_content->addWidget(m_split);

    // The view names the scope and agent but not the skill, so the skill is looked up at the time
    // of the click. If it has gone from the cache, nothing is written.
    connect(m_detail, &SkillDetailView::toggleRequested, this, [this](const SkillScope& scope, const AgentDescriptor& agent, bool on) {
        if (const std::optional<Skill> skill = selectedSkill())
            toggle(*skill, scope, agent, on);
    });
    connect(m_detail, &SkillDetailView::forkRequested, this, &SkillsPane::fork);
}

void SkillsPane::ensureGraph()
{
    // The graph is made when first needed, and again after setAxis() has dropped it.
    if (m_graph)
        return;
    // Through these the graph shares the pane's single write error and its write queue, so a write
    // started there also disables the pane and ends in a reload.
    SkillGraphView::Services services;
    services.writeError = [this] { return m_writeError; };
    services.setWriteError = [this](const std::optional<QString>& error) { setWriteError(error); };
    services.runWrite = [this](auto work, auto done) { runWrite(std::move(work), std::move(done)); };
    m_graph = new SkillGraphView(m_focus, m_workspace, m_cache, m_roots, agents(), std::move(services), m_content);
    m_content->addWidget(m_graph);
}

// ---------------------------------------------------------------------- derived values

QList<AgentDescriptor> SkillsPane::agents() const
{
    QList<AgentDescriptor> result;
    for (const AgentDescriptor& agent : AgentRegistry::all()) {
        // The same test as in agentIndicators(), so no agent listed here is refused a mark for
        // want of the capability.
        if (agent.capabilities.contains(AgentCapabilities::skillLibrary))
            result.append(agent);
    }
    return result;
}

QStringList SkillsPane::spaceSlugs() const
{
    QStringList result;
    if (!m_workspace)
        return result;
    for (const Identity& identity : m_workspace->identities()) {
        // An identity for which no folder is returned has no slug and so no scope of its own.
        if (const std::optional<QString> folder = IdentityAgentDirs::identityDir(identity, m_roots.identities)) {
            const QString slug = PathComponents::last(*folder);
            // The slug goes on into scopes and plug-in directories, so a name that fails the check
            // is left out here, before it is used.
            if (SkillFiles::isSafeName(slug))
                result.append(slug);
        }
    }
    // Sorted so that merely reordering the identities leaves refreshKey() unchanged.
    result.sort();
    return result;
}

QStringList SkillsPane::projectPaths() const
{
    // The set merges a path held by several spaces. Its order is arbitrary, so the list is sorted
    // afterwards; otherwise refreshKey() could differ between two calls and cause needless scans.
    QSet<QString> paths;
    if (m_workspace) {
        for (const Space& space : m_workspace->workspace().spaces) {
            for (const Project& project : space.projects)
                paths.insert(project.path);
        }
    }
    QStringList result(paths.cbegin(), paths.cend());
    result.sort();
    return result;
}

QStringList SkillsPane::pluginRoots() const
{
    QStringList result;
    const QStringList slugs = spaceSlugs();
    // One directory per agent for the system and one for each space: two agents and three spaces
    // give eight.
    for (const AgentDescriptor& agent : agents()) {
        result.append(SkillTargets::pluginsDirectory({SkillScopeKind::system(), agent.id}, m_roots, agent));
        for (const QString& slug : slugs)
            result.append(SkillTargets::pluginsDirectory({SkillScopeKind::space(slug), agent.id}, m_roots, agent));
    }
    return result;
}

QList<QPair<SkillScope, AgentDescriptor>> SkillsPane::scopes() const
{
    QList<QPair<SkillScope, AgentDescriptor>> result;
    // The order is system, spaces, projects, with all agents inside each. Two agents, one space
    // and three projects give 2 * (1 + 1 + 3) = 10 pairs.
    const QList<AgentDescriptor> all = agents();
    for (const AgentDescriptor& agent : all)
        result.append({SkillScope{SkillScopeKind::system(), agent.id}, agent});
    for (const QString& slug : spaceSlugs()) {
        for (const AgentDescriptor& agent : all)
            result.append({SkillScope{SkillScopeKind::space(slug), agent.id}, agent});
    }
    for (const QString& path : projectPaths()) {
        for (const AgentDescriptor& agent : all)
            result.append({SkillScope{SkillScopeKind::project(path), agent.id}, agent});
    }
    return result;
}

QList<SkillsPane::ScopeRow> SkillsPane::scopeRows() const
{
    // Follows the order of scopes(), with one row per place instead of one pair per agent. A
    // project is labelled by its folder, while the kind keeps the full path.
    QList<ScopeRow> rows{{SkillScopeKind::system(), QStringLiteral("System (terminal)")}};
    for (const QString& slug : spaceSlugs())
        rows.append({SkillScopeKind::space(slug), slug});
    for (const QString& path : projectPaths())
        rows.append({SkillScopeKind::project(path), PathComponents::last(path)});
    return rows;
}

QString SkillsPane::refreshKey() const
{
    // Holds just the parts of the workspace that a scan depends on: slugs "a" and "b" with project
    // "/p" give "a,b|/p". A change to anything else leaves the key, and so the loaded data, alone.
    return spaceSlugs().join(QLatin1Char(',')) + QLatin1Char('|') + projectPaths().join(QLatin1Char(','));
}

QList<Skill> SkillsPane::visibleSkills() const
{
    return SkillRowModel::filter(m_cache->skills(), m_sourceFilter, m_query);
}

std::optional<Skill> SkillsPane::selectedSkill() const
{
    if (!m_selectedSkillName)
        return std::nullopt;
    // Searches the whole cache and not the visible rows, so the detail stays open when the filter
    // or query hides its row. The first skill wins when two share the name.
    for (const Skill& skill : m_cache->skills()) {
        if (skill.name == *m_selectedSkillName)
            return skill;
    }
    return std::nullopt;
}

SkillCellState SkillsPane::cellState(const Skill& skill, const SkillScope& scope) const
{
    // Cells are looked up by link name, whereas the selection goes by skill.name; the two must not
    // be swapped.
    return m_cache->state(skill.linkName(), scope);
}

QStringList SkillsPane::blockedNotes(const Skill& skill) const
{
    QStringList notes;
    for (const auto& [scope, agent] : scopes()) {
        // Yields one note per blocked cell, in the order of scopes().
        const SkillCellState state = cellState(skill, scope);
        if (state.isBlocked())
            notes.append(SkillRowModel::blockedText(state.reason));
    }
    return notes;
}

QList<SkillAgentIndicator> SkillsPane::agentGlyphs(const Skill& skill) const
{
    return glyphsOver(skill, scopes(), agents());
}

QList<SkillAgentIndicator> SkillsPane::glyphsOver(const Skill& skill, const QList<QPair<SkillScope, AgentDescriptor>>& pairs,
                                                  const QList<AgentDescriptor>& shown) const
{
    // Gathers the cells by agent. The pairs may cover only some scopes; a shown agent that appears
    // in none of them has no cells and gets an unlit mark.
    QHash<AgentID, QList<SkillCellState>> states;
    for (const auto& [scope, agent] : pairs)
        states[agent.id].append(cellState(skill, scope));
    return SkillRowModel::agentIndicators(shown, states);
}


QString SkillsPane::message(const SkillProjectionError& error)
{
    return SkillAdoptionText::message(error);
}

QString SkillsPane::headerCountText() const
{
    return m_countLabel->text();
}

// ---------------------------------------------------------------------- state

void SkillsPane::setAxis(SkillsFocus::Axis axis)
{
    m_axis = axis;
    m_axisPicker->setCurrent(axis == SkillsFocus::Axis::graph ? 1 : 0);
    if (axis == SkillsFocus::Axis::graph) {
        // The graph has to be in the stack before it can be made the current widget.
        ensureGraph();
        m_content->setCurrentWidget(m_graph);
    } else {
        m_content->setCurrentWidget(m_split);
        // The graph keeps no state across a switch away and back.
        if (m_graph) {
            m_content->removeWidget(m_graph);
            // The object is deleted later by the event loop, but the pointer is cleared at once,
            // so setWriteError() no longer calls it and ensureGraph() builds a new one.
            m_graph->deleteLater();
            m_graph = nullptr;
        }
    }
}

void SkillsPane::setSourceFilter(SkillSourceFilter filter)
{
    m_sourceFilter = filter;
    // setChecked() emits toggled but not clicked, so this does not call back into
    // setSourceFilter().
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setChecked(SkillRowModel::allFilters().at(i) == filter);
    refreshList();
}

void SkillsPane::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    // Stored before the search field is touched: setText() emits textChanged, which calls this
    // method again, and the comparison above then ends the loop.
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    refreshList();
}

void SkillsPane::setSelectedSkillName(const std::optional<QString>& name)
{
    if (name == m_selectedSkillName)
        return;
    m_selectedSkillName = name;
    // Needed when the name is set from code. After a click in the list the current row already
    // carries the name and is left alone.
    syncListSelection();
    refreshDetail();
}

void SkillsPane::setWriteError(const std::optional<QString>& error)
{
    // The one place that spreads an error. The detail is redrawn with it, and the graph and the
    // review dialog are told only while they exist.
    if (error == m_writeError)
        return;
    m_writeError = error;
    refreshDetail();
    if (m_graph)
        m_graph->writeErrorChanged();
    if (m_review)
        m_review->setWriteError(m_writeError);
}

// ---------------------------------------------------------------------- refresh

void SkillsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Scans on the first show, and later only if spaces or projects changed in the meantime, since
    // workspaceChanged() starts no scan while the pane is hidden.
    if (!m_shownOnce || refreshKey() != m_loadedKey) {
        m_shownOnce = true;
        reload();
    }
}

void SkillsPane::workspaceChanged()
{
    // Names, panels and accents redraw; new slugs or project paths rescan.
    if (isVisible() && refreshKey() != m_loadedKey)
        reload();
    refreshDetail();
}

void SkillsPane::reload()
{
    // Recorded when the scan is requested, so a later change of the workspace is measured against
    // what this scan was asked to cover.
    m_loadedKey = refreshKey();
    m_cache->clearFetchedAt();
    m_cache->refresh({m_roots, pluginRoots(), projectPaths(), agents(), spaceSlugs()});
}

void SkillsPane::cachePublished()
{
    refreshHeader();
    refreshBanner();
    refreshList();
    refreshDetail();
}

void SkillsPane::refreshHeader()
{
    m_countLabel->setText(QStringLiteral("%1 skills").arg(m_cache->skills().size()));
    m_reportLabel->setText(m_adoptionReport.value_or(QString()));
    m_reportLabel->setVisible(m_adoptionReport.has_value());
}

void SkillsPane::refreshBanner()
{
    const QList<Skill> candidates = SkillAdoption::candidates(m_cache->skills());
    m_banner->setCount(int(candidates.size()));
    // Dismissing hides the banner even when later scans find more candidates, but a review that is
    // open still gets the new plan.
    m_banner->setVisible(!candidates.isEmpty() && !m_adoptionDismissed);
    if (m_review)
        m_review->setPlan(SkillAdoption::plan(candidates, m_roots));
}

void SkillsPane::refreshList()
{
    const QList<Skill> visible = visibleSkills();
    const QList<AgentDescriptor> shown = agents();
    // What the marks depend on, gathered scope by scope: per skill and agent,
    // whether some cell is on and whether some is unavailable.
    const qsizetype agentCount = shown.size();
    // Two flat tables, with skill i and agent a at i * agentCount + a. With two agents, the second
    // agent of skill 3 is at 7.
    QList<char> on(visible.size() * agentCount, 0), unavailable(visible.size() * agentCount, 0);
    for (const auto& [scope, agent] : scopes()) {
        const qsizetype column = std::find_if(shown.cbegin(), shown.cend(), [&](const AgentDescriptor& a) { return a.id == agent.id; }) - shown.cbegin();
        // Fetched once per scope rather than once per skill, which keeps the work down when the
        // list is long.
        const QHash<QString, SkillCellState>* cells = m_cache->cellsOf(scope.id());
        // A scope without cells leaves its flags at 0, which later reads as off. A column equal to
        // agentCount means that the agent was not found.
        if (!cells || column >= agentCount)
            continue;
        for (qsizetype i = 0; i < visible.size(); ++i) {
            const auto found = cells->constFind(visible.at(i).linkName());
            if (found == cells->cend())
                continue;
            // The flags are only ever raised, so a scope where the skill is off cannot undo one
            // where it is on.
            on[i * agentCount + column] |= found->kind == SkillCellState::Kind::on;
            unavailable[i * agentCount + column] |= found->kind == SkillCellState::Kind::unavailable;
        }
    }
    QList<SkillListModel::Row> rows;
    rows.reserve(visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        // agentIndicators() asks only whether some cell is on and whether some is unavailable, so
        // one or two made-up cells per agent can stand for all its scopes. On in one scope and
        // unavailable in another becomes {on, unavailable}, which gives no mark.
        QHash<AgentID, QList<SkillCellState>> states;
        for (qsizetype a = 0; a < agentCount; ++a) {
            QList<SkillCellState>& cells = states[shown.at(a).id];
            cells.append(on.at(i * agentCount + a) ? SkillCellState::on() : SkillCellState::off());
            if (unavailable.at(i * agentCount + a))
                cells.append(SkillCellState::unavailable());
        }
        rows.append({visible.at(i), SkillRowModel::agentIndicators(shown, states), SkillRowModel::sourceLabel(visible.at(i).source)});
    }
    {
        // Keeps changes of the current row during the reset from reaching setSelectedSkillName(),
        // where they would replace the user's choice.
        const QSignalBlocker blocker(m_list->selectionModel());
        m_model->setRows(std::move(rows));
    }
    syncListSelection();
    emit refreshed();
}

void SkillsPane::syncListSelection()
{
    // The row of the selected name is chosen; the first of that name when two share it.
    const QSignalBlocker blocker(m_list->selectionModel());
    // A current row that already has the name is kept, so a click on the second of two skills
    // sharing a name does not jump to the first.
    if (m_selectedSkillName && m_list->currentIndex().data(SkillListModel::nameRole).toString() == *m_selectedSkillName)
        return;
    for (int i = 0; m_selectedSkillName && i < m_model->rowCount(); ++i) {
        if (m_model->row(i)->skill.name == *m_selectedSkillName) {
            m_list->selectionModel()->setCurrentIndex(m_model->index(i), QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    // The named row is filtered out or gone. Only the highlight is removed; m_selectedSkillName
    // stays, and the row is chosen again when it returns.
    m_list->selectionModel()->clearSelection();
}

void SkillsPane::refreshDetail()
{
    const std::optional<Skill> skill = selectedSkill();
    // Reached with no name chosen and also with a name the cache does not hold. refreshed() is
    // emitted on this path too, so a listener hears of each redraw.
    if (!skill) {
        m_detailStack->setCurrentIndex(0);
        emit refreshed();
        return;
    }
    SkillDetailView::Content content;
    content.skill = *skill;
    content.agents = agents();
    for (const ScopeRow& row : scopeRows()) {
        SkillDetailView::GridRow line{row.kind, row.label, {}};
        // One cell per agent in the order of content.agents, so that the columns of all rows line
        // up.
        for (const AgentDescriptor& agent : content.agents)
            line.cells.append(cellState(*skill, {row.kind, agent.id}));
        content.rows.append(line);
    }
    content.blockedNotes = blockedNotes(*skill);
    content.writeError = m_writeError;
    m_detail->setContent(content);
    m_detailStack->setCurrentIndex(1);
    emit refreshed();
}

// ---------------------------------------------------------------------- writes

void SkillsPane::toggle(const Skill& skill, const SkillScope& scope, const AgentDescriptor& agent, bool currentlyOn)
{
    // Cleared first, so that a message from an earlier write does not outlive a successful one.
    setWriteError(std::nullopt);
    // currentlyOn is the state before the click, so true means disable. The call runs right here
    // and not on m_queue.
    const SkillWriteFailure failed = currentlyOn ? SkillProjection::disable(skill.linkName(), scope, m_roots, agent)
                                                 : SkillProjection::enable(skill.linkName(), scope, m_roots, agent);
    if (failed)
        setWriteError(message(*failed));
    // Waits for the next turn of the event loop, so the click is fully handled before the refresh
    // starts. It runs after a failure too, which brings the grid back in line with the cache.
    QTimer::singleShot(0, this, &SkillsPane::reload);
}

void SkillsPane::runWrite(std::function<std::optional<QString>()> work, std::function<void(const std::optional<QString>&)> done)
{
    // The pane stays disabled until the result is back, so the user cannot start a second write
    // from it.
    m_busy = true;
    setEnabled(false);
    QPointer<SkillsPane> self(this);
    // work runs on a pool thread and must not touch the pane or its widgets; the callers here give
    // it copies. The QPointer is only carried along and is tested on the main thread.
    m_queue.run([self, work = std::move(work), done = std::move(done)] {
        const std::optional<QString> failure = work();
        // Posted to the application object and not to the pane, because the pane may be gone by
        // the time work ends.
        QMetaObject::invokeMethod(
            qApp,
            [self, failure, done] {
                if (!self)
                    return;
                self->m_busy = false;
                self->setEnabled(true);
                // An error is set but not cleared here; fork() and adopt() clear it before they
                // start. done runs after a failure as well, before the reload, and only while the
                // pane exists, which is why adopt() may capture this in it.
                if (failure)
                    self->setWriteError(failure);
                if (done)
                    done(failure);
                self->reload();
            },
            Qt::QueuedConnection);
    });
}

void SkillsPane::fork(const Skill& skill)
{
    setWriteError(std::nullopt);
    // Copied so that the worker does not read a member of the pane from another thread.
    const SkillRoots roots = m_roots;
    runWrite(
        [skill, roots]() -> std::optional<QString> {
            const SkillOutcome<QString> forked = SkillAdoption::fork(skill, roots);
            // message() is called without an object, so it has to stay static for this lambda to
            // work without capturing the pane.
            return forked ? std::nullopt : std::optional<QString>(message(forked.error()));
        },
        {});
}

void SkillsPane::adopt()
{
    setWriteError(std::nullopt);
    // All that the worker needs is collected here on the main thread, since the cache and the
    // workspace belong to it.
    const QList<Skill> candidates = SkillAdoption::candidates(m_cache->skills());
    const SkillRoots roots = m_roots;
    const QList<AgentDescriptor> all = agents();
    const QStringList slugs = spaceSlugs();
    // runWrite() passes on nothing but an error, so the summary travels in this shared slot. work
    // fills it before the result is posted and done reads it afterwards, so it needs no lock.
    auto report = std::make_shared<std::optional<QString>>();
    runWrite(
        [candidates, roots, all, slugs, report]() -> std::optional<QString> {
            const SkillOutcome<SkillAdoption::Report> adopted = SkillAdoption::adopt(candidates, roots, all, slugs);
            if (!adopted)
                return message(adopted.error());
            *report = SkillAdoptionText::reportSummary(*adopted);
            return std::nullopt;
        },
        [this, report](const std::optional<QString>& failure) {
            // The summary stays in the header until a later adoption replaces it; a failure leaves
            // the old one in place.
            if (!failure && *report) {
                m_adoptionReport = *report;
                refreshHeader();
            }
        });
}

void SkillsPane::openReview()
{
    // One dialog serves repeated requests while it is open. It is deleted after it finishes, and
    // the next request makes a new one.
    if (!m_review) {
        m_review = new SkillAdoptionReview(this);
        connect(m_review, &SkillAdoptionReview::adoptRequested, this, &SkillsPane::adopt);
        connect(m_review, &QDialog::finished, m_review, &QObject::deleteLater);
    }
    // Set at each opening, as refreshBanner() and setWriteError() update the dialog only while it
    // exists.
    m_review->setPlan(SkillAdoption::plan(SkillAdoption::candidates(m_cache->skills()), m_roots));
    m_review->setWriteError(m_writeError);
    // open() returns at once, unlike exec(), so cache results and errors still arrive and update
    // the dialog while it is shown.
    m_review->open();
}

} // namespace orlo
