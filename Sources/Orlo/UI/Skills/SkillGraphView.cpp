/*
 * Draws where one agent's skills come from and which places they reach, as a canvas beside an
 * inspector for the selected place. Changes of agent, space, node, workspace or cache end in
 * refresh(), which updates the pickers, submits a background read and redraws from what is already
 * known. Nodes, sources and edges are worked out anew on each call, while the read's result is
 * stored in m_reads. That result may belong to an earlier choice, so its users compare its agent,
 * and its place where that matters, before using it. When a differing result arrives, canvas and
 * inspector are redrawn.
 */
#include "Orlo/UI/Skills/SkillGraphView.h"

#include "Orlo/UI/Skills/SkillGraphCanvas.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Skills/SkillMigration.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/PaletteTone.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Skills/SegmentedPicker.h"
#include "Orlo/UI/Skills/SkillAudienceCache.h"
#include "Orlo/UI/Skills/SkillColours.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

namespace {

using namespace SkillGraphLook;

// The colour is a tone of the palette the label inherits, kept through theme
// switches.
QLabel* textLabel(const QString& text, const QFont& font, PaletteTone::Tone colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    PaletteTone::follow(label, QPalette::WindowText, std::move(colour));
    // Titles, paths and error texts come from outside, so they are shown literally; with the
    // default automatic format, text that looks like HTML would be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The band at the canvas's foot that tells the curve styles apart.
class LegendBar : public QWidget {
public:
    explicit LegendBar(QWidget* parent) : QWidget(parent) { setFixedHeight(30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPalette& pal = palette();
        QColor band = pal.color(QPalette::Window);
        band.setAlphaF(0.82f);
        painter.fillRect(rect(), band);
        painter.fillRect(QRect(0, 0, width(), 1), ChromeColours::withAlpha(ChromeColours::primary(pal), 0.12));
        painter.setRenderHint(QPainter::Antialiasing);
        // The local variable hides the inherited font(), even within its own initialiser, so the
        // widget's font has to be fetched through this.
        const QFont font = sized(this->font(), 9.5);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        // x is the running left edge. Each item takes a 22 pixel line, a 6 pixel gap, its text and
        // an 18 pixel gap. The first line runs from 18 to 40 and its text starts at 46; if that
        // text is 70 wide, the next line starts at 134.
        qreal x = 18;
        const qreal middle = height() / 2.0;
        const struct {
            QColor colour;
            QList<qreal> dash;
            QString text;
        } items[] = {
            {SkillColours::teal(pal), {}, QStringLiteral("Orlo routed it")},
            {SkillColours::blue(pal), {4, 4}, QStringLiteral("the plugin loads it")},
            {SkillColours::purple(pal), {2, 3}, QStringLiteral("inherited")},
        };
        for (const auto& item : items) {
            painter.setPen(dashed(ChromeColours::withAlpha(item.colour, 0.7), 1.5, item.dash));
            painter.drawLine(QPointF(x, middle), QPointF(x + 22, middle));
            x += 28;
            painter.setPen(ChromeColours::secondary(pal));
            const qreal width = metrics.horizontalAdvance(item.text);
            painter.drawText(QRectF(x, 0, width + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, item.text);
            x += width + 18;
        }
    }
};

// A row of the inspector's list, painted: the layer's dot, the skill's
// name and the layer's label at the right. Rows are plain items, so a place
// that hundreds of skills reach is listed at once.
class ReachRowDelegate : public QStyledItemDelegate {
public:
    // Roles below Qt::UserRole belong to Qt, so the two extra values start there. The skill's name
    // travels in the ordinary display role, and rebuildInspector() fills in all three.
    enum Role { layerRole = Qt::UserRole, kindRole };
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The height depends on the font and not on the index, so all rows are equally high, which
        // the list's uniform item sizes rely on. A name font 14.2 high gives 15 + 6 = 21.
        return {option.rect.width(), int(std::ceil(QFontMetricsF(nameFont(option.font)).height())) + 6};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view hands the same painter to one row after another, so pen, brush, font and render
        // hint are put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(12, 0, -12, 0);
        const qreal middle = row.center().y();
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot(SkillLayer::Kind(index.data(kindRole).toInt()), option.palette));
        painter->drawEllipse(QRectF(row.left() + 3.5, middle - 3.5, 7, 7));
        const QFont layerFont = mono(9);
        const QString layer = index.data(layerRole).toString();
        // The label at the right is measured first, and the name gets what remains. With an item
        // 300 wide starting at 0, the row spans 12 to 288; a label 40 wide starts at 248, and the
        // name runs from 32 to 244 and is elided beyond 212 pixels.
        const qreal layerWidth = QFontMetricsF(layerFont).horizontalAdvance(layer);
        painter->setFont(layerFont);
        painter->setPen(ChromeColours::secondary(option.palette));
        painter->drawText(QRectF(row.right() - layerWidth, row.top(), layerWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, layer);
        const QFont font = nameFont(option.font);
        const qreal left = row.left() + 14 + 6, right = row.right() - layerWidth - 4;
        painter->setFont(font);
        painter->setPen(ChromeColours::primary(option.palette));
        painter->drawText(QRectF(left, row.top(), right - left, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetricsF(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, right - left));
        painter->restore();
    }

private:
    static QFont nameFont(const QFont& base) { return sized(base, 12); }
    // The layer's colour in the list's palette, read at each paint.
    static QColor dot(SkillLayer::Kind kind, const QPalette& palette)
    {
        switch (kind) {
        case SkillLayer::Kind::project: return SkillColours::teal(palette);
        case SkillLayer::Kind::toolbox: return SkillColours::purple(palette);
        case SkillLayer::Kind::plugin: return SkillColours::blue(palette);
        }
        // The kind comes back from item data as a plain int, so a value outside the enum is
        // possible as far as the language goes. It gets the plug-in colour instead of running off
        // the end of the function.
        return SkillColours::blue(palette);
    }
};

} // namespace

// Workspace, cache and the service callbacks may each be absent; the methods test for that before
// use. The widgets are built first and the signals connected next, because the closing refresh()
// touches the pickers, the canvas and the inspector's column.
SkillGraphView::SkillGraphView(SkillsFocus focus, WorkspaceController* workspace, SkillAudienceCache* cache, SkillRoots roots,
                               QList<AgentDescriptor> agents, Services services, QWidget* parent)
    : QWidget(parent)
    , m_focus(std::move(focus))
    , m_workspace(workspace)
    , m_cache(cache)
    , m_roots(std::move(roots))
    , m_agents(std::move(agents))
    , m_services(std::move(services))
    , m_work(this)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    bar->setSpacing(10);
    m_spacePicker = new QComboBox(this);
    m_spacePicker->setMaximumWidth(190);
    bar->addWidget(m_spacePicker);
    bar->addStretch(1);
    bar->addWidget(textLabel(QStringLiteral("LOADED BY"), sized(font(), 9, QFont::Medium), ChromeColours::secondary, this));
    QStringList names;
    for (const AgentDescriptor& agent : m_agents)
        names << agent.displayName;
    m_agentPicker = new SegmentedPicker(names, this);
    m_agentPicker->setFixedWidth(210);
    bar->addWidget(m_agentPicker);
    column->addLayout(bar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* canvasArea = new QWidget(split);
    auto* canvasColumn = new QVBoxLayout(canvasArea);
    canvasColumn->setContentsMargins(0, 0, 0, 0);
    canvasColumn->setSpacing(0);
    auto* scroll = new QScrollArea(canvasArea);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new SkillGraphCanvas(this);
    // The scroll area takes ownership of the canvas here and reparents it; m_canvas stays a plain
    // pointer to it.
    scroll->setWidget(m_canvas);
    canvasColumn->addWidget(scroll, 1);
    canvasColumn->addWidget(new LegendBar(canvasArea));
    canvasArea->setMinimumWidth(300);
    split->addWidget(canvasArea);

    auto* inspectorScroll = new QScrollArea(split);
    inspectorScroll->setFrameShape(QFrame::NoFrame);
    inspectorScroll->setWidgetResizable(true);
    m_inspector = new QWidget(inspectorScroll);
    m_inspectorColumn = new QVBoxLayout(m_inspector);
    m_inspectorColumn->setContentsMargins(0, 0, 0, 0);
    m_inspectorColumn->setSpacing(0);
    inspectorScroll->setWidget(m_inspector);
    inspectorScroll->setMinimumWidth(300);
    split->addWidget(inspectorScroll);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    column->addWidget(split, 1);

    // activated fires for a choice made by the user and not for changes made in code.
    // rebuildTopBar() can therefore clear, refill and reposition the picker without coming back
    // into setSelectedSpaceId().
    connect(m_spacePicker, &QComboBox::activated, this, [this](int index) {
        setSelectedSpaceId(m_spacePicker->itemData(index).toString());
    });
    connect(m_agentPicker, &SegmentedPicker::chosen, this, [this](int index) {
        if (index >= 0 && index < m_agents.size())
            setAgentId(m_agents.at(index).id);
    });
    connect(m_canvas, &SkillGraphCanvas::nodeClicked, this, &SkillGraphView::selectNode);
    if (m_workspace)
        connect(m_workspace, &WorkspaceController::workspaceChanged, this, &SkillGraphView::refresh);
    if (m_cache)
        connect(m_cache, &SkillAudienceCache::published, this, &SkillGraphView::refresh);
    // At this point no agent, space or node has been chosen. agent() and selectedNode() fall back
    // to the first entry of their lists, so a first read can start before the view is shown.
    refresh();
}

SkillGraphView::~SkillGraphView() = default;

void SkillGraphView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // This runs at each show, not just the first, so a focus that still matches a space or project
    // selects its box again in place of a later choice by the user.
    applyFocus();
}

void SkillGraphView::applyFocus()
{
    // Agent and space get a default only while unset, so showing the view again keeps the earlier
    // choice unless the focus below overrides it.
    if (!m_agentId && !m_agents.isEmpty())
        m_agentId = m_agents.first().id;
    const QList<Space> spaces = m_workspace ? m_workspace->workspace().spaces : QList<Space>();
    if (!m_selectedSpaceId && !spaces.isEmpty())
        m_selectedSpaceId = spaces.first().id;
    if (m_focus.kind == SkillsFocus::Kind::space) {
        const QMap<QString, QString> slugs = slugsById();
        for (const Space& space : spaces) {
            // The focus carries an identity's folder name, not a space id, so each space is
            // compared by the toolbox it resolves to. Several spaces may share one identity; the
            // first of them wins. Without a match the selection stays as it was.
            if (SkillGraphModel::toolboxKind(space, slugs) == SkillScopeKind::space(m_focus.value)) {
                m_selectedSpaceId = space.id;
                m_selectedNodeId = SkillGraphModel::toolboxId(space.id);
                break;
            }
        }
    } else if (m_focus.kind == SkillsFocus::Kind::project) {
        for (const Space& space : spaces) {
            // A project is matched by its exact path. If two spaces hold the same project, the
            // first one is selected, and the node id is built from both the space and the path to
            // tell the two boxes apart.
            const bool holds = std::any_of(space.projects.cbegin(), space.projects.cend(),
                                           [this](const Project& project) { return project.path == m_focus.value; });
            if (holds) {
                m_selectedSpaceId = space.id;
                m_selectedNodeId = SkillGraphModel::projectId(space.id, m_focus.value);
                break;
            }
        }
    }
    refresh();
}

void SkillGraphView::setAgentId(const std::optional<AgentID>& id)
{
    if (id == m_agentId)
        return;
    m_agentId = id;
    refresh();
}

void SkillGraphView::setSelectedSpaceId(const std::optional<QString>& id)
{
    if (id == m_selectedSpaceId)
        return;
    // The selected node id is kept on purpose of lookup: toolboxes of all spaces remain in the
    // graph, so a toolbox stays selected, while a project box of the space just left is no longer
    // found and selectedNode() falls back to the first node.
    m_selectedSpaceId = id;
    refresh();
}

void SkillGraphView::selectNode(const QString& id)
{
    if (m_services.setWriteError)
        m_services.setWriteError(std::nullopt);
    // Unlike the two setters above, this does not return early for an unchanged id, so clicking
    // the selected box again starts a new read.
    m_selectedNodeId = id;
    refresh();
}

AgentDescriptor SkillGraphView::agent() const
{
    // An unset or unknown id yields the first agent. An empty agent list yields a default
    // descriptor, so callers always get a value and startReads() checks for the empty list itself.
    for (const AgentDescriptor& agent : m_agents) {
        if (m_agentId && agent.id == *m_agentId)
            return agent;
    }
    return m_agents.isEmpty() ? AgentDescriptor{} : m_agents.first();
}

QMap<QString, QString> SkillGraphView::slugsById() const
{
    QMap<QString, QString> result;
    if (!m_workspace)
        return result;
    for (const Identity& identity : m_workspace->identities()) {
        // Maps an identity's id to the last component of its folder, so a folder ending in
        // identities/work gives the slug work. Identities without a folder are left out of the
        // map.
        if (const std::optional<QString> folder = IdentityAgentDirs::identityDir(identity, m_roots.identities))
            result.insert(identity.id, PathComponents::last(*folder));
    }
    return result;
}

QList<SkillGraphNode> SkillGraphView::nodes() const
{
    const QList<Space> spaces = m_workspace ? m_workspace->workspace().spaces : QList<Space>();
    return SkillGraphModel::nodes(spaces, m_selectedSpaceId, slugsById());
}

std::optional<SkillGraphNode> SkillGraphView::selectedNode() const
{
    const QList<SkillGraphNode> all = nodes();
    if (all.isEmpty())
        return std::nullopt;
    for (const SkillGraphNode& node : all) {
        if (m_selectedNodeId && node.id == *m_selectedNodeId)
            return node;
    }
    // An unset id, or one whose box has vanished, selects the first node. The result is therefore
    // absent only when the graph has no nodes at all.
    return all.first();
}

QList<SkillReaching> SkillGraphView::selectedReaching() const
{
    const std::optional<SkillGraphNode> node = selectedNode();
    // After a change of agent or selection, m_reads still describes the previous one until the new
    // read lands. The comparison returns an empty list in the meantime, so another place's skills
    // are not shown under this title.
    if (!node || !m_haveReads || m_reads.agent != agent().id || m_reads.selectedPlace != node->place)
        return {};
    return m_reads.reaching;
}

QList<SkillGraphNode> SkillGraphView::sources() const
{
    int library = 0;
    if (m_cache) {
        // The comparison adds 1 for a library skill and 0 for others, so two library skills among
        // five give 2.
        for (const Skill& skill : m_cache->skills())
            library += skill.source.kind == SkillSource::Kind::library;
    }
    // The library count covers the whole cache, but the other sources follow from what reaches the
    // selected place, so those boxes can come and go as the selection moves.
    return SkillGraphModel::sourceNodes(library, selectedReaching(), agent().capabilities.contains(AgentCapabilities::pluginSkills));
}

QList<SkillGraphEdge> SkillGraphView::edges() const
{
    return SkillGraphModel::edges(sources(), nodes());
}

std::optional<QString> SkillGraphView::sharedNote(const SkillGraphNode& node) const
{
    if (node.place.projectPath || !m_cache || m_cache->skills().isEmpty())
        return std::nullopt;
    // The cache answers per skill and scope, so the first skill serves as a probe for the whole
    // toolbox. That is why an empty skill list gives no note.
    const SkillCellState state = m_cache->state(m_cache->skills().first().linkName(), SkillScope{node.place.toolbox, agent().id});
    if (state.isBlocked() && state.reason.kind == SkillCellState::BlockedReason::Kind::unconvertedScope)
        return QStringLiteral("Reached from ") + state.reason.path;
    return std::nullopt;
}

std::optional<int> SkillGraphView::countShown(const SkillGraphNode& node) const
{
    if (node.count)
        return node.count;
    if (!m_haveReads || m_reads.agent != agent().id)
        return std::nullopt;
    // Counts cover all nodes of the read, so only the agent has to match here, not the selected
    // place. An id that was not part of the read yields 0, and 0 is shown as no number.
    const int reaching = m_reads.counts.value(node.id);
    return reaching > 0 ? std::optional<int>(reaching) : std::nullopt;
}

void SkillGraphView::refresh()
{
    rebuildTopBar();
    startReads();
    m_canvas->relayout();
    rebuildInspector();
}

void SkillGraphView::startReads()
{
    if (m_agents.isEmpty())
        return;
    // Everything the job needs is copied here on the main thread and captured by value, so the
    // worker touches no member that could change or vanish under it.
    const AgentDescriptor current = agent();
    const QList<SkillGraphNode> all = nodes();
    const std::optional<SkillGraphNode> selected = selectedNode();
    const SkillRoots roots = m_roots;
    m_work.submit(
        [current, all, selected, roots] {
            Reads reads;
            reads.agent = current.id;
            QHash<SkillPlace, int> byPlace;
            for (const SkillGraphNode& node : all) {
                // Different boxes can stand for the same place, such as two spaces that both use
                // the system toolbox. The place is then evaluated once and its count is entered
                // under both node ids.
                auto found = byPlace.constFind(node.place);
                if (found == byPlace.cend())
                    found = byPlace.insert(node.place, int(SkillAvailability::effective(node.place, current, roots).size()));
                reads.counts.insert(node.id, *found);
            }
            if (selected) {
                reads.selectedPlace = selected->place;
                reads.reaching = SkillAvailability::effective(selected->place, current, roots);
                reads.brokenLinks = SkillAvailability::brokenLinks(selected->place, current, roots);
            }
            return reads;
        },
        [this](Reads reads) {
            // The first result counts as a change even if it equals the default Reads. Later ones
            // redraw only when they differ, while readsPublished is emitted either way. m_reads
            // and m_haveReads are set before the redraw because the derived values read them.
            const bool changed = !m_haveReads || !(reads == m_reads);
            m_reads = std::move(reads);
            m_haveReads = true;
            if (changed) {
                m_canvas->relayout();
                rebuildInspector();
            }
            emit readsPublished();
        });
}

void SkillGraphView::rebuildTopBar()
{
    const QList<Space> spaces = m_workspace ? m_workspace->workspace().spaces : QList<Space>();
    m_spacePicker->setVisible(spaces.size() >= 2);
    QStringList ids;
    for (const Space& space : spaces)
        ids << space.id;
    QStringList shownIds;
    for (int i = 0; i < m_spacePicker->count(); ++i)
        shownIds << m_spacePicker->itemData(i).toString();
    // The picker is refilled only when the ids or their order differ. After a mere rename the ids
    // still match, and just the item texts are updated in place.
    if (shownIds != ids) {
        m_spacePicker->clear();
        for (const Space& space : spaces)
            m_spacePicker->addItem(space.name, space.id);
    } else {
        for (int i = 0; i < spaces.size(); ++i)
            m_spacePicker->setItemText(i, spaces.at(i).name);
    }
    // Both an unset id and one missing from the list give -1, which leaves the picker without a
    // current item.
    m_spacePicker->setCurrentIndex(m_selectedSpaceId ? int(ids.indexOf(*m_selectedSpaceId)) : -1);
    // agent() comes from this same list, so the search succeeds whenever the list has entries;
    // with no agents the index is 0.
    const int agentIndex = int(std::find_if(m_agents.cbegin(), m_agents.cend(), [this](const AgentDescriptor& a) { return a.id == agent().id; })
                               - m_agents.cbegin());
    m_agentPicker->setCurrent(agentIndex);
}

void SkillGraphView::rebuildInspector()
{
    // Old parts go once control returns to the event loop: the button that
    // asked for this may still be handling its click.
    const auto discard = [](QLayout* layout, auto& self) -> void {
        // takeAt hands over ownership of the item. Widgets are hidden at once, so they do not show
        // among the new parts before their deferred deletion. A nested layout is itself the item,
        // so it is emptied first and then freed by the delete below. The lambda receives itself as
        // an argument because it cannot refer to its own name.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            } else if (QLayout* inner = item->layout()) {
                self(inner, self);
            }
            delete item;
        }
    };
    discard(m_inspectorColumn, discard);
    // The old button is now waiting for deletion, so convertButton() must not hand it out any
    // more.
    m_convert = nullptr;
    m_inspectorTexts.clear();
    const auto add = [this](QLabel* label) {
        m_inspectorTexts << label->text();
        return label;
    };
    const std::optional<SkillGraphNode> node = selectedNode();
    if (!node) {
        m_inspectorColumn->addStretch(1);
        QLabel* none = add(textLabel(QStringLiteral("Select a place"), sized(font(), 10.5), ChromeColours::secondary, m_inspector));
        none->setAlignment(Qt::AlignCenter);
        m_inspectorColumn->addWidget(none);
        m_inspectorColumn->addStretch(1);
        return;
    }
    const AgentDescriptor current = agent();
    const QList<SkillReaching> reaching = selectedReaching();

    auto* head = new QWidget(m_inspector);
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(12, 12, 12, 12);
    headColumn->setSpacing(4);
    headColumn->addWidget(add(textLabel(node->title, sized(font(), 13, QFont::DemiBold), ChromeColours::primary, head)));
    // A project's own path takes precedence over the toolbox, so a project box shows the skills
    // folder in the project and a toolbox box the one of its space or the system.
    const SkillScope scope{node->place.projectPath ? SkillScopeKind::project(*node->place.projectPath) : node->place.toolbox, current.id};
    QLabel* folder = add(textLabel(SkillTargets::skillsDirectory(scope, m_roots, current), mono(9), ChromeColours::secondary, head));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headColumn->addWidget(folder);
    headColumn->addWidget(add(textLabel(reaching.isEmpty() ? QStringLiteral("Nothing reaches %1 here").arg(current.displayName)
                                                           : QStringLiteral("%1 skills reach %2 here").arg(reaching.size()).arg(current.displayName),
                                        sized(font(), 10), ChromeColours::secondary, head)));
    m_inspectorColumn->addWidget(head);
    auto* divider = new QFrame(m_inspector);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_inspectorColumn->addWidget(divider);

    const auto note = [&](const QString& text, PaletteTone::Tone colour, int vertical) {
        QLabel* label = add(textLabel(text, sized(font(), 10), colour, m_inspector));
        label->setContentsMargins(12, vertical, 12, vertical);
        m_inspectorColumn->addWidget(label);
    };
    const std::optional<QString> shared = sharedNote(*node);
    if (shared)
        note(*shared + QStringLiteral(" — this place has no answer of its own yet."), ChromeColours::secondary, 6);
    // competing holds the other definitions, so the entry itself is added to the count: one
    // competitor reads as defined 2 times.
    for (const SkillReaching& entry : SkillGraphModel::shadowed(reaching))
        note(QStringLiteral("“%1” is defined %2 times. %3 picks one; Orlo does not control which.")
                 .arg(entry.name)
                 .arg(entry.competing.size() + 1)
                 .arg(current.displayName),
             PaletteTone::constant(ChromeColours::orange()), 4);
    // Broken links need the same test as selectedReaching(), or links of the previously selected
    // place would be listed here.
    if (m_haveReads && m_reads.selectedPlace == node->place && m_reads.agent == current.id) {
        for (const QString& path : m_reads.brokenLinks)
            note(QStringLiteral("Broken link: %1 — its skill is gone from the library.").arg(path), PaletteTone::constant(ChromeColours::orange()), 4);
    }
    if (m_services.writeError) {
        if (const std::optional<QString> error = m_services.writeError())
            note(*error, PaletteTone::constant(ChromeColours::red()), 4);
    }

    auto* list = new QListWidget(m_inspector);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setUniformItemSizes(true);
    // A view does not take ownership of its delegate, so the list is made its parent and both go
    // together at the next rebuild.
    list->setItemDelegate(new ReachRowDelegate(list));
    for (const SkillReaching& entry : reaching) {
        QString layer;
        switch (entry.layer.kind) {
        case SkillLayer::Kind::project:
            layer = QStringLiteral("repo");
            break;
        case SkillLayer::Kind::toolbox:
            layer = QStringLiteral("toolbox");
            break;
        case SkillLayer::Kind::plugin:
            layer = entry.layer.name;
            break;
        }
        // Rows are painted rather than built from labels, so their text is recorded separately,
        // for instance as deploy repo.
        m_inspectorTexts << entry.name + QLatin1Char(' ') + layer;
        auto* item = new QListWidgetItem(entry.name, list);
        item->setData(ReachRowDelegate::layerRole, layer);
        item->setData(ReachRowDelegate::kindRole, int(entry.layer.kind));
    }
    m_inspectorColumn->addWidget(list, 1);
    auto* footDivider = new QFrame(m_inspector);
    footDivider->setFrameShape(QFrame::HLine);
    footDivider->setFrameShadow(QFrame::Sunken);
    m_inspectorColumn->addWidget(footDivider);
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(10, 10, 10, 10);
    foot->addStretch(1);
    // The button needs a space's toolbox, not a project, whose folder is still shared. The slug is
    // copied into the click handler because node is gone by the time of the click.
    if (node->place.toolbox.isSpace() && !node->place.projectPath && shared) {
        m_convert = new QPushButton(QStringLiteral("Give %1 its own skills").arg(node->title), m_inspector);
        m_convert->setDefault(true);
        const QString slug = node->place.toolbox.value;
        connect(m_convert, &QPushButton::clicked, this, [this, slug] { convert(slug); });
        foot->addWidget(m_convert);
    }
    m_inspectorColumn->addLayout(foot);
}

void SkillGraphView::convert(const QString& slug)
{
    if (m_services.setWriteError)
        m_services.setWriteError(std::nullopt);
    const QList<AgentDescriptor> agents = m_agents;
    const SkillRoots roots = m_roots;
    auto work = [agents, roots, slug]() -> std::optional<QString> {
        std::optional<QString> failure;
        // A failure does not stop the loop, so the remaining agents are still converted. If
        // several fail, the last message is returned; an absent value means that all succeeded.
        for (const AgentDescriptor& agent : agents) {
            const SkillOutcome<bool> done = SkillMigration::convertScope({SkillScopeKind::space(slug), agent.id}, roots, agent);
            if (!done)
                failure = QStringLiteral("Couldn't give %1 its own skills: %2").arg(slug, done.error().caseText());
        }
        return failure;
    };
    // Without runWrite nothing is converted. The completion callback is empty because nothing in
    // this view depends on the result directly; an error reaches the inspector through writeError.
    if (m_services.runWrite)
        m_services.runWrite(work, [](const std::optional<QString>&) {});
}

QStringList SkillGraphView::inspectorTexts() const
{
    return m_inspectorTexts;
}

} // namespace orlo
