#include "Orlo/UI/Skills/SkillGraphView.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Skills/SkillMigration.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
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
#include <QVBoxLayout>

namespace orlo {

namespace {

using Column = SkillGraphNode::Column;

constexpr qreal inset = 18, columnGap = 44, headerGap = 14, boxGap = 10, indent = 14;

QColor edgeColour(SkillGraphEdge::Kind kind, const QPalette& palette)
{
    switch (kind) {
    case SkillGraphEdge::Kind::routed:
    case SkillGraphEdge::Kind::committed: return ChromeColours::withAlpha(SkillColours::teal(palette), 0.55);
    case SkillGraphEdge::Kind::pluginLoaded: return ChromeColours::withAlpha(SkillColours::blue(palette), 0.45);
    case SkillGraphEdge::Kind::inherited: return ChromeColours::withAlpha(SkillColours::purple(palette), 0.5);
    }
    return {};
}

QList<qreal> edgeDash(SkillGraphEdge::Kind kind)
{
    switch (kind) {
    case SkillGraphEdge::Kind::pluginLoaded: return {4, 4};
    case SkillGraphEdge::Kind::inherited: return {2, 3};
    default: return {};
    }
}

QPen dashed(const QColor& colour, qreal width, const QList<qreal>& dash)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (!dash.isEmpty()) {
        // Qt's dash lengths are in units of the pen's width.
        QList<qreal> units;
        for (const qreal length : dash)
            units << length / width;
        pen.setDashPattern(units);
    }
    return pen;
}

// The curve from a to b with control points c1 and c2 as 24 straight
// pieces: enough for these gentle bends, and cheaper to stroke than the
// painter's own subdivision.
QPainterPath flattened(QPointF a, QPointF c1, QPointF c2, QPointF b)
{
    QPolygonF points;
    points.reserve(25);
    for (int i = 0; i <= 24; ++i) {
        const qreal t = i / 24.0, u = 1 - t;
        points << a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + b * (t * t * t);
    }
    QPainterPath result;
    result.addPolygon(points);
    return result;
}

// A curve cut into its dashes (lengths in points, on and off in turn) as
// separate segments, so that one plain stroke draws them: the painter's own
// dashing of curves costs many times more.
QPainterPath dashedCurve(const QPainterPath& curve, const QList<qreal>& dash)
{
    if (dash.isEmpty())
        return curve;
    QPainterPath result;
    qsizetype index = 0;
    qreal left = dash.first();
    for (const QPolygonF& line : curve.toSubpathPolygons()) {
        for (qsizetype i = 1; i < line.size(); ++i) {
            QPointF from = line.at(i - 1);
            const QPointF to = line.at(i);
            qreal length = QLineF(from, to).length();
            while (length > 0) {
                const qreal step = std::min(left, length);
                const QPointF next = from + (to - from) * (step / length);
                if (index % 2 == 0) {
                    if (result.currentPosition() != from || result.elementCount() == 0)
                        result.moveTo(from);
                    result.lineTo(next);
                }
                from = next;
                length -= step;
                left -= step;
                if (left <= 0) {
                    index = (index + 1) % dash.size();
                    left = dash.at(index);
                }
            }
        }
    }
    return result;
}

QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont mono(qreal points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    return font;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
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
        const QFont font = sized(this->font(), 9.5);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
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

} // namespace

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
    bar->addWidget(textLabel(QStringLiteral("LOADED BY"), sized(font(), 9, QFont::Medium), ChromeColours::secondary(palette()), this));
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
    refresh();
}

SkillGraphView::~SkillGraphView() = default;

void SkillGraphView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyFocus();
}

void SkillGraphView::applyFocus()
{
    if (!m_agentId && !m_agents.isEmpty())
        m_agentId = m_agents.first().id;
    const QList<Space> spaces = m_workspace ? m_workspace->workspace().spaces : QList<Space>();
    if (!m_selectedSpaceId && !spaces.isEmpty())
        m_selectedSpaceId = spaces.first().id;
    if (m_focus.kind == SkillsFocus::Kind::space) {
        const QMap<QString, QString> slugs = slugsById();
        for (const Space& space : spaces) {
            if (SkillGraphModel::toolboxKind(space, slugs) == SkillScopeKind::space(m_focus.value)) {
                m_selectedSpaceId = space.id;
                m_selectedNodeId = SkillGraphModel::toolboxId(space.id);
                break;
            }
        }
    } else if (m_focus.kind == SkillsFocus::Kind::project) {
        for (const Space& space : spaces) {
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
    m_selectedSpaceId = id;
    refresh();
}

void SkillGraphView::selectNode(const QString& id)
{
    if (m_services.setWriteError)
        m_services.setWriteError(std::nullopt);
    m_selectedNodeId = id;
    refresh();
}

AgentDescriptor SkillGraphView::agent() const
{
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
    return all.first();
}

QList<SkillReaching> SkillGraphView::selectedReaching() const
{
    const std::optional<SkillGraphNode> node = selectedNode();
    if (!node || !m_haveReads || m_reads.agent != agent().id || m_reads.selectedPlace != node->place)
        return {};
    return m_reads.reaching;
}

QList<SkillGraphNode> SkillGraphView::sources() const
{
    int library = 0;
    if (m_cache) {
        for (const Skill& skill : m_cache->skills())
            library += skill.source.kind == SkillSource::Kind::library;
    }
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
    if (shownIds != ids) {
        m_spacePicker->clear();
        for (const Space& space : spaces)
            m_spacePicker->addItem(space.name, space.id);
    } else {
        for (int i = 0; i < spaces.size(); ++i)
            m_spacePicker->setItemText(i, spaces.at(i).name);
    }
    m_spacePicker->setCurrentIndex(m_selectedSpaceId ? int(ids.indexOf(*m_selectedSpaceId)) : -1);
    const int agentIndex = int(std::find_if(m_agents.cbegin(), m_agents.cend(), [this](const AgentDescriptor& a) { return a.id == agent().id; })
                               - m_agents.cbegin());
    m_agentPicker->setCurrent(agentIndex);
}

void SkillGraphView::rebuildInspector()
{
    // Old parts go once control returns to the event loop: the button that
    // asked for this may still be handling its click.
    const auto discard = [](QLayout* layout, auto& self) -> void {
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
    m_convert = nullptr;
    m_inspectorTexts.clear();
    const QPalette& pal = palette();
    const auto add = [this](QLabel* label) {
        m_inspectorTexts << label->text();
        return label;
    };
    const std::optional<SkillGraphNode> node = selectedNode();
    if (!node) {
        m_inspectorColumn->addStretch(1);
        QLabel* none = add(textLabel(QStringLiteral("Select a place"), sized(font(), 10.5), ChromeColours::secondary(pal), m_inspector));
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
    headColumn->addWidget(add(textLabel(node->title, sized(font(), 13, QFont::DemiBold), ChromeColours::primary(pal), head)));
    const SkillScope scope{node->place.projectPath ? SkillScopeKind::project(*node->place.projectPath) : node->place.toolbox, current.id};
    QLabel* folder = add(textLabel(SkillTargets::skillsDirectory(scope, m_roots, current), mono(9), ChromeColours::secondary(pal), head));
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headColumn->addWidget(folder);
    headColumn->addWidget(add(textLabel(reaching.isEmpty() ? QStringLiteral("Nothing reaches %1 here").arg(current.displayName)
                                                           : QStringLiteral("%1 skills reach %2 here").arg(reaching.size()).arg(current.displayName),
                                        sized(font(), 10), ChromeColours::secondary(pal), head)));
    m_inspectorColumn->addWidget(head);
    auto* divider = new QFrame(m_inspector);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_inspectorColumn->addWidget(divider);

    const auto note = [&](const QString& text, const QColor& colour, int vertical) {
        QLabel* label = add(textLabel(text, sized(font(), 10), colour, m_inspector));
        label->setContentsMargins(12, vertical, 12, vertical);
        m_inspectorColumn->addWidget(label);
    };
    const std::optional<QString> shared = sharedNote(*node);
    if (shared)
        note(*shared + QStringLiteral(" — this place has no answer of its own yet."), ChromeColours::secondary(pal), 6);
    for (const SkillReaching& entry : SkillGraphModel::shadowed(reaching))
        note(QStringLiteral("“%1” is defined %2 times. %3 picks one; Orlo does not control which.")
                 .arg(entry.name)
                 .arg(entry.competing.size() + 1)
                 .arg(current.displayName),
             ChromeColours::orange(), 4);
    if (m_haveReads && m_reads.selectedPlace == node->place && m_reads.agent == current.id) {
        for (const QString& path : m_reads.brokenLinks)
            note(QStringLiteral("Broken link: %1 — its skill is gone from the library.").arg(path), ChromeColours::orange(), 4);
    }
    if (m_services.writeError) {
        if (const std::optional<QString> error = m_services.writeError())
            note(*error, ChromeColours::red(), 4);
    }

    auto* list = new QListWidget(m_inspector);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    for (const SkillReaching& entry : reaching) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 3, 12, 3);
        line->setSpacing(6);
        QColor dot;
        QString layer;
        switch (entry.layer.kind) {
        case SkillLayer::Kind::project:
            dot = SkillColours::teal(pal);
            layer = QStringLiteral("repo");
            break;
        case SkillLayer::Kind::toolbox:
            dot = SkillColours::purple(pal);
            layer = QStringLiteral("toolbox");
            break;
        case SkillLayer::Kind::plugin:
            dot = SkillColours::blue(pal);
            layer = entry.layer.name;
            break;
        }
        auto* mark = new QLabel(row);
        QPixmap pixmap(14, 14);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot);
            painter.drawEllipse(QRectF(3.5, 3.5, 7, 7));
        }
        mark->setPixmap(pixmap);
        line->addWidget(mark);
        QLabel* name = textLabel(entry.name, sized(font(), 12), ChromeColours::primary(pal), row);
        name->setWordWrap(false);
        line->addWidget(name, 1);
        QLabel* layerLabel = textLabel(layer, mono(9), ChromeColours::secondary(pal), row);
        layerLabel->setWordWrap(false);
        line->addWidget(layerLabel);
        m_inspectorTexts << entry.name + QLatin1Char(' ') + layer;
        auto* item = new QListWidgetItem(list);
        item->setSizeHint(row->sizeHint());
        list->setItemWidget(item, row);
    }
    m_inspectorColumn->addWidget(list, 1);
    auto* footDivider = new QFrame(m_inspector);
    footDivider->setFrameShape(QFrame::HLine);
    footDivider->setFrameShadow(QFrame::Sunken);
    m_inspectorColumn->addWidget(footDivider);
    auto* foot = new QHBoxLayout;
    foot->setContentsMargins(10, 10, 10, 10);
    foot->addStretch(1);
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
        for (const AgentDescriptor& agent : agents) {
            const SkillOutcome<bool> done = SkillMigration::convertScope({SkillScopeKind::space(slug), agent.id}, roots, agent);
            if (!done)
                failure = QStringLiteral("Couldn't give %1 its own skills: %2").arg(slug, done.error().caseText());
        }
        return failure;
    };
    if (m_services.runWrite)
        m_services.runWrite(work, [](const std::optional<QString>&) {});
}

QStringList SkillGraphView::inspectorTexts() const
{
    return m_inspectorTexts;
}

SkillGraphCanvas::SkillGraphCanvas(SkillGraphView* view)
    : QWidget(view)
    , m_view(view)
{
}

QSize SkillGraphCanvas::sizeHint() const
{
    return {3 * 120 + int(2 * columnGap + 2 * inset), m_contentHeight};
}

void SkillGraphCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void SkillGraphCanvas::relayout()
{
    const QList<SkillGraphNode> sources = m_view->sources();
    const QList<SkillGraphNode> nodes = m_view->nodes();
    m_edges = SkillGraphModel::edges(sources, nodes);
    const std::optional<SkillGraphNode> selected = m_view->selectedNode();
    m_highlighted = selected ? std::optional<QString>(selected->id) : std::nullopt;
    m_bounds.clear();
    m_boxes.clear();
    const qreal columnWidth = std::max<qreal>(100, (width() - 2 * inset - 2 * columnGap) / 3);
    const QFontMetricsF header(sized(font(), 9, QFont::Medium));
    qreal bottom = 0;
    const QList<SkillGraphNode> all = sources + nodes;
    for (int c = 0; c < 3; ++c) {
        const qreal left = inset + c * (columnWidth + columnGap);
        qreal y = inset + header.height() + headerGap;
        for (const SkillGraphNode& node : all) {
            if (int(node.column) != c)
                continue;
            Box box{node, {}, node.column == Column::sources ? node.subtitle : m_view->sharedNote(node), {},
                    m_view->selectedNodeId() == node.id};
            if (const std::optional<int> count = m_view->countShown(node))
                box.count = QString::number(*count);
            const qreal height = box.second ? 44 : 32;
            const QRectF bounds(left, y, columnWidth, height);
            m_bounds.insert(node.id, bounds);
            box.visible = node.indented ? bounds.adjusted(indent, 0, 0, 0) : bounds;
            m_boxes.append(box);
            y += height + boxGap;
        }
        bottom = std::max(bottom, y);
    }
    const int contentHeight = int(bottom + inset);
    if (contentHeight != m_contentHeight) {
        m_contentHeight = contentHeight;
        updateGeometry();
    }
    m_pictureStale = true;
    update();
}

void SkillGraphCanvas::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        m_pictureStale = true;
        update();
    }
    QWidget::changeEvent(event);
}

void SkillGraphCanvas::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    if (m_pictureStale || m_picture.size() != size() * ratio) {
        m_picture = QPixmap(size() * ratio);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter painter(&m_picture);
        draw(painter);
        m_pictureStale = false;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void SkillGraphCanvas::draw(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const AgentDescriptor agent = m_view->agent();
    const QColor tint = SkillColours::agent(agent, pal);
    const QColor primary = ChromeColours::primary(pal), secondary = ChromeColours::secondary(pal), purple = SkillColours::purple(pal);
    const qreal columnWidth = std::max<qreal>(100, (width() - 2 * inset - 2 * columnGap) / 3);

    // Column headers.
    QFont headerFont = sized(font(), 9, QFont::Medium);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    painter.setFont(headerFont);
    painter.setPen(secondary);
    const QString headers[] = {QStringLiteral("Sources"), QStringLiteral("Where agents run"), QStringLiteral("Projects")};
    for (int c = 0; c < 3; ++c)
        painter.drawText(QRectF(inset + c * (columnWidth + columnGap), inset, columnWidth, 14), Qt::AlignLeft | Qt::AlignTop, headers[c]);

    // Curves behind the boxes.
    painter.setBrush(Qt::NoBrush);
    for (const SkillGraphEdge& edge : m_edges) {
        const auto from = m_bounds.constFind(edge.from), to = m_bounds.constFind(edge.to);
        if (from == m_bounds.cend() || to == m_bounds.cend())
            continue;
        const QPointF start(from->right(), from->center().y()), end(to->left(), to->center().y());
        const qreal bend = std::max((end.x() - start.x()) * 0.5, 24.0);
        const QPainterPath curve = flattened(start, QPointF(start.x() + bend, start.y()), QPointF(end.x() - bend, end.y()), end);
        const bool lit = m_highlighted && (*m_highlighted == edge.from || *m_highlighted == edge.to);
        painter.setPen(dashed(lit ? tint : edgeColour(edge.kind, pal), lit ? 2.0 : 1.2, {}));
        painter.drawPath(dashedCurve(curve, edgeDash(edge.kind)));
    }

    // Boxes.
    const QFont titleFont = sized(font(), 12.5), secondFont = mono(9), countFont = mono(10.5);
    const QFontMetricsF titleMetrics(titleFont), secondMetrics(secondFont), countMetrics(countFont);
    const QColor restingFill = ChromeColours::withAlpha(secondary, 0.08), restingBorder = ChromeColours::withAlpha(secondary, 0.3);
    const QColor selectedFill = ChromeColours::withAlpha(tint, 0.16);
    for (const Box& box : m_boxes) {
        const SkillGraphNode& node = box.node;
        const QRectF& area = box.visible;
        const bool readOnly = node.badge && node.badge->kind == SkillGraphNode::Badge::Kind::readOnly;
        QPainterPath shape;
        shape.addRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.fillPath(shape, box.selected ? selectedFill : restingFill);
        painter.setPen(dashed(box.selected ? tint : restingBorder, 1, readOnly ? QList<qreal>{3, 3} : QList<qreal>{}));
        painter.drawPath(shape);

        QString icon;
        QColor iconColour = tint;
        switch (node.column) {
        case Column::sources:
            icon = readOnly ? QStringLiteral("puzzlepiece.extension") : QStringLiteral("square.stack.3d.up");
            iconColour = readOnly ? SkillColours::blue(pal) : SkillColours::teal(pal);
            break;
        case Column::toolboxes: icon = agent.symbolName; break;
        case Column::projects: icon = QStringLiteral("folder"); break;
        }
        qreal x = area.left() + 10;
        painter.drawPixmap(QPointF(x, area.center().y() - 5), symbol(icon, iconColour, painter.device()->devicePixelRatioF()));
        x += 12 + 8;

        const qreal countWidth = box.count.isEmpty() ? 0 : countMetrics.horizontalAdvance(box.count);
        const qreal textRight = area.right() - 10 - (box.count.isEmpty() ? 0 : countWidth + 6);
        const qreal titleHeight = titleMetrics.height();
        const qreal secondHeight = box.second ? secondMetrics.height() + 1 : 0;
        qreal y = area.center().y() - (titleHeight + secondHeight) / 2;
        painter.setFont(titleFont);
        painter.setPen(primary);
        painter.drawText(QRectF(x, y, textRight - x, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(node.title, Qt::ElideRight, textRight - x));
        if (box.second) {
            y += titleHeight + 1;
            painter.setFont(secondFont);
            painter.setPen(node.column == Column::sources ? secondary : purple);
            painter.drawText(QRectF(x, y, textRight - x, secondHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             secondMetrics.elidedText(*box.second, Qt::ElideLeft, textRight - x));
        }
        if (!box.count.isEmpty()) {
            painter.setFont(countFont);
            painter.setPen(secondary);
            painter.drawText(QRectF(area.right() - 10 - countWidth, area.top(), countWidth + 1, area.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             box.count);
        }
    }
}

QPixmap SkillGraphCanvas::symbol(const QString& name, const QColor& colour, qreal ratio)
{
    const QString key = name + QLatin1Char('|') + colour.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(ratio);
    auto found = m_symbols.constFind(key);
    if (found == m_symbols.cend()) {
        QPixmap picture(QSize(10, 10) * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        SymbolImage::paint(painter, name, QRectF(0, 0, 10, 10), colour);
        painter.end();
        found = m_symbols.insert(key, picture);
    }
    return *found;
}

void SkillGraphCanvas::mousePressEvent(QMouseEvent* event)
{
    for (const Box& box : m_boxes) {
        if (box.node.column == Column::sources)
            continue;
        if (m_bounds.value(box.node.id).contains(event->position())) {
            emit nodeClicked(box.node.id);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace orlo
