/*
 * Shows one project's grid of panes: reads the grid from the layout state, gives panes their
 * widgets and rectangles, and turns clicks, drags and drops into changes of that state. The
 * state's changed signal runs relayout, which copies the grid into m_grid, syncs panel and page
 * widgets, restores the stacking order and ends in applyGeometry. Panel widgets come from a
 * provider and can move between the grids of several windows; page widgets are built and deleted
 * here. An application-wide event filter lets the view see mouse and drag events that go to the
 * widgets inside its panes.
 */
#include "Orlo/UI/Panes/PaneGridView.h"

#include "OrloCore/Layout/PanelViewState.h"
#include "OrloCore/Models/WorkspacePanels.h"
#include "Orlo/UI/Panes/EmptyPaneView.h"
#include "Orlo/UI/Panes/PaneDecor.h"
#include "Orlo/UI/Panes/PaneLook.h"
#include "Orlo/UI/Panes/ShownElsewhereView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>

#include <cmath>

namespace orlo {

namespace {

QString newPaneId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

PaneGridView::PaneGridView(PanelViewState* state, PaneServices services, PageFactory pages, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_services(std::move(services))
    , m_pages(pages.completed())
{
    setAcceptDrops(true);
    m_nothing = new NothingInView(this);
    m_nothing->hide();
    connect(m_nothing->backToGrid(), &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->returnToGrid(m_project.id);
    });
    m_decor = new PaneDecor(this);
    m_notch = new QToolButton(this);
    m_notch->setObjectName(QStringLiteral("addPaneNotch"));
    m_notch->setText(QStringLiteral("+"));
    m_notch->setAutoRaise(true);
    m_notch->hide();
    connect(m_notch, &QToolButton::clicked, this, [this] {
        if (!m_notchFor || !m_state)
            return;
        // The pair is copied before m_notchFor is reset, because insert needs the values and may
        // bring on a relayout that reads the member.
        const auto [paneId, edge] = *m_notchFor;
        m_notch->hide();
        m_notchFor.reset();
        PaneAddOverlay::insert(*m_state, m_project, m_hiding, paneId, PaneContent::empty(), edge, newPaneId());
    });
    m_vertical = new PaneDivider(Qt::Vertical, this);
    m_horizontal = new PaneDivider(Qt::Horizontal, this);
    m_vertical->hide();
    m_horizontal->hide();
    // Armed by relayout during a divider drag to apply the latest sizes once the interval is over.
    m_applyLater.setSingleShot(true);
    connect(&m_applyLater, &QTimer::timeout, this, &PaneGridView::applyGeometry);
    if (m_state)
        connect(m_state, &PanelViewState::changed, this, &PaneGridView::relayout);
    // Mouse moves and presses over a pane go to the widget inside it, so they are watched at the
    // application. The destructor takes the filter off again.
    qApp->installEventFilter(this);
}

PaneGridView::~PaneGridView()
{
    qApp->removeEventFilter(this);
    // The panel widgets belong to their provider, not to this view.
    for (const QPointer<QWidget>& widget : std::as_const(m_panelWidgets))
        if (widget && widget->parent() == this) {
            // Detached, because QWidget's destructor deletes its children. A widget that sits in
            // another grid by now is left alone.
            widget->hide();
            widget->setParent(nullptr);
        }
}

// Switches to a project or takes in a new version of the current one. Within the same project,
// widgets of panels that are gone are detached and forgotten; on a switch the old project's
// widgets stay in m_panelWidgets and get hidden by syncPanelWidgets. The id lists are compared in
// order, so a mere reordering of panels reconciles too.
void PaneGridView::setProject(const Project& project)
{
    const bool newProject = !m_hasProject || project.id != m_project.id;
    QStringList oldIds;
    for (const Panel& panel : m_project.panels)
        oldIds << panel.id;
    QStringList newIds;
    for (const Panel& panel : project.panels)
        newIds << panel.id;
    // Panels that left this project give their widgets back.
    if (!newProject)
        for (const QString& id : oldIds)
            if (!newIds.contains(id))
                if (QPointer<QWidget> widget = m_panelWidgets.take(id); widget && widget->parent() == this) {
                    widget->hide();
                    widget->setParent(nullptr);
                }
    m_project = project;
    m_hasProject = true;
    if (newProject) {
        m_dropSlot.reset();
        // Runs from the event loop, after the relayout below. reconcile reads m_project at that
        // time, so after two quick switches both calls work on the later project.
        QTimer::singleShot(0, this, &PaneGridView::reconcile);
    } else if (newIds != oldIds) {
        reconcile();
    }
    relayout();
}

void PaneGridView::setHiding(const QSet<QString>& hiding)
{
    if (hiding == m_hiding)
        return;
    m_hiding = hiding;
    relayout();
}

// Passes the ids of hidden panels as well: a panel in m_hiding still exists in the project and
// must not be reported as gone.
void PaneGridView::reconcile()
{
    if (!m_state || !m_hasProject)
        return;
    QSet<QString> ids;
    for (const Panel& panel : m_project.panels)
        ids.insert(panel.id);
    m_state->reconcileGrid(m_project.id, ids);
}

// Reads the grid afresh from the state, and gives an empty one without a state or a project.
// m_grid is the copy from the last relayout, which geometry and hit tests use so that they agree
// with what is on screen.
PaneGrid PaneGridView::grid() const
{
    if (!m_state || !m_hasProject)
        return {};
    return m_state->grid(m_project.id, derivedPanePanelId(m_project, m_hiding));
}

// Maps a cell of the two by two grid to view coordinates; a span of 2 takes the full side. With a
// width of 1000 and an xRatio of 0.6, a pane at x 1 with w 1 starts at 600 and is 400 wide. The
// ratios come from m_grid, so that must be current before this is called.
QRectF PaneGridView::paneRect(const Pane& pane) const
{
    const double W = width();
    const double H = height();
    double x = 0;
    double w = 1;
    if (pane.w != 2) {
        x = pane.x == 0 ? 0 : m_grid.xRatio;
        w = pane.x == 0 ? m_grid.xRatio : 1 - m_grid.xRatio;
    }
    double y = 0;
    double h = 1;
    if (pane.h != 2) {
        y = pane.y == 0 ? 0 : m_grid.yRatio;
        h = pane.y == 0 ? m_grid.yRatio : 1 - m_grid.yRatio;
    }
    return QRectF(x * W, y * H, w * W, h * H);
}

QRect PaneGridView::contentRect(const Pane& pane) const
{
    // One pixel further in than the card, so the content does not cover the thin border.
    const int inset = cardMargin + 1;
    return paneRect(pane).adjusted(inset, inset, -inset, -inset).toRect();
}

QWidget* PaneGridView::panelWidget(const QString& panelId) const { return m_panelWidgets.value(panelId); }

QWidget* PaneGridView::paneWidget(const QString& paneId) const { return m_pageWidgets.value(paneId).widget; }

// The pointer leads into m_overlays, which relayout replaces, so it must not be kept across a
// layout change.
PaneAddOverlay* PaneGridView::overlay(const QString& paneId)
{
    auto it = m_overlays.find(paneId);
    return it == m_overlays.end() ? nullptr : &*it;
}

QColor PaneGridView::accent() const
{
    if (m_services.accent)
        return m_services.accent();
    return palette().color(QPalette::Highlight);
}

// Brings widgets, overlays, dividers and stacking in line with the state's current grid. It can be
// called at any time and as often as needed, since unchanged parts are kept; during a divider drag
// the final resizing may be put off.
void PaneGridView::relayout()
{
    const PaneGrid grid = this->grid();
    // Set before the syncs, because new pages are placed through contentRect, which takes its
    // ratios from m_grid.
    m_grid = grid;
    syncPanelWidgets(grid);
    syncPageWidgets(grid);
    QHash<QString, PaneAddOverlay> overlays;
    for (const Pane& pane : grid.panes) {
        PaneAddOverlay overlay(pane, grid);
        // An unchanged pane keeps its overlay, and with it the record of which zones hold the
        // pointer, so a relayout under a resting pointer does not lose the notch.
        if (auto old = m_overlays.find(pane.id); old != m_overlays.end() && old->pane() == pane)
            overlay = *old;
        overlays.insert(pane.id, overlay);
    }
    m_overlays = overlays;
    if (m_notchFor && !m_overlays.contains(m_notchFor->first)) {
        m_notch->hide();
        m_notchFor.reset();
    }
    placeDividers(grid);

    // An empty grid gets the notice when the project does have panels; a project without panels
    // shows none.
    const bool nothing = grid.panes.isEmpty() && !m_project.panels.isEmpty();
    m_nothing->setVisible(nothing);
    if (nothing) {
        m_nothing->setGeometry(rect());
        m_nothing->backToGrid()->setVisible(m_state && m_state->canReturnToGrid(m_project.id));
        m_nothing->lower();
    }
    // Pages over panels; the frame, notch and dividers over both.
    for (const PageWidget& page : std::as_const(m_pageWidgets))
        if (page.widget)
            page.widget->raise();
    m_decor->setGeometry(rect());
    m_decor->raise();
    m_notch->raise();
    m_vertical->raise();
    m_horizontal->raise();
    m_decor->refresh();

    if (m_dividerDragging) {
        // Each resize makes a full-screen program redraw: while a divider is
        // dragged, terminals follow at most 30 times a second.
        const qint64 interval = 1000 / dragResizesPerSecond;
        // With nothing applied yet the full interval counts as elapsed, so the first resize goes
        // through at once.
        const qint64 since = m_sinceApplied.isValid() ? m_sinceApplied.elapsed() : interval;
        // At 30 a second the interval is 33 ms: 10 ms after the last resize the timer is set to 23
        // ms. A running timer is not restarted, or steady dragging would keep pushing the resize
        // back.
        if (since < interval) {
            if (!m_applyLater.isActive())
                m_applyLater.start(int(interval - since));
            return;
        }
    }
    applyGeometry();
}

// Moves the widgets to the rectangles of m_grid and restarts the clock that relayout measures its
// interval from. It is called directly, by the timer and at the end of a divider drag.
void PaneGridView::applyGeometry()
{
    // A waiting timer would just repeat the work done here.
    m_applyLater.stop();
    for (const Pane& pane : m_grid.panes) {
        QWidget* widget = nullptr;
        // If another window shows the panel, the notice takes the pane's rectangle and the panel
        // widget is left untouched.
        if (const auto id = pane.content.panelId())
            widget = m_elsewhere.value(*id) ? static_cast<QWidget*>(m_elsewhere.value(*id)) : m_panelWidgets.value(*id).data();
        else
            widget = m_pageWidgets.value(pane.id).widget;
        // Unchanged geometry is skipped, so panes that a change does not affect get no resize.
        if (widget && widget->geometry() != contentRect(pane))
            widget->setGeometry(contentRect(pane));
    }
    m_sinceApplied.restart();
    emit geometryApplied();
}

// Fetches missing panel widgets, adopts those that no other visible grid is showing, and sets
// their visibility. Panels shown in another window are collected and handed to syncElsewhere.
void PaneGridView::syncPanelWidgets(const PaneGrid& grid)
{
    QSet<QString> projectPanels;
    QSet<QString> elsewhere;
    for (const Panel& panel : m_project.panels) {
        projectPanels.insert(panel.id);
        // The entry is made even if the provider returns nothing; a null pointer in it, also after
        // the widget was deleted, means the provider is asked again next time.
        QPointer<QWidget>& widget = m_panelWidgets[panel.id];
        if (!widget && m_services.panelWidget)
            widget = m_services.panelWidget(panel);
        if (!widget)
            continue;
        // A panel whose agent writes its hand-off is out of sight, its pane too.
        const bool shown = grid.paneShowing(panel.id).has_value() && !m_hiding.contains(panel.id);
        if (widget->parent() != this) {
            // Another window of the project shows it: it stays there, and
            // this pane says so.
            if (showsElsewhere(widget)) {
                if (shown)
                    elsewhere.insert(panel.id);
                continue;
            }
            widget->setParent(this);
            // setParent puts a child on top of its siblings, so the panel is moved down beneath
            // pages, frame and dividers.
            widget->lower();
        }
        // isHidden tells the widget's own flag, where isVisible would also be false while the
        // window is not shown. setParent leaves a widget hidden, so a newly adopted panel is shown
        // here.
        if (widget->isHidden() == shown)
            widget->setVisible(shown);
    }
    syncElsewhere(elsewhere);
    // Panels of other projects stay, hidden, for when their project returns.
    for (auto it = m_panelWidgets.begin(); it != m_panelWidgets.end(); ++it)
        if (!projectPanels.contains(it.key()) && *it && !(*it)->isHidden())
            (*it)->hide();
}

// Keeps one notice per listed panel: first drops those no longer listed or whose widget is gone,
// then creates the missing ones.
void PaneGridView::syncElsewhere(const QSet<QString>& panelIds)
{
    for (auto it = m_elsewhere.begin(); it != m_elsewhere.end();) {
        if (panelIds.contains(it.key()) && *it) {
            ++it;
            continue;
        }
        delete it->data();
        it = m_elsewhere.erase(it);
    }
    for (const Panel& panel : m_project.panels) {
        if (!panelIds.contains(panel.id) || m_elsewhere.contains(panel.id))
            continue;
        QPointer<PaneGridView> self = this;
        auto* notice = new ShownElsewhereView(panel.title.isEmpty() ? tr("Panel") : panel.title, [self, id = panel.id] {
            if (self)
                self->bringHere(id);
        }, this);
        m_elsewhere.insert(panel.id, notice);
        notice->show();
        notice->lower();
    }
}

// True when the widget sits in another grid that is visible and is not itself hidden there. A grid
// out of sight has no claim, so its panels can be taken over without asking.
bool PaneGridView::showsElsewhere(const QWidget* widget) const
{
    const auto* other = qobject_cast<const PaneGridView*>(widget->parentWidget());
    return other && other != this && other->isVisible() && !widget->isHidden();
}

ShownElsewhereView* PaneGridView::shownElsewhere(const QString& panelId) const { return m_elsewhere.value(panelId); }

// Takes the panel from the other window. It is reparented before relayout, which would otherwise
// still find it shown elsewhere. The other grid sees the ParentChange event in its filter and
// queues a relayout that puts up its own notice.
void PaneGridView::bringHere(const QString& panelId)
{
    QWidget* widget = m_panelWidgets.value(panelId);
    if (!widget)
        return;
    widget->setParent(this);
    widget->lower();
    relayout();
    if (m_services.select)
        m_services.select(panelId, m_project.id);
    if (m_services.focusKeyboard)
        m_services.focusKeyboard(panelId);
}

// Moving a widget between windows sends several events in a row; the flag merges them into one
// relayout. It runs from the event loop, so no widget is reparented while its own event is being
// delivered.
void PaneGridView::queueRelayout()
{
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutQueued = false;
        if (m_hasProject)
            relayout();
    });
}

// Keeps a page as long as its pane id and content stay the same, so the page's own state survives
// a relayout. Other content in the same pane builds a new page, and pages whose pane has gone are
// removed.
void PaneGridView::syncPageWidgets(const PaneGrid& grid)
{
    QSet<QString> kept;
    for (const Pane& pane : grid.panes) {
        if (pane.content.isPanel())
            continue;
        kept.insert(pane.id);
        PageWidget& page = m_pageWidgets[pane.id];
        if (page.widget && page.content == pane.content) {
            // An empty pane depends on the project and the surrounding grid, so it is given the
            // current ones; other pages keep the arguments they were built with.
            if (auto* empty = qobject_cast<EmptyPaneView*>(page.widget.data())) {
                empty->setProject(m_project);
                empty->setGrid(grid);
            }
            continue;
        }
        if (page.widget) {
            // The page may be the sender of the change (its close button).
            page.widget->hide();
            page.widget->deleteLater();
        }
        page.content = pane.content;
        page.widget = makePage(pane, grid);
        if (page.widget) {
            page.widget->setParent(this);
            page.widget->setGeometry(contentRect(pane));
            page.widget->show();
        }
    }
    for (auto it = m_pageWidgets.begin(); it != m_pageWidgets.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->widget) {
            // Hidden at once because deleteLater leaves the widget alive until the event loop
            // runs.
            it->widget->hide();
            it->widget->deleteLater();
        }
        it = m_pageWidgets.erase(it);
    }
}

// Builds the page for a pane that holds no panel. The callbacks carry copies of the ids and a
// guarded pointer to the state, because the page keeps them long after this call and the state may
// be gone when one runs.
QWidget* PaneGridView::makePage(const Pane& pane, const PaneGrid& grid)
{
    const QString pid = m_project.id;
    QPointer<PanelViewState> state = m_state;
    const QString paneId = pane.id;
    const auto close = [state, paneId, pid] {
        if (state)
            state->closePane(paneId, pid);
    };
    const ReviewerChoice reviewer = m_services.reviewer ? m_services.reviewer(pid) : ReviewerChoice{};
    // A project with a parent passes its own id as the workstream; a top-level project passes
    // none.
    const std::optional<QString> workstreamId = m_project.parentProjectId ? std::optional(pid) : std::nullopt;
    const PaneServices services = m_services;
    const auto& content = pane.content.value;
    if (const auto* review = std::get_if<PaneContent::Review>(&content))
        return m_pages.review(ReviewPageArgs{review->target, workstreamId, reviewer.agentId, reviewer.configDir, close,
                                             services.retireOffered, [state, pid](const ReviewTarget& target) {
                                                 if (state)
                                                     state->openAgentReview(target, pid);
                                             }});
    if (const auto* review = std::get_if<PaneContent::AgentReview>(&content))
        return m_pages.agentReview(AgentReviewPageArgs{
            review->target, reviewer.agentId, reviewer.configDir, reviewer.modelId, close,
            [services](const QString& text) {
                if (services.copyText)
                    services.copyText(text);
            },
            PaneActions::addAsNext(services, review->target, workstreamId), PaneActions::dispatch(services, review->target, reviewer.agentId)});
    if (const auto* transcript = std::get_if<PaneContent::Transcript>(&content))
        return m_pages.transcript(
            TranscriptPageArgs{transcript->row, close, services.cardMarkdown, PaneActions::saveSummary(services)});
    // The last argument stays empty, so the document page shows no way back to the panels when it
    // is in a pane.
    if (const auto* document = std::get_if<PaneContent::Document>(&content))
        return m_pages.document(DocumentPageArgs{document->url, close,
                                                 [state, pid](const QUrl& url) {
                                                     if (state)
                                                         state->retargetDocument(url, pid);
                                                 },
                                                 {}});
    const auto openSession = [open = services.openTranscript, projectId = m_project.id](const QString& sessionId) {
        if (open)
            open(sessionId, projectId);
    };
    if (std::holds_alternative<PaneContent::Config>(content))
        return m_pages.config(ConfigPageArgs{m_project, reviewer.agentId, reviewer.configDir, reviewer.modelId, close,
                                             openSession, services.openSkills});
    if (std::holds_alternative<PaneContent::Changes>(content))
        return m_pages.changes(ChangesPageArgs{m_project, close, openSession});
    if (std::holds_alternative<PaneContent::Empty>(content))
        return new EmptyPaneView(m_project, m_state, m_services, grid, pane.id, close);
    return nullptr;
}

void PaneGridView::placeDividers(const PaneGrid& grid)
{
    const double W = width();
    const double H = height();
    // Gives the start and length of a divider as fractions of the side, covering just the rows or
    // columns that are split. With a ratio of 0.4, a split in the first gives (0, 0.4), in the
    // second (0.4, 0.6), in both (0, 1), and in neither no divider.
    const auto strip = [](bool first, bool second, double ratio) -> std::optional<std::pair<double, double>> {
        if (first)
            return std::pair(0.0, second ? 1.0 : ratio);
        if (second)
            return std::pair(ratio, 1 - ratio);
        return std::nullopt;
    };
    // Keeps the ends 11 px away from the view's edges. At a height of 550 the inset is 0.02, so
    // (0, 0.5) becomes a start of 0.02 and a length of 0.48. An end at the crossing in the middle
    // is not shortened.
    const auto span = [](std::pair<double, double> s, double inset) {
        const double a = std::max(s.first, inset);
        const double b = std::min(s.first + s.second, 1 - inset);
        return std::pair(a, std::max(0.0, b - a));
    };
    const auto vertical = strip(grid.rowHasVerticalSplit(0), grid.rowHasVerticalSplit(1), grid.yRatio);
    // The height is checked because the inset divides by it.
    if (vertical && H > 0) {
        const auto [a, length] = span(*vertical, 11 / H);
        m_vertical->setGeometry(QRectF(W * grid.xRatio - dividerThickness / 2.0, H * a, dividerThickness, H * length).toRect());
        m_vertical->show();
    } else {
        m_vertical->hide();
    }
    const auto horizontal = strip(grid.columnHasHorizontalSplit(0), grid.columnHasHorizontalSplit(1), grid.xRatio);
    if (horizontal && W > 0) {
        const auto [a, length] = span(*horizontal, 11 / W);
        m_horizontal->setGeometry(QRectF(W * a, H * grid.yRatio - dividerThickness / 2.0, W * length, dividerThickness).toRect());
        m_horizontal->show();
    } else {
        m_horizontal->hide();
    }
}

void PaneGridView::resizeEvent(QResizeEvent*) { relayout(); }

void PaneGridView::showEvent(QShowEvent*)
{
    // While this grid was out of sight (its window on another page or
    // project) another window's grid may have taken its panels; its panes
    // say so now instead of standing empty.
    if (m_hasProject)
        relayout();
}

// QRectF counts its edges as inside, so a point on the line between two panes goes to the one
// listed first.
std::optional<Pane> PaneGridView::paneAt(QPointF point) const
{
    for (const Pane& pane : m_grid.panes)
        if (paneRect(pane).contains(point))
            return pane;
    return std::nullopt;
}

// Walks up the parents from the object. Objects that are not widgets, such as the native window
// objects that receive the same mouse events, fail the cast and give false.
bool PaneGridView::ownsWidget(QObject* object) const
{
    for (auto* widget = qobject_cast<QWidget*>(object); widget; widget = widget->parentWidget())
        if (widget == this)
            return true;
    return false;
}

// Attention is kept by session, so the panel is looked up first; without a session there is
// nothing to clear.
void PaneGridView::clearAttention(const QString& panelId)
{
    for (const Panel& panel : m_project.panels) {
        if (panel.id != panelId)
            continue;
        if (panel.sessionId && m_services.clearAttention)
            m_services.clearAttention(*panel.sessionId);
        return;
    }
}

// Focuses the pane in the layout. A pane with a page stops there, while a panel is also selected,
// given the keyboard and cleared of its attention mark.
void PaneGridView::focusPane(const Pane& pane)
{
    if (!m_state)
        return;
    m_state->focusPane(pane.id, m_project.id);
    if (const auto panelId = pane.content.panelId()) {
        if (m_services.select)
            m_services.select(*panelId, m_project.id);
        if (m_services.focusKeyboard)
            m_services.focusKeyboard(*panelId);
        clearAttention(*panelId);
    }
}

void PaneGridView::dropPanel(const QString& panelId, PaneEdge edge, const QString& paneId)
{
    // Another project's panel (dragged from its row, here or in another
    // window) would be a pane this grid can never draw: it stays where it is.
    if (!m_state || !holdsPanel(m_project, panelId))
        return;
    const PaneContent content = PaneContent::panel(panelId);
    const PaneGrid current = grid();
    // A panel that already has a pane is not moved by the drop; it is just selected below.
    if (!current.paneShowing(panelId))
        if (const auto inserted = current.inserting(content, newPaneId(), edge, paneId))
            m_state->place(*inserted, content, m_project.id);
    if (m_services.select)
        m_services.select(panelId, m_project.id);
    clearAttention(panelId);
}

// Applies the distance since the press to the ratio the drag began with, so rounding does not add
// up over many moves. With a width of 1000, a start of 0.5 and 80 px moved, the ratio is 0.58 at
// pixel 580; a move to 80.3 px rounds to the same pixel and is dropped.
void PaneGridView::dragDivider(Qt::Orientation orientation, double translation)
{
    if (!m_state)
        return;
    // Set before the ratio changes, because the relayout that follows checks it to limit the
    // resizes.
    m_dividerDragging = true;
    const bool vertical = orientation == Qt::Vertical;
    std::optional<double>& start = vertical ? m_dragStartXRatio : m_dragStartYRatio;
    std::optional<long long>& last = vertical ? m_lastDraggedXPixel : m_lastDraggedYPixel;
    if (!start)
        start = vertical ? m_grid.xRatio : m_grid.yRatio;
    const double extent = vertical ? width() : height();
    if (extent <= 0)
        return;
    const double ratio = *start + translation / extent;
    const long long pixel = std::llround(extent * ratio);
    if (last == pixel)
        return;
    last = pixel;
    if (vertical)
        m_state->setXRatio(ratio, m_project.id);
    else
        m_state->setYRatio(ratio, m_project.id);
}

void PaneGridView::endDividerDrag(Qt::Orientation orientation)
{
    // Forgets the start ratio and last pixel of this axis, so the next drag starts from the ratio
    // in force then.
    if (orientation == Qt::Vertical) {
        m_dragStartXRatio.reset();
        m_lastDraggedXPixel.reset();
    } else {
        m_dragStartYRatio.reset();
        m_lastDraggedYPixel.reset();
    }
    m_dividerDragging = false;
    // Once more on release, so every terminal ends at its exact size.
    applyGeometry();
}

// Updates the hover state of the overlays and moves the one notch to the hovered edge, or hides
// it. No position means the pointer has left the view.
void PaneGridView::pointerMoved(std::optional<QPoint> global)
{
    std::optional<QPointF> local;
    if (global)
        local = QPointF(mapFromGlobal(*global));
    const std::optional<Pane> under = local ? paneAt(*local) : std::nullopt;
    std::optional<QPair<QString, PaneEdge>> hovered;
    for (auto it = m_overlays.begin(); it != m_overlays.end(); ++it) {
        const QRectF rect = paneRect(it->pane());
        const bool inPane = under && under->id == it.key();
        // Panes not under the pointer are told it is absent, which makes them drop a zone entered
        // earlier.
        it->pointerMoved(inPane ? std::optional(*local - rect.topLeft()) : std::nullopt, rect.size());
        if (const auto edge = it->hoveredEdge())
            hovered = qMakePair(it.key(), *edge);
    }
    // Moves that stay within the same zone end here, without touching the notch.
    if (hovered == m_notchFor)
        return;
    m_notchFor = hovered;
    if (!hovered) {
        m_notch->hide();
        return;
    }
    const QRectF rect = paneRect(m_overlays.value(hovered->first).pane());
    m_notch->setGeometry(PaneAddOverlay::notchRect(hovered->second, rect.size()).translated(rect.topLeft()).toRect());
    m_notch->setToolTip(PaneAddOverlay::tooltip(hovered->second));
    m_notch->show();
    m_notch->raise();
    // The dividers go back above the notch, so they can still be grabbed where the two overlap.
    m_vertical->raise();
    m_horizontal->raise();
}

void PaneGridView::setDropSlot(std::optional<PaneDropSlot> slot)
{
    if (slot == m_dropSlot)
        return;
    m_dropSlot = slot;
    m_decor->refresh();
}

// Handles the drag events for both the view's own handlers and the event filter; point is in view
// coordinates. It returns true on all paths, which in the filter keeps the event from the widget
// beneath.
bool PaneGridView::dragAt(QEvent* event, QPointF point)
{
    // Comes first because a leave event is not a QDropEvent and must not reach the cast below.
    if (event->type() == QEvent::DragLeave) {
        setDropSlot(std::nullopt);
        return true;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const std::optional<Pane> pane = paneAt(point);
    std::optional<PaneEdge> edge;
    if (pane) {
        const QRectF rect = paneRect(*pane);
        edge = PaneDropSlot::edgeAt(point - rect.topLeft(), rect.size(), PaneDropSlot::allowedEdges(*pane));
    }
    const bool hasText = drop->mimeData() && drop->mimeData()->hasText();
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // No place is offered to another project's panel.
        const std::optional<QString> dragged = hasText ? PanelDragPayload::panelId(drop->mimeData()->text()) : std::nullopt;
        const bool foreign = dragged && !holdsPanel(m_project, *dragged);
        setDropSlot(pane && edge && !foreign ? std::optional(PaneDropSlot{pane->id, *edge}) : std::nullopt);
        // Accepted even where no slot is offered, so the drag goes on and can reach a valid edge;
        // Qt sends no moves to a widget that refused the enter.
        if (hasText && !foreign) {
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    // The drop itself.
    setDropSlot(std::nullopt);
    if (!pane || !edge || !hasText) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::MoveAction);
    drop->accept();
    if (const auto panelId = PanelDragPayload::panelId(drop->mimeData()->text())) {
        QPointer<PaneGridView> self(this);
        const QString paneId = pane->id;
        const PaneEdge at = *edge;
        // Put off to the event loop, so the grid and its widgets do not change while the drop is
        // still being delivered.
        QTimer::singleShot(0, this, [self, id = *panelId, at, paneId] {
            if (self)
                self->dropPanel(id, at, paneId);
        });
    }
    return true;
}

void PaneGridView::dragEnterEvent(QDragEnterEvent* event) { dragAt(event, event->position()); }
void PaneGridView::dragMoveEvent(QDragMoveEvent* event) { dragAt(event, event->position()); }
void PaneGridView::dragLeaveEvent(QDragLeaveEvent* event) { dragAt(event, {}); }
void PaneGridView::dropEvent(QDropEvent* event) { dragAt(event, event->position()); }

bool PaneGridView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Without this the last notch would stay up after the pointer has left the view.
    if (watched == this && type == QEvent::Leave)
        pointerMoved(std::nullopt);
    // Events sent to the view itself go on to its own handlers, and a grid out of sight reacts to
    // nothing.
    if (watched == this || !isVisible())
        return false;
    switch (type) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::Hide:
        // One of this grid's panels moved between windows, or another
        // window showed or hid it.
        for (const QPointer<QWidget>& widget : std::as_const(m_panelWidgets))
            if (widget == watched) {
                // Events of a panel that sits in this grid come from its own showing and hiding;
                // reacting to them would queue one relayout after another.
                if (widget->parent() != this)
                    queueRelayout();
                break;
            }
        return false;
    case QEvent::MouseMove:
        if (ownsWidget(watched))
            pointerMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return false;
    case QEvent::MouseButtonPress: {
        // Pressing the notch or a divider is not a click into the pane under it, so the focus
        // stays where it is.
        if (!ownsWidget(watched) || watched == m_notch || watched == m_vertical || watched == m_horizontal)
            return false;
        const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (const auto pane = paneAt(mapFromGlobal(global)))
            focusPane(*pane);
        // The press is watched and not consumed, so the widget in the pane still gets it after the
        // pane was focused.
        return false;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        if (!ownsWidget(watched))
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        // Only panels are ours; any other text goes to the widget beneath.
        if (!drop->mimeData() || !PanelDragPayload::panelId(drop->mimeData()->text()))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // The drop position is relative to the watched widget, so it is mapped to the view before
        // panes are looked up.
        return dragAt(event, widget->mapTo(this, drop->position()));
    }
    default:
        return false;
    }
}

} // namespace orlo
