/*
 * Shows the project blocks as one tall column but makes views just for those in or near the
 * visible part of the surrounding scroll area. Heights come from made views or from measures
 * remembered per shape of block; stack() turns them into positions, and place() makes, keeps,
 * moves and drops views to match the scroll position. New data, scrolling and resizing lead back
 * to place(), so the index, heights and tops have to be up to date before it runs. Tab order is
 * worked out here too, since blocks without a view have no widgets to focus.
 */
#include "Orlo/UI/Home/HomeFieldSection.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Home/HomeBlockView.h"
#include "Orlo/UI/Home/HomeEarlierRunsSheet.h"
#include "Orlo/UI/Home/HomeLiveRowView.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Home/ReviewRowView.h"
#include "Orlo/UI/Home/ToneLabel.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace orlo {

namespace {

constexpr int blockSpacing = 30;

// Tests for the TabFocus bit, which StrongFocus contains and ClickFocus does not. A widget with a
// focus proxy is left out because focus given to it goes to the proxy, which is found on its own
// if it lies in the block.
bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isEnabled()
        && !widget->isWindow();
}

// The widgets of a block that Tab stops at, in reading order.
QList<QWidget*> tabStops(const QWidget* view)
{
    QList<std::pair<QPoint, QWidget*>> found;
    // isVisibleTo() asks whether a part would show if the view did, so this also works for a view
    // not shown yet, such as the probe in measureOf().
    for (QWidget* widget : view->findChildren<QWidget*>())
        if (takesTab(widget) && widget->window() == view->window() && widget->isVisibleTo(view))
            found.append({widget->mapTo(view, QPoint()), widget});
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QList<QWidget*> stops;
    for (const auto& [at, widget] : found)
        stops.append(widget);
    return stops;
}

} // namespace

HomeFieldSection::HomeFieldSection(HomeFieldActions actions, DictationCoordinator* dictation, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_dictation(dictation)
    , m_accent(ChromeColours::systemAccent())
{
    setObjectName(QStringLiteral("homeFieldSection"));
    // The blocks near the view a scroll did not make, a couple a turn.
    m_fill.setSingleShot(true);
    // An interval of zero fires once the event loop has handled what is waiting. place() starts
    // the timer again while near blocks are left over, so they are made in small batches between
    // other events.
    m_fill.setInterval(0);
    connect(&m_fill, &QTimer::timeout, this, [this] { place(2); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(30);
    // The blocks' column: blocks stand where their measures put them.
    m_field = new QWidget(this);
    m_field->setObjectName(QStringLiteral("homeBlockColumn"));
    m_field->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_field->setFixedHeight(0);
    // Tab into the column goes on to the first block's first stop (or, back,
    // the last block's last).
    m_field->setFocusPolicy(Qt::TabFocus);
    m_field->installEventFilter(this);
    outer->addWidget(m_field);
    m_emptyLine = new ToneLabel(QStringLiteral("Handoff notes from your sessions land here."), ChromeColours::tertiary, this);
    m_emptyLine->setObjectName(QStringLiteral("homeEmptyLine"));
    m_emptyLine->setAlignment(Qt::AlignHCenter);
    m_emptyLine->setFont(HomePalette::font(12.5));
    m_emptyLine->setContentsMargins(0, 26, 0, 0);
    outer->addWidget(m_emptyLine);
    m_field->setVisible(false);
}

HomeFieldSection::~HomeFieldSection()
{
    // The sheet's parent is the window, not this widget, so it would outlive the section if it
    // were not deleted here.
    if (m_sheet)
        m_sheet->deleteLater();
}

void HomeFieldSection::setBlocks(const QList<ProjectBlock>& blocks, const QSet<QString>& expandedBlockIds,
                                 const QColor& spaceAccent, const QList<AgentID>& agents)
{
    m_blocks = blocks;
    m_expanded = expandedBlockIds;
    m_accent = spaceAccent;
    m_agents = agents;
    apply();
}

void HomeFieldSection::apply()
{
    // The index is renewed first because dropping and placing look blocks up by it. Views of
    // projects that are gone leave before measure(), and the remaining ones get their new block
    // before they are measured.
    m_index.clear();
    m_index.reserve(m_blocks.size());
    for (int i = 0; i < m_blocks.size(); ++i)
        m_index.insert(m_blocks[i].projectId, i);
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (m_index.contains(it.key())) {
            ++it;
            continue;
        }
        drop(it.value());
        it = m_views.erase(it);
    }
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it)
        it.value()->setBlock(m_blocks[m_index.value(it.key())]);
    m_field->setVisible(!m_blocks.isEmpty());
    measure();
    place();
    const bool allQuiet = std::all_of(m_blocks.cbegin(), m_blocks.cend(), [](const ProjectBlock& b) { return b.isQuiet(); });
    m_emptyLine->setVisible(allQuiet);
    syncSheet();
}

// Finds the nearest scroll area whose viewport contains this widget, and moves the event filter
// and the scroll bar connection over when it has changed. Asked afresh at each placing, because a
// widget can be given another parent later.
QAbstractScrollArea* HomeFieldSection::scrollArea()
{
    QAbstractScrollArea* found = nullptr;
    for (QWidget* w = this; w && w->parentWidget() && !found; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget()->parentWidget());
        if (area && area->viewport() == w->parentWidget())
            found = area;
    }
    if (found != m_area) {
        if (m_area) {
            m_area->viewport()->removeEventFilter(this);
            disconnect(m_area->verticalScrollBar(), nullptr, this, nullptr);
        }
        m_area = found;
        if (found) {
            found->viewport()->installEventFilter(this);
            connect(found->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(0); });
        }
    }
    return found;
}

QList<int> HomeFieldSection::shapeOf(const ProjectBlock& b) const
{
    // What a block's height follows from: which parts show, how many rows
    // each zone has and, for rows whose height varies, which lines they have.
    if (m_collapsed.contains(b.projectId))
        return {1};
    // The leading 0 keeps an open block apart from the {1} of a collapsed one. Blocks with equal
    // lists share one remembered Measure, so whatever changes a block's height or whether it has
    // tab stops has to show in this list.
    QList<int> shape{0, b.isQuiet(), b.dormantCount >= 1, int(b.settled.size()), b.hiddenToReviewCount >= 1,
                     b.checkingReviewCount >= 1, !b.earlierRuns.isEmpty(), !b.memory.isEmpty()};
    shape.append(int(b.now.size()));
    for (const LiveRow& row : b.now)
        shape.append(HomeLiveRowView::heightFor(row));
    shape.append(int(b.toReview.size()));
    for (const ReviewRow& row : b.toReview)
        shape.append(int(ReviewRowView::secondLineOf(row).has_value()) + 2 * int(row.size.has_value()));
    const bool expanded = m_expanded.contains(b.projectId);
    const auto carded = [](const BlockRow& row) { return row.thread() || row.parked(); };
    // Six carded rows, four of them in next, give 4 cards and a final 1 when folded, and 6 cards
    // and a final 0 when expanded.
    int cards = int(std::count_if(b.next.cbegin(), b.next.cend(), carded));
    if (expanded)
        cards += int(std::count_if(b.hiddenNext.cbegin(), b.hiddenNext.cend(), carded));
    shape.append(cards);
    shape.append(!expanded && !b.hiddenNext.isEmpty());
    return shape;
}

HomeFieldSection::Measure HomeFieldSection::measureView(HomeBlockView* view) const
{
    // Measured as shown: the style's polish can change a part's size. Until
    // a view is shown its layouts keep the sizes its parts had when they were
    // added (they only learn of a change once shown): each part says again
    // that its size changed, and each layout forgets what it reckoned.
    view->ensurePolished();
    if (!view->isVisible()) {
        for (QWidget* part : view->findChildren<QWidget*>())
            part->updateGeometry();
        for (QLayout* layout : view->findChildren<QLayout*>())
            layout->invalidate();
    }
    const int height = view->hasHeightForWidth() ? view->heightForWidth(m_field->width()) : view->sizeHint().height();
    return {height, !tabStops(view).isEmpty()};
}

HomeFieldSection::Measure HomeFieldSection::measureOf(const ProjectBlock& block)
{
    const QList<int> shape = shapeOf(block);
    if (const auto known = m_measures.constFind(shape); known != m_measures.cend())
        return *known;
    // The first block of its kind: a view made to be measured (its parts are
    // not hidden while it is not shown, so its layout counts them all). The
    // add sheet changes no height and is not opened for it.
    const std::optional<QString> adding = std::exchange(m_addingTo, std::nullopt);
    HomeBlockView probe(this, m_field);
    probe.setBlock(block);
    m_addingTo = adding;
    const Measure measured = measureView(&probe);
    m_measures.insert(shape, measured);
    return measured;
}

void HomeFieldSection::measure()
{
    m_heights.resize(m_blocks.size());
    // Made views are asked directly, because what the user did in them can give a height the
    // remembered measures do not have.
    for (int i = 0; i < m_blocks.size(); ++i) {
        HomeBlockView* view = m_views.value(m_blocks[i].projectId);
        m_heights[i] = view ? measureView(view).height : measureOf(m_blocks[i]).height;
    }
    stack();
}

void HomeFieldSection::stack()
{
    m_tops.resize(m_blocks.size());
    int y = 0;
    // Heights of 100, 50 and 80 give tops of 0, 130 and 210 and a total of 290: the gap after the
    // last block is taken off again.
    for (int i = 0; i < m_blocks.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i] + blockSpacing;
    }
    const int total = m_blocks.isEmpty() ? 0 : y - blockSpacing;
    if (m_field->minimumHeight() != total || m_field->maximumHeight() != total)
        m_field->setFixedHeight(total);
}

// Makes and measures a view but neither files it in m_views nor restacks: the caller has to do
// both, the second when m_heights[index] changed.
HomeBlockView* HomeFieldSection::make(int index)
{
    const ProjectBlock& block = m_blocks[index];
    auto* view = new HomeBlockView(this, m_field);
    view->setBlock(block);
    const Measure measured = measureView(view);
    // A view with user state may differ in height from its kind, so its measure would be wrong for
    // other blocks of the same shape.
    if (!view->holdsUserState())
        m_measures.insert(shapeOf(block), measured);
    m_heights[index] = measured.height;
    return view;
}

// Hidden at once but deleted from the event loop, since the call may come from an event the view
// itself is handling. The caller removes it from m_views.
void HomeFieldSection::drop(HomeBlockView* view)
{
    view->hide();
    view->deleteLater();
}

// Brings the views in line with the scroll position, in up to three rounds of choosing, making and
// restacking, and then sets their geometry. Blocks in view are made regardless of nearBudget,
// which limits the ones near it; a negative budget sets no limit, and near blocks left over go to
// the m_fill timer.
void HomeFieldSection::place(int nearBudget)
{
    // Resizing the column or showing a view can send events that call place() again while m_views
    // is half rebuilt; such calls return here.
    if (m_placing)
        return;
    const QScopedValueRollback<bool> placing(m_placing, true);
    QAbstractScrollArea* area = scrollArea();
    bool nearMissing = false;
    // Made views' heights agree with the measures but for a kind of block
    // not seen before, which restacks the column once more.
    for (int round = 0; round < 3; ++round) {
        qsizetype from = 0;
        qsizetype to = m_blocks.size();
        qsizetype shownFrom = from;
        qsizetype shownTo = to;
        if (area) {
            // In view, with a view's height more on either side, so a scroll
            // finds its blocks made (a view not laid out yet counts as one
            // of a few hundred points).
            QWidget* viewport = area->viewport();
            // The viewport's top edge in the column's coordinates, negative while the column
            // starts below it. With a top of 1000 and a viewport 600 high, 1000 to 1600 is in view
            // and blocks from 400 to 2200 are in reach.
            const int top = m_field->mapFrom(viewport, QPoint(0, 0)).y();
            const int reach = std::max(viewport->height(), 400);
            const auto firstReaching = [this](int y) {
                // The last block whose top is at or above y, found by stepping back from the first
                // one below. With tops 0, 130 and 210, y = 140 gives block 1; a y above the column
                // gives 0.
                return std::max<qsizetype>(0, (std::upper_bound(m_tops.cbegin(), m_tops.cend(), y) - m_tops.cbegin()) - 1);
            };
            const auto firstBelow = [this](int y) {
                return std::lower_bound(m_tops.cbegin(), m_tops.cend(), y) - m_tops.cbegin();
            };
            from = firstReaching(top - reach);
            to = firstBelow(top + 2 * reach);
            shownFrom = firstReaching(top);
            shownTo = firstBelow(top + viewport->height() + 1);
        }
        // The blocks in view are made now; those near it, all of them or
        // only as many as the budget allows, nearest the view first.
        QList<qsizetype> near;
        for (qsizetype i = from; i < to; ++i) {
            if ((i < shownFrom || i >= shownTo) && !m_views.contains(m_blocks[i].projectId))
                near.append(i);
        }
        if (nearBudget >= 0 && near.size() > nearBudget) {
            // With blocks 5 to 7 in view, block 8 has distance 0 and blocks 4 and 9 have 1. A
            // budget of 2 takes 8 and 4, as the stable sort keeps the lower index first.
            const auto distance = [shownFrom, shownTo](qsizetype i) { return i < shownFrom ? shownFrom - i : i - shownTo; };
            std::stable_sort(near.begin(), near.end(), [&distance](qsizetype a, qsizetype b) { return distance(a) < distance(b); });
            near.resize(nearBudget);
            nearMissing = true;
        }
        const QSet<qsizetype> makeNear(near.cbegin(), near.cend());
        const QList<int> before = m_heights;
        QHash<QString, HomeBlockView*> made;
        for (qsizetype i = from; i < to; ++i) {
            const QString& id = m_blocks[i].projectId;
            // Taking the views of the range out of m_views leaves there exactly those outside it,
            // which the next loop keeps or drops.
            HomeBlockView* view = m_views.take(id);
            if (view)
                made.insert(id, view);
            else if ((i >= shownFrom && i < shownTo) || makeNear.contains(i))
                made.insert(id, make(int(i)));
        }
        for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
            if (it.key() == m_addingTo || it.value()->holdsUserState())
                made.insert(it.key(), it.value());
            else
                drop(it.value());
        }
        if (m_addingTo && !made.contains(*m_addingTo) && m_index.contains(*m_addingTo))
            made.insert(*m_addingTo, make(m_index.value(*m_addingTo)));
        m_views = made;
        // make() writes the real height of a new view into m_heights. If nothing changed, the tops
        // still hold and the choice is final; otherwise the blocks move and the range is chosen
        // again.
        if (m_heights == before)
            break;
        stack();
    }
    const int width = m_field->width();
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        const int i = m_index.value(it.key());
        const QRect where(0, m_tops[i], width, m_heights[i]);
        if (it.value()->geometry() != where)
            it.value()->setGeometry(where);
        if (it.value()->isHidden())
            it.value()->show();
    }
    if (nearMissing)
        m_fill.start();
}

// Compares the made views' real heights with the ones in use. When none differs it stops without
// touching geometry, so a layout request that changed nothing causes no further work.
void HomeFieldSection::restack()
{
    bool changed = false;
    for (auto it = m_views.cbegin(); it != m_views.cend(); ++it) {
        const int i = m_index.value(it.key(), -1);
        if (i < 0)
            continue;
        const Measure measured = measureView(it.value());
        if (!it.value()->holdsUserState())
            m_measures.insert(shapeOf(m_blocks[i]), measured);
        if (measured.height != m_heights[i]) {
            m_heights[i] = measured.height;
            changed = true;
        }
    }
    if (!changed)
        return;
    stack();
    place(0);
}

bool HomeFieldSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::LayoutRequest:
            // A made block grew or shrank (a row came, a capture line opened, the fold moves).
            restack();
            break;
        case QEvent::Resize:
            place();
            break;
        case QEvent::FocusIn: {
            const bool back = static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason;
            focusBlockFrom(back ? int(m_blocks.size()) - 1 : 0, !back);
            break;
        }
        default:
            break;
        }
    } else if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void HomeFieldSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    place();
}

void HomeFieldSection::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The section also moves when something above it grows; the scroll bar's value can stay the
    // same then, although other blocks come into view.
    place();
}

void HomeFieldSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The remembered measures come from the old font or style, so they go before measure()
        // asks for heights again.
        m_measures.clear();
        measure();
        place();
    }
}

// Replaces Qt's focus chain inside the column: the chain lacks blocks that have no view and does
// not follow the blocks' positions. Focus moves within the current block first and then on to a
// neighbouring one; when it is not in a view that m_views holds, Qt's own handling applies.
bool HomeFieldSection::focusNextPrevChild(bool next)
{
    QWidget* current = QApplication::focusWidget();
    HomeBlockView* view = nullptr;
    for (QWidget* w = current; w && w != m_field && !view; w = w->parentWidget())
        if (w->parentWidget() == m_field)
            view = qobject_cast<HomeBlockView*>(w);
    const int index = view ? m_index.value(view->block().projectId, -1) : -1;
    if (index < 0 || m_views.value(view->block().projectId) != view)
        return QWidget::focusNextPrevChild(next);
    const QList<QWidget*> stops = tabStops(view);
    if (const qsizetype at = stops.indexOf(current); at >= 0) {
        const qsizetype to = at + (next ? 1 : -1);
        if (to >= 0 && to < stops.size()) {
            focusStop(stops[to], next);
            return true;
        }
    }
    return focusBlockFrom(index + (next ? 1 : -1), next);
}

// Walks from index in the given direction until a block has a stop, making its view if needed. An
// index past either end, or no block with a stop, hands over to focusOutside().
bool HomeFieldSection::focusBlockFrom(int index, bool next)
{
    for (int i = index; i >= 0 && i < m_blocks.size(); i += next ? 1 : -1) {
        const QString& id = m_blocks[i].projectId;
        HomeBlockView* view = m_views.value(id);
        if (!view) {
            // Blocks of a kind without stops are passed over unmade.
            if (!measureOf(m_blocks[i]).tabStops)
                continue;
            const int height = m_heights[i];
            view = make(i);
            m_views.insert(id, view);
            if (m_heights[i] != height)
                stack();
            view->setGeometry(0, m_tops[i], m_field->width(), m_heights[i]);
            view->show();
        }
        const QList<QWidget*> stops = tabStops(view);
        if (stops.isEmpty())
            continue;
        focusStop(next ? stops.first() : stops.last(), next);
        return true;
    }
    return focusOutside(next);
}

bool HomeFieldSection::focusOutside(bool next)
{
    // The widget after (or before) the column in the window's order.
    for (QWidget* w = next ? m_field->nextInFocusChain() : m_field->previousInFocusChain(); w && w != m_field;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // The chain is circular, so the loop ends back at the column if nothing fits. The blocks'
        // own widgets are passed over, or Tab would lead back into the column.
        if (m_field->isAncestorOf(w) || !takesTab(w) || !w->isVisible() || w->window() != window())
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        if (auto* area = qobject_cast<QScrollArea*>(scrollArea()); area && area->widget() && area->widget()->isAncestorOf(w))
            area->ensureWidgetVisible(w);
        return true;
    }
    return false;
}

void HomeFieldSection::focusStop(QWidget* stop, bool next)
{
    stop->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto* area = qobject_cast<QScrollArea*>(scrollArea()))
        area->ensureWidgetVisible(stop);
    place();
}

HomeBlockView* HomeFieldSection::blockView(const QString& projectId) const
{
    return m_views.value(projectId);
}

QList<HomeBlockView*> HomeFieldSection::blockViews() const
{
    QList<HomeBlockView*> views;
    for (const ProjectBlock& block : m_blocks)
        if (HomeBlockView* view = m_views.value(block.projectId))
            views.append(view);
    return views;
}

// Taken from the stacked tops and heights, so it also answers for a block without a view; an
// unknown project gives an empty rectangle.
QRect HomeFieldSection::blockRect(const QString& projectId) const
{
    const int i = m_index.value(projectId, -1);
    if (i < 0 || i >= m_tops.size())
        return {};
    return QRect(m_field->mapTo(this, QPoint(0, m_tops[i])), QSize(m_field->width(), m_heights[i]));
}

void HomeFieldSection::toggleCollapse(const QString& projectId)
{
    if (m_collapsed.contains(projectId))
        m_collapsed.remove(projectId);
    else
        m_collapsed.insert(projectId);
    if (HomeBlockView* view = m_views.value(projectId)) {
        // Setting the same block again lets the view pick up the new state. Its change of size
        // reaches the column as a layout request, and restack() does the rest.
        view->setBlock(view->block());
        return;
    }
    measure();
    place();
}

void HomeFieldSection::setAddingTo(const std::optional<QString>& projectId)
{
    if (m_addingTo == projectId)
        return;
    m_addingTo = projectId;
    // One block's add sheet at a time: the others close theirs.
    apply();
}

void HomeFieldSection::setTriaging(const std::optional<QString>& projectId)
{
    if (m_triaging == projectId)
        return;
    m_triaging = projectId;
    syncSheet();
}

void HomeFieldSection::syncSheet()
{
    const ProjectBlock* block = nullptr;
    if (m_triaging)
        for (const ProjectBlock& b : std::as_const(m_blocks))
            if (b.projectId == *m_triaging)
                block = &b;
    if (!block) {
        if (m_sheet) {
            HomeEarlierRunsSheet* sheet = m_sheet;
            // Cleared and disconnected before hiding, so the finished handler cannot run for a
            // sheet that is already being put away.
            m_sheet = nullptr;
            sheet->disconnect(this);
            sheet->hide();
            sheet->deleteLater();
        }
        if (m_triaging && !block)
            m_triaging.reset();
        return;
    }
    if (m_sheet) {
        m_sheet->setRows(block->name, block->earlierRuns);
        return;
    }
    m_sheet = new HomeEarlierRunsSheet(
        block->name, block->earlierRuns,
        [this](const ParkedRow& row) {
            if (m_actions.onRestoreParked)
                m_actions.onRestoreParked(row.itemId());
        },
        [this](const ParkedRow& row) {
            if (m_actions.onDismissParked)
                m_actions.onDismissParked(row);
        },
        window());
    m_sheet->setWindowModality(Qt::WindowModal);
    // Runs when the user closes the sheet. deleteLater() is used because the dialog is still
    // inside its own signal; m_triaging is cleared so that the next syncSheet() does not open the
    // sheet again.
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet) {
            m_sheet->deleteLater();
            m_sheet = nullptr;
        }
        m_triaging.reset();
    });
    m_sheet->open();
}

} // namespace orlo
