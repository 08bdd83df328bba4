/*
 * Lists the projects as a scrolled column of cards, keeping widgets only for cards in or near the
 * view and for one that holds the keyboard focus. Each project still has a top and a height, in
 * arrays parallel to the project list, taken from its card or estimated from a sample of the same
 * shape. New projects run through stack(), which lays out every entry, then place(), which retires
 * and makes cards; later changes correct the heights with restack(). After a scroll, a
 * zero-interval timer runs fillNearView() to make the remaining near cards in small batches. A
 * fixed strip below the scroll area holds toasts, the update card and the add-project control.
 */
#include "Orlo/UI/Sidebar/ProjectListView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "OrloCore/Layout/PanelViewState.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orlo {

namespace {

// The cards' column; it draws the insertion bar between cards.
class CardColumn : public QWidget {
public:
    CardColumn(ProjectListView* list, QWidget* parent) : QWidget(parent), m_list(list) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The bar is in this widget's coordinates, the same ones the cards are placed in. It falls
        // in the gaps between cards, so the child cards, which paint over their parent, don't
        // cover it.
        const std::optional<QRectF> bar = m_list->insertionBar();
        if (!bar)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChromeColours::withAlpha(ChromeColours::secondary(palette()), 0.7));
        painter.drawRoundedRect(*bar, 1.5, 1.5);
    }

private:
    ProjectListView* m_list;
};

} // namespace

namespace {

constexpr int sideMargin = 6;
constexpr int topMargin = 20;
constexpr int bottomMargin = 10;
// insertionBar() offsets the bar by 10, half of this gap, so a change here needs a change there.
constexpr int cardSpacing = 20;

} // namespace

ProjectListView::ProjectListView(WorkspaceSidebar* sidebar, QWidget* parent)
    : QWidget(parent)
    , m_sidebar(sidebar)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_scroll = new QScrollArea(this);
    // The content follows the viewport's width, while its height comes from the minimum height
    // that stack() and restack() set. The content has no layout of its own; position() places the
    // cards.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new CardColumn(this, m_scroll);
    m_content->setAutoFillBackground(false);
    m_content->installEventFilter(this);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->installEventFilter(this);
    // A scroll makes the cards it brings into view at once, and those near
    // the view in the turns after it.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(false); });
    // Single shot with no delay: each start gives one run after pending events, and starting it
    // again while it waits still gives one run.
    m_fill.setSingleShot(true);
    m_fill.setInterval(0);
    connect(&m_fill, &QTimer::timeout, this, &ProjectListView::fillNearView);
    column->addWidget(m_scroll, 1);

    auto* bottom = new QWidget(this);
    m_bottom = new QVBoxLayout(bottom);
    m_bottom->setContentsMargins(6, 0, 6, 8);
    m_bottom->setSpacing(8);
    m_toasts = new QWidget(bottom);
    auto* toasts = new QVBoxLayout(m_toasts);
    toasts->setContentsMargins(0, 0, 0, 0);
    toasts->setSpacing(8);
    m_bottom->addWidget(m_toasts);
    m_addProject = new AddProjectControl(bottom);
    m_bottom->addWidget(m_addProject);
    column->addWidget(bottom);
}

// The index is rebuilt first because everything after it finds projects by id. Ids must be unique,
// since there is one index entry and one card for each id.
void ProjectListView::setProjects(const QList<Project>& projects)
{
    m_projects = projects;
    m_index.clear();
    m_index.reserve(projects.size());
    for (int i = 0; i < projects.size(); ++i)
        m_index.insert(projects.at(i).id, i);
    // Only the cards that are made take the new inputs.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        const auto at = m_index.constFind(it.key());
        if (at == m_index.cend()) {
            SidebarWidgets::retire(it.value());
            it = m_cards.erase(it);
        } else {
            it.value()->setProject(m_projects.at(*at));
            ++it;
        }
    }
    // stack() must come before place(), which uses indices found in m_tops to read m_projects, so
    // both lists need the same length.
    stack();
    place();
    refreshBottom();
    // The insertion bar depends on the sidebar's state, which can change without any card moving,
    // so the column is repainted each time.
    m_content->update();
}

// Feeds the stored projects to the existing cards again. Projects without a card keep the height
// they had, as restack() measures made cards only.
void ProjectListView::refreshMadeCards()
{
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        if (const auto at = m_index.constFind(it.key()); at != m_index.cend())
            it.value()->setProject(m_projects.at(*at));
    restack();
    place();
    m_content->update();
}

QList<ProjectCardView*> ProjectListView::cards() const
{
    QList<std::pair<int, ProjectCardView*>> made;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        made.append({m_index.value(it.key()), it.value()});
    // m_cards is keyed by id, so the list order has to be restored from the indices.
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ProjectCardView*> out;
    for (const auto& [index, card] : made)
        out.append(card);
    return out;
}

ProjectCardView* ProjectListView::reveal(const QString& projectId)
{
    const auto at = m_index.constFind(projectId);
    if (at == m_index.cend())
        return nullptr;
    if (!m_cards.contains(projectId)) {
        make(*at);
        // The new card's measured height may differ from its estimate, so the tops are corrected
        // before the rectangle is read.
        restack();
    }
    const QRect box = cardRect(projectId);
    // The point and its margin together cover the card, or as much of it as fits. A card 200 high
    // at 1000 gives the point 1100 with margin 100, so 1000 to 1200 is shown. One 900 high in a
    // 600 view gives 300 below its top with margin 300, so the view starts at the card's top.
    m_scroll->ensureVisible(box.center().x(), box.top() + std::min(box.height(), m_scroll->viewport()->height()) / 2, 0,
                            std::min(box.height(), m_scroll->viewport()->height()) / 2);
    place();
    return m_cards.value(projectId);
}

// Works from the stored arrays, so it also answers for a project that has no card. An unknown id,
// or one not stacked yet, gives a null rectangle.
QRect ProjectListView::cardRect(const QString& projectId) const
{
    const auto at = m_index.constFind(projectId);
    if (at == m_index.cend() || *at >= m_tops.size())
        return {};
    return QRect(sideMargin, m_tops.at(*at), cardWidth(), m_heights.at(*at));
}

std::optional<QRectF> ProjectListView::insertionBar() const
{
    const std::optional<DropIndicator>& indicator = m_sidebar->state().dropIndicator;
    if (!indicator)
        return std::nullopt;
    const QRect box = cardRect(indicator->projectId);
    if (box.isNull())
        return std::nullopt;
    // With a card top at 140 the bar is centred on 130 and spans 128.5 to 131.5, in the gap above
    // the card.
    const qreal y = indicator->placeBefore ? box.top() - 10 : box.bottom() + 10;
    return QRectF(box.left() + 2, y - 1.5, box.width() - 4, 3);
}

bool ProjectListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            // Heights depend on the width, so a new width measures every entry again. A change of
            // height alone only alters which cards are near the view.
            stack();
            place();
        } else if (resize->size().height() != resize->oldSize().height()) {
            place();
        }
    } else if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        // A made card's height changed (a row or a tray came or went).
        restack();
        place(false);
    }
    return QWidget::eventFilter(watched, event);
}

int ProjectListView::cardWidth() const
{
    return std::max(120, m_scroll->viewport()->width() - 2 * sideMargin);
}

// A key for the things that decide a card's height: the count of ungrouped panels, the pane count
// of each grid in order, and an open tray. Three panels, grids of 2 and 4 panes and the tray give
// "3 2 4 tray". Anything new that changes a card's height has to be added here, or cards of
// different heights would share one estimate.
QString ProjectListView::shapeOf(const Project& project) const
{
    if (m_sidebar->collapsedProjectIds().contains(project.id))
        return QStringLiteral("folded");
    QStringList shape{QString::number(m_sidebar->ungroupedPanels(project).size())};
    for (const GridSet::Entry& entry : m_sidebar->models().viewState->gridSet(project.id).entries)
        shape.append(QString::number(entry.grid.panes.size()));
    if (m_sidebar->state().newPanelTrayProjectId == project.id)
        shape.append(QStringLiteral("tray"));
    return shape.join(QLatin1Char(' '));
}

int ProjectListView::heightOf(const Project& project)
{
    const int width = cardWidth();
    const auto measured = [width](ProjectCardView* card) {
        return std::max(1, card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height());
    };
    // A made card is measured directly, and its height is not stored for others of its shape.
    if (ProjectCardView* card = m_cards.value(project.id))
        return measured(card);
    // Stored heights hold for one width only, so they are dropped when it changes.
    if (width != m_shapeWidth) {
        m_shapeHeights.clear();
        m_shapeWidth = width;
    }
    const QString shape = shapeOf(project);
    if (const auto known = m_shapeHeights.constFind(shape); known != m_shapeHeights.cend())
        return *known;
    // Measured once for cards of this shape, on a card made for it alone.
    auto* sample = new ProjectCardView(m_sidebar, m_content);
    sample->hide();
    sample->setProject(project);
    const int height = measured(sample);
    SidebarWidgets::retire(sample);
    m_shapeHeights.insert(shape, height);
    return height;
}

// Heights of 100 and 50 give tops of 20 and 140. The running y ends at 210; taking off the unused
// last gap and adding the bottom margin gives a column height of 200. An empty list gives 30.
void ProjectListView::stack()
{
    m_heights.resize(m_projects.size());
    m_tops.resize(m_projects.size());
    int y = topMargin;
    for (int i = 0; i < m_projects.size(); ++i) {
        m_heights[i] = heightOf(m_projects.at(i));
        m_tops[i] = y;
        y += m_heights[i] + cardSpacing;
    }
    m_columnHeight = (m_projects.isEmpty() ? y : y - cardSpacing) + bottomMargin;
    m_content->setMinimumHeight(m_columnHeight);
}

// The cheaper form of stack(): it measures only the made cards and leaves the other heights alone.
// If the first of two cards grows from 100 to 130, the second top moves from 140 to 170.
void ProjectListView::restack()
{
    bool changed = false;
    const int width = cardWidth();
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const int i = m_index.value(it.key(), -1);
        if (i < 0 || i >= m_heights.size())
            continue;
        ProjectCardView* card = it.value();
        const int height = std::max(1, card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height());
        if (height != m_heights[i]) {
            m_heights[i] = height;
            changed = true;
        }
    }
    if (!changed)
        return;
    int y = topMargin;
    for (int i = 0; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i] + cardSpacing;
    }
    m_columnHeight = (m_projects.isEmpty() ? y : y - cardSpacing) + bottomMargin;
    m_content->setMinimumHeight(m_columnHeight);
}

// The caller must check that the id has no card yet, as an insert would replace the map's entry.
// It must also call restack() and position() afterwards, which correct the height and then place
// and show the card.
ProjectCardView* ProjectListView::make(int index)
{
    const Project& project = m_projects.at(index);
    auto* card = new ProjectCardView(m_sidebar, m_content);
    card->setProject(project);
    m_cards.insert(project.id, card);
    return card;
}

std::pair<qsizetype, qsizetype> ProjectListView::within(int from, int to) const
{
    // A binary search by bottom edge, which works because tops and bottoms both rise down the
    // list. The index comes from the element's address, so the search must run over m_tops itself,
    // not a copy.
    const auto first = std::lower_bound(m_tops.cbegin(), m_tops.cend(), from, [this](const int& top, int limit) {
        const qsizetype i = &top - m_tops.constData();
        return top + m_heights.at(i) < limit;
    });
    qsizetype end = first - m_tops.cbegin();
    while (end < m_tops.size() && m_tops.at(end) <= to)
        ++end;
    // The end is exclusive and touching edges count. With cards at 20 to 120 and 140 to 190, the
    // span 120 to 140 gives {0, 2}, while 130 to 139 lies in the gap and gives the empty {1, 1}.
    return {first - m_tops.cbegin(), end};
}

std::pair<qsizetype, qsizetype> ProjectListView::nearView() const
{
    const int viewTop = m_scroll->verticalScrollBar()->value();
    const int viewHeight = m_scroll->viewport()->height();
    // A view's height around what is in view, and never less than a tall
    // screen's (a list not shown yet has no height of its own).
    const int margin = std::max(viewHeight, 1200);
    return within(viewTop - margin, viewTop + viewHeight + margin);
}

void ProjectListView::place(bool nearToo)
{
    // Changing the cards or the column height can move the scroll bar, whose signal leads back
    // here. A nested call would alter m_cards while it is being walked.
    if (m_placing)
        return;
    m_placing = true;
    // Real heights can shift the tops and bring other cards into range, so a second round looks
    // again. It stops early when no card was made, and two rounds bound the work.
    for (int round = 0; round < 2; ++round) {
        const auto [from, to] = nearView();
        QSet<QString> wanted;
        for (qsizetype i = from; i < to; ++i)
            wanted.insert(m_projects.at(i).id);
        QWidget* focus = QApplication::focusWidget();
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            // A card the user is busy in stays.
            if (!wanted.contains(it.key()) && !(focus && it.value()->isAncestorOf(focus))) {
                SidebarWidgets::retire(it.value());
                it = m_cards.erase(it);
            } else {
                ++it;
            }
        }
        const int viewTop = m_scroll->verticalScrollBar()->value();
        const auto [first, end] = nearToo ? std::pair(from, to) : within(viewTop, viewTop + m_scroll->viewport()->height());
        bool madeAny = false;
        for (qsizetype i = first; i < end; ++i) {
            if (!m_cards.contains(m_projects.at(i).id)) {
                make(int(i));
                madeAny = true;
            }
        }
        restack();
        if (!madeAny)
            break;
    }
    position();
    m_placing = false;
    if (!nearToo)
        m_fill.start();
}

void ProjectListView::fillNearView()
{
    if (m_placing)
        return;
    m_placing = true;
    const auto [from, to] = nearView();
    // The cards nearest the view first, a few each turn.
    const int viewTop = m_scroll->verticalScrollBar()->value();
    // The first card that reaches the view's top edge or lies below it; distances are counted in
    // list positions from there.
    const qsizetype middle = within(viewTop, viewTop).first;
    QList<qsizetype> missing;
    for (qsizetype i = from; i < to; ++i) {
        if (!m_cards.contains(m_projects.at(i).id))
            missing.append(i);
    }
    std::sort(missing.begin(), missing.end(),
              [middle](qsizetype a, qsizetype b) { return std::abs(a - middle) < std::abs(b - middle); });
    constexpr qsizetype perTurn = 3;
    for (qsizetype k = 0; k < std::min(perTurn, missing.size()); ++k)
        make(int(missing.at(k)));
    if (!missing.isEmpty()) {
        restack();
        position();
    }
    m_placing = false;
    // Seven missing cards take three turns: 3, 3 and 1. The range is worked out again each turn,
    // so a scroll in between redirects the work.
    if (missing.size() > perTurn)
        m_fill.start();
}

void ProjectListView::position()
{
    const int width = cardWidth();
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        // Each card's id is in the index, because setProjects() retires the cards of projects that
        // are gone.
        const int i = m_index.value(it.key());
        it.value()->setGeometry(sideMargin, m_tops.at(i), width, m_heights.at(i));
        it.value()->show();
    }
}

void ProjectListView::refreshBottom()
{
    const SidebarValues& values = m_sidebar->values();
    const SidebarCallbacks& callbacks = m_sidebar->callbacks();

    // Handoff toasts, newest list each time.
    QLayout* toastLayout = m_toasts->layout();
    // takeAt() hands over the item but not its widget, so both are deleted.
    while (QLayoutItem* item = toastLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const SidebarHandoff& handoff = m_sidebar->models().handoff;
    if (handoff.toasts) {
        for (const SidebarHandoff::Toast& toast : handoff.toasts())
            toastLayout->addWidget(new HandoffToastView(toast, handoff, m_toasts));
    }
    m_toasts->setVisible(toastLayout->count() > 0);

    const std::optional<UpdateCardState> state = UpdateCard::state(
        values.showUpdateCompleteToast, values.updateAvailableVersion, m_sidebar->state().dismissedUpdateVersion);
    // The card is rebuilt only when its state changes, or when one is due and none exists.
    if (state != m_updateState || (state && !m_updateCard)) {
        delete m_updateCard;
        m_updateState = state;
        if (state) {
            const UpdateCardState shown = *state;
            m_updateCard = new UpdateStatusCard(
                shown,
                [this, shown] {
                    // The callbacks are looked up at the click, so ones set after the card was
                    // built are used, and an empty one is skipped.
                    const SidebarCallbacks& cb = m_sidebar->callbacks();
                    if (shown == UpdateCardState::available ? bool(cb.onInstallUpdate) : bool(cb.onSeeWhatsNew))
                        (shown == UpdateCardState::available ? cb.onInstallUpdate : cb.onSeeWhatsNew)();
                },
                [this, shown] {
                    if (shown == UpdateCardState::complete) {
                        if (m_sidebar->callbacks().onDismissUpdateToast)
                            m_sidebar->callbacks().onDismissUpdateToast();
                    } else {
                        // Dismissing an available update records its version, which
                        // UpdateCard::state() is given on the next refresh.
                        m_sidebar->state().dismissedUpdateVersion = m_sidebar->values().updateAvailableVersion;
                    }
                    m_sidebar->scheduleRefresh();
                },
                this);
            // Index 1 puts the card between the toasts and the add-project control.
            m_bottom->insertWidget(1, m_updateCard);
        }
    }
    m_addProject->setSuggestions(values.suggestions, callbacks.onAddProject, callbacks.onAddSuggestion);
}

} // namespace orlo
