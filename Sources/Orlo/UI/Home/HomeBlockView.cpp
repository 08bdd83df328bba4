/*
 * Shows one project on the home field: a painted header, and under it a column of zones for
 * current work, reviews, next items and memory. build() creates the widgets once and wires their
 * callbacks; setBlock() stores new data, and refreshZones() pushes it into those widgets. Row
 * views are matched by id, so a row that stays keeps its view and whatever state that view holds.
 * The actions, and the sets of folded and expanded projects, belong to the section. It is used
 * through m_section without a null check, so it must be alive whenever the block is used.
 */
#include "Orlo/UI/Home/HomeBlockView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Home/CaptureLine.h"
#include "Orlo/UI/Home/HomeFieldSection.h"
#include "Orlo/UI/Home/HomeLiveRowView.h"
#include "Orlo/UI/Home/HomeNextListView.h"
#include "Orlo/UI/Home/HomePalette.h"
#include "Orlo/UI/Home/HomeTextButton.h"
#include "Orlo/UI/Home/ToneLabel.h"
#include "Orlo/UI/Home/ReviewRowView.h"
#include "Orlo/UI/Home/ThreadRowView.h"
#include "Orlo/UI/Home/ZoneHeader.h"
#include "Orlo/UI/Memory/MemoryRailView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

namespace {

// The chevron's square; the header's painting also keeps this width free at its right edge.
constexpr int chevronSide = 22;

QFont nameFont(bool quiet) { return HomePalette::font(17, quiet ? QFont::Normal : QFont::DemiBold); }

// Replaces a layout's items with the widgets in order (the widgets are kept).
void relayout(QVBoxLayout* layout, const QList<QWidget*>& widgets)
{
    // takeAt() hands over the layout item, which must be deleted here; deleting the item does not
    // delete the widget in it.
    while (layout->count() > 0)
        delete layout->takeAt(0);
    for (QWidget* widget : widgets) {
        layout->addWidget(widget);
        // A view just made inside a parent that is already on screen stays hidden until it is
        // shown.
        widget->setVisible(true);
    }
}

// Keeps one view per element, by id: kept views are updated, new ones made,
// those whose id left are dropped.
template <class View, class Item, class IdOf, class Make, class Update>
QList<QWidget*> syncKeyed(QHash<QString, View*>& views, const QList<Item>& items, IdOf idOf, Make make, Update update)
{
    // With views for a and b and the items b and c, b is taken out and updated, c is made, and a
    // is left in views to be dropped; the returned order is b, c. The ids must be unique among the
    // items, since kept holds one view for each id.
    QHash<QString, View*> kept;
    QList<QWidget*> order;
    for (const Item& item : items) {
        const QString id = idOf(item);
        // take() gives null for an unknown id and otherwise removes the entry, so what remains in
        // views after the loop is what has no item any more.
        View* view = views.take(id);
        if (view)
            update(view, item);
        else
            view = make(item);
        kept.insert(id, view);
        order.append(view);
    }
    for (View* gone : std::as_const(views)) {
        // Hidden at once so that it leaves the screen, but deleted later: the update may have been
        // set off by a click inside this very view, whose handler must be able to finish.
        gone->hide();
        gone->deleteLater();
    }
    views = kept;
    return order;
}

QLabel* note(QWidget* parent)
{
    auto* label = new ToneLabel(QString(), ChromeColours::tertiary, parent);
    label->setFont(HomePalette::font(11.5));
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

HomeTextButton* monoButton(const QString& text, bool outlined, QWidget* parent)
{
    auto* button = new HomeTextButton(text, outlined ? HomeTextButton::Look::outlined : HomeTextButton::Look::quiet,
                                      HomePalette::font(10.5, QFont::Normal, true, 0.6), QMargins(8, 4, 8, 4), parent);
    button->setTone(ChromeColours::tertiary);
    return button;
}

// The fold chevron: pointing down while open, to the trailing side while folded.
class Chevron : public QAbstractButton {
public:
    explicit Chevron(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFixedSize(chevronSide, chevronSide);
        setCursor(Qt::PointingHandCursor);
    }
    // Setting this does not repaint; the caller has to call update() as well.
    bool folded = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre first, so the symbol turns about its own middle. Minus 90
        // degrees is anticlockwise on screen, which takes a downward point to the right.
        painter.translate(width() / 2.0, height() / 2.0);
        if (folded)
            painter.rotate(-90);
        SymbolImage::paint(painter, QStringLiteral("chevron.down"), QRectF(-5, -5, 10, 10),
                           ChromeColours::tertiary(palette()));
    }
};

} // namespace

// ------------------------------------------------------------------ header

HomeBlockHeader::HomeBlockHeader(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homeBlockHeader"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_chevron = new Chevron(this);
    m_chevron->setObjectName(QStringLiteral("blockChevron"));
    connect(m_chevron, &QAbstractButton::clicked, this, &HomeBlockHeader::chevronClicked);
}

void HomeBlockHeader::setBlock(const ProjectBlock& block, bool collapsed)
{
    // The header shows the names, not the rows: it keeps their bounded form.
    m_block = block;
    m_block.name = OutsideText::line(block.name);
    if (block.parentName)
        m_block.parentName = OutsideText::line(*block.parentName);
    m_collapsed = collapsed;
    const bool quiet = block.isQuiet();
    // A quiet block gets no chevron, so it offers no folding from the header.
    m_chevron->setVisible(!quiet);
    // The cast holds because the constructor makes m_chevron a Chevron.
    static_cast<Chevron*>(m_chevron)->folded = collapsed;
    m_chevron->setToolTip(
        (collapsed ? QStringLiteral("Show what %1 has") : QStringLiteral("Fold %1 away")).arg(m_block.name));
    m_chevron->update();
    setAccessibleName(m_block.name);
    update();
}

// Live work outranks the age: two rows in now give "2 live" however long ago the project was
// touched. Without live rows, a project that has no last touch is "not started".
QString HomeBlockHeader::stateText() const
{
    if (!m_block.now.isEmpty())
        return QStringLiteral("%1 live").arg(m_block.now.size());
    if (!m_block.lastTouched)
        return QStringLiteral("not started");
    return QStringLiteral("last touched ") + HomeAge::text(*m_block.lastTouched);
}

QSize HomeBlockHeader::sizeHint() const
{
    // Measured with the heavier, non-quiet font, so the height stays the same when a block turns
    // quiet. A font 21 high gives max(21, 22) + 4 = 26.
    return {500, int(std::ceil(std::max<qreal>(QFontMetricsF(nameFont(false)).height(), chevronSide))) + 4};
}

void HomeBlockHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_chevron->move(width() - chevronSide, (height() - chevronSide) / 2);
}

void HomeBlockHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool quiet = m_block.isQuiet();
    // The items are laid from left to right: x is the next free position and moves on past each
    // drawn item by its width plus a gap of 8.
    const qreal middle = height() / 2.0;
    qreal x = 0;
    SymbolImage::paint(painter, QStringLiteral("folder.fill"), QRectF(x, middle - 6, 12, 12),
                       quiet ? HomePalette::quaternary(pal) : ChromeColours::tertiary(pal));
    x += 12 + 8;
    const QFont name = nameFont(quiet);
    const QFontMetricsF nameMetrics(name);
    // Text ends here, 8 before the chevron: at width 500 the limit is 470. The space is kept even
    // when the chevron is hidden.
    const qreal limit = width() - chevronSide - 8;
    painter.setFont(name);
    painter.setPen(quiet ? ChromeColours::secondary(pal) : ChromeColours::primary(pal));
    // The name may take half of the limit, 235 of 470, so that the parent name and the state still
    // find room; it keeps at least 40 in a narrow header.
    const QString nameText = nameMetrics.elidedText(m_block.name, Qt::ElideRight, std::max<qreal>(40, limit * 0.5));
    // drawText() at a point takes the baseline, hence the shift down from the middle by about half
    // the ascent.
    painter.drawText(QPointF(x, middle + nameMetrics.ascent() / 2 - 2), nameText);
    x += nameMetrics.horizontalAdvance(nameText) + 8;
    if (m_block.parentName) {
        const QFont font = HomePalette::font(12);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(ChromeColours::secondary(pal));
        // The parent name gets half of what is left: with x at 200 and a limit of 470 that is 135,
        // and at least 30.
        const QString text = metrics.elidedText(*m_block.parentName, Qt::ElideRight, std::max<qreal>(30, (limit - x) * 0.5));
        painter.drawText(QPointF(x, middle + metrics.ascent() / 2 - 1), text);
        x += metrics.horizontalAdvance(text) + 8;
    }
    if (!m_block.now.isEmpty()) {
        const QFont font = HomePalette::font(10.5, QFont::Medium, true);
        const QFontMetricsF metrics(font);
        const QString text = stateText();
        const QColor green = HomePalette::green();
        // The width adds up as 6 before the dot, 5 for the dot, 5 after it, the text, and 8
        // behind: a text 40 wide makes a capsule of 64. The dot and the text below use the same
        // offsets, so change them together.
        const QRectF capsule(x, middle - metrics.height() / 2 - 2, 6 + 5 + 5 + metrics.horizontalAdvance(text) + 8,
                             metrics.height() + 4);
        QPainterPath shape;
        shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(shape, ChromeColours::withAlpha(green, 0.14));
        painter.setPen(Qt::NoPen);
        painter.setBrush(green);
        painter.drawEllipse(QRectF(capsule.left() + 6, middle - 2.5, 5, 5));
        painter.setFont(font);
        painter.setPen(green);
        painter.drawText(QPointF(capsule.left() + 6 + 5 + 5, middle + metrics.ascent() / 2 - 1), text);
    } else {
        const QFont font = HomePalette::font(11, QFont::Normal, true);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(ChromeColours::tertiary(pal));
        painter.drawText(QPointF(x, middle + metrics.ascent() / 2 - 1), metrics.elidedText(stateText(), Qt::ElideRight, limit - x));
    }
}

void HomeBlockHeader::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged out of the header and released there does not count as a click. The
    // chevron is a button of its own and handles its clicks itself.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HomeBlockHeader::contextMenuEvent(QContextMenuEvent* event)
{
    emit contextMenuAsked(event->globalPos());
}

// ------------------------------------------------------------------ block

HomeBlockView::HomeBlockView(HomeFieldSection* section, QWidget* parent)
    : QWidget(parent)
    , m_section(section)
{
    setObjectName(QStringLiteral("homeBlock"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // m_block is still empty here; the widgets get their content from the first setBlock().
    build();
}

void HomeBlockView::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_header = new HomeBlockHeader(this);
    column->addWidget(m_header);
    // This and the other callbacks that use m_block read it when they fire, not when they are
    // wired, so they follow whichever block was set last.
    connect(m_header, &HomeBlockHeader::clicked, this, [this] {
        if (m_section->m_actions.onFocusProject)
            m_section->m_actions.onFocusProject(m_block.projectId);
    });
    // The fold state is kept by the section, not here; zonesShown() reads it back from there.
    connect(m_header, &HomeBlockHeader::chevronClicked, this, [this] { m_section->toggleCollapse(m_block.projectId); });
    connect(m_header, &HomeBlockHeader::contextMenuAsked, this, [this](const QPoint& at) {
        QMenu menu(this);
        QMenu* openIn = menu.addMenu(QStringLiteral("Open Project In"));
        if (m_section->m_actions.fillEditorMenu)
            m_section->m_actions.fillEditorMenu(openIn, m_block.path);
        // exec() returns once the menu is closed, so the menu can live on the stack. It is filled
        // before it opens, and stays empty when the section has no action to fill it.
        menu.exec(at);
    });

    m_zones = new QWidget(this);
    m_zones->setObjectName(QStringLiteral("homeBlockZones"));
    auto* zones = new QVBoxLayout(m_zones);
    zones->setContentsMargins(16, 0, 0, 0);
    zones->setSpacing(4);
    column->addWidget(m_zones);

    // Where I'm at.
    m_whereZone = new QWidget(m_zones);
    auto* where = new QVBoxLayout(m_whereZone);
    where->setContentsMargins(0, 0, 0, 0);
    where->setSpacing(0);
    where->addWidget(new ZoneHeader(QStringLiteral("Where I'm at"), false, nullptr, m_whereZone));
    // Left empty here; relayout() fills it on each refresh.
    m_whereRows = new QVBoxLayout;
    m_whereRows->setSpacing(2);
    where->addLayout(m_whereRows);
    m_dormant = new HomeTextButton(QString(), HomeTextButton::Look::quiet, HomePalette::font(12), QMargins(18, 4, 0, 0),
                                   m_whereZone);
    m_dormant->setObjectName(QStringLiteral("dormantLine"));
    m_dormant->setTone(ChromeColours::secondary);
    connect(m_dormant, &QAbstractButton::clicked, this, [this] {
        if (m_section->m_actions.onResumeDormant)
            m_section->m_actions.onResumeDormant(m_block.projectId);
    });
    where->addWidget(m_dormant, 0, Qt::AlignLeft);
    zones->addWidget(m_whereZone);

    // To review.
    m_reviewZone = new QWidget(m_zones);
    auto* review = new QVBoxLayout(m_reviewZone);
    review->setContentsMargins(0, 0, 0, 0);
    review->setSpacing(0);
    review->addWidget(new ZoneHeader(QStringLiteral("To review"), false, nullptr, m_reviewZone));
    m_reviewRows = new QVBoxLayout;
    m_reviewRows->setSpacing(2);
    review->addLayout(m_reviewRows);
    m_hiddenReviews = note(m_reviewZone);
    review->addWidget(m_hiddenReviews);
    m_checking = note(m_reviewZone);
    review->addWidget(m_checking);
    zones->addWidget(m_reviewZone);

    // Next.
    m_nextZone = new QWidget(m_zones);
    auto* next = new QVBoxLayout(m_nextZone);
    next->setContentsMargins(0, 0, 0, 0);
    next->setSpacing(0);
    auto* accessory = new QWidget;
    auto* buttons = new QHBoxLayout(accessory);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    m_add = monoButton(QStringLiteral("+ ADD"), true, accessory);
    m_add->setObjectName(QStringLiteral("addButton"));
    // Adding is asked of the section, which notes a single project id; refreshZones() then opens
    // the entry in the block whose id matches.
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_section->setAddingTo(m_block.projectId); });
    buttons->addWidget(m_add);
    m_earlier = monoButton(QString(), false, accessory);
    m_earlier->setObjectName(QStringLiteral("earlierRunsButton"));
    m_earlier->setToolTip(QStringLiteral("Items an earlier Orlo hid when they were run. Put back what is still to do."));
    connect(m_earlier, &QAbstractButton::clicked, this, [this] { m_section->setTriaging(m_block.projectId); });
    buttons->addWidget(m_earlier);
    next->addWidget(new ZoneHeader(QStringLiteral("Next"), false, accessory, m_nextZone));
    HomeNextListView::Actions list;
    // Callbacks that need nothing but the section capture this copy of the pointer; those that
    // need the block's project, path or workstream capture this instead. The actions are looked up
    // on the section at each call, so one that is set or replaced later still takes effect.
    HomeFieldSection* section = m_section;
    list.onRun = [section](const ThreadBoardRow& row, AgentID agent) {
        if (section->m_actions.onRunThread)
            section->m_actions.onRunThread(row, agent);
    };
    list.onRetire = [section](const ThreadBoardRow& row) {
        if (section->m_actions.onRetireThread)
            section->m_actions.onRetireThread(row);
    };
    list.onShow = [section](const ThreadBoardRow& row) {
        // Showing needs both a live panel and a project on the row; without either, the request is
        // dropped.
        if (row.livePanelId && row.projectId && section->m_actions.onFocusPanel)
            section->m_actions.onFocusPanel(*row.livePanelId, *row.projectId);
    };
    list.onDismiss = [section](const ThreadBoardRow& row) {
        if (section->m_actions.onDismissThread)
            section->m_actions.onDismissThread(row);
    };
    // The row says what the text follows on from, but the workstream is the block's.
    list.onCaptureNext = [this](const QString& text, const ThreadBoardRow& row) {
        if (m_section->m_actions.onCaptureNext)
            m_section->m_actions.onCaptureNext(text, row, m_block.workstreamId);
    };
    list.onRunParked = [section](const QString& itemId, AgentID agent) {
        if (section->m_actions.onRunParked)
            section->m_actions.onRunParked(itemId, agent);
    };
    list.onDismissParked = [section](const ParkedRow& row) {
        if (section->m_actions.onDismissParked)
            section->m_actions.onDismissParked(row);
    };
    list.onShowParked = [this](const ParkedRow& row) {
        if (row.runningPanelId && m_section->m_actions.onFocusPanel)
            m_section->m_actions.onFocusPanel(*row.runningPanelId, m_block.projectId);
    };
    list.onOpenCardTranscript = [section](const QString& sessionId, const std::optional<QString>& projectId) {
        if (section->m_actions.onOpenCardTranscript)
            section->m_actions.onOpenCardTranscript(sessionId, projectId);
    };
    // Passes back the action's own result, and true when no action is set.
    list.onCaptureQueue = [this](const QString& title, const QString& content) {
        if (m_section->m_actions.onCaptureQueue)
            return m_section->m_actions.onCaptureQueue(title, content, m_block.path, m_block.workstreamId);
        return true;
    };
    list.onAddingEnded = [this] {
        // Another block may have become the one being added to in the meantime; clearing the id
        // without this check would end the entry there.
        if (m_section->m_addingTo == m_block.projectId)
            m_section->setAddingTo(std::nullopt);
    };
    m_next = new HomeNextListView(list, m_section->m_dictation, m_nextZone);
    next->addWidget(m_next);
    m_more = new HomeTextButton(QString(), HomeTextButton::Look::quiet, HomePalette::font(11.5), QMargins(0, 4, 0, 0),
                                m_nextZone);
    m_more->setObjectName(QStringLiteral("moreButton"));
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        if (m_section->m_actions.onExpandBlock)
            m_section->m_actions.onExpandBlock(m_block.projectId);
    });
    next->addWidget(m_more, 0, Qt::AlignLeft);
    zones->addWidget(m_nextZone);

    // Memory.
    m_memoryZone = new QWidget(m_zones);
    auto* memory = new QVBoxLayout(m_memoryZone);
    memory->setContentsMargins(0, 0, 0, 0);
    memory->setSpacing(0);
    m_memoryHeader = new ZoneHeader(QStringLiteral("Memory"), true, nullptr, m_memoryZone);
    memory->addWidget(m_memoryHeader);
    MemoryRailView::Actions rail;
    // Gives no text when the section has no such action, so the rail can ask in either case.
    rail.cardMarkdown = [section](const QString& sessionId) -> std::optional<QString> {
        return section->m_actions.cardMarkdown ? section->m_actions.cardMarkdown(sessionId) : std::nullopt;
    };
    rail.onResume = [section](const MemoryCardRecord& card) {
        if (section->m_actions.onResumeCard)
            section->m_actions.onResumeCard(card);
    };
    rail.onDelete = [section](const MemoryCardRecord& card) {
        if (section->m_actions.onDeleteCard)
            section->m_actions.onDeleteCard(card);
    };
    // The card brings its session, the block its project.
    rail.onTranscript = [this](const MemoryCardRecord& card) {
        if (m_section->m_actions.onOpenCardTranscript)
            m_section->m_actions.onOpenCardTranscript(card.sessionId, m_block.projectId);
    };
    rail.onKeepAsNote = [this](const MemoryCardRecord& card) {
        if (m_section->m_actions.onKeepCardAsNote)
            m_section->m_actions.onKeepCardAsNote(card, m_block.projectId);
    };
    // Starts without cards; refreshZones() hands them over when the block has some.
    m_rail = new MemoryRailView({}, rail, m_memoryZone);
    auto* railRow = new QHBoxLayout;
    railRow->setContentsMargins(0, 0, 0, 0);
    railRow->addWidget(m_rail);
    memory->addLayout(railRow);
    zones->addWidget(m_memoryZone);
}

// Derived from the section's set on each call, so there is no copy here that could disagree with
// it.
bool HomeBlockView::zonesShown() const
{
    return !m_section->m_collapsed.contains(m_block.projectId);
}

// True while the block holds something that its ProjectBlock data does not carry: focus inside it,
// a running fold, an open entry or capture line, or an expanded memory card. A new view made from
// the same data would lose it.
bool HomeBlockView::holdsUserState() const
{
    // With no focused widget in the application this tests null, which isAncestorOf() answers with
    // false.
    if (isAncestorOf(QApplication::focusWidget()))
        return true;
    if (m_fold && m_fold->state() == QAbstractAnimation::Running)
        return true;
    if (m_next->isAdding() || m_next->captureLine()->isCapturing() || m_rail->expanded())
        return true;
    return std::any_of(m_settled.cbegin(), m_settled.cend(),
                       [](const ThreadRowView* row) { return row->captureLine()->isCapturing(); });
}

void HomeBlockView::setBlock(const ProjectBlock& block)
{
    // An empty project id means that no block has been set yet.
    const bool first = m_block.projectId.isEmpty();
    const bool wasShown = first || zonesShown();
    m_block = block;
    m_header->setBlock(block, !zonesShown());
    refreshZones();
    if (first)
        m_zones->setVisible(zonesShown());
    else if (wasShown != zonesShown())
        animateZones(zonesShown());
}

void HomeBlockView::animateZones(bool show)
{
    // A fold stopped midway does not emit finished(), so its closing step cannot hide or show the
    // zones while the new fold runs.
    if (m_fold)
        m_fold->stop();
    const int full = m_zones->sizeHint().height();
    // Folding works by capping the height of the zones; the widgets in them keep their own sizes
    // and are clipped.
    auto* fold = new QPropertyAnimation(m_zones, "maximumHeight", this);
    fold->setDuration(340);
    // OutBack runs a little past the end value before it settles on it.
    fold->setEasingCurve(QEasingCurve::OutBack);
    // Opening starts from nothing and ends at the full hint; closing starts from the height on
    // screen, so zones 300 high run from 300 to 0.
    fold->setStartValue(show ? 0 : m_zones->height());
    fold->setEndValue(show ? full : 0);
    // The zones must be visible in both directions while they move; when closing, they are hidden
    // only at the end.
    m_zones->setVisible(true);
    connect(fold, &QPropertyAnimation::finished, this, [this, show] {
        // The cap is lifted after the fold. If it stayed, rows added later would be cut off at the
        // height measured when the fold began.
        m_zones->setMaximumHeight(QWIDGETSIZE_MAX);
        m_zones->setVisible(show);
    });
    m_fold = fold;
    // The animation deletes itself when it stops, so m_fold may be tested later only if it clears
    // along with the object.
    fold->start(QAbstractAnimation::DeleteWhenStopped);
}

void HomeBlockView::refreshZones()
{
    HomeFieldSection* section = m_section;
    const ProjectBlock& b = m_block;
    const QString projectId = b.projectId;

    // Where I'm at: live rows, settled threads, the dormant line last.
    const bool where = !b.now.isEmpty() || !b.settled.isEmpty() || b.dormantCount >= 1;
    // One of the three is enough: a project with nothing but dormant panels still shows this zone
    // with its resume line.
    m_whereZone->setVisible(where);
    QList<QWidget*> whereOrder = syncKeyed(
        m_live, b.now, [](const LiveRow& row) { return row.panelId; },
        [this, projectId](const LiveRow& row) {
            // Copied, because the callback lives as long as the view while the row is just a
            // reference into this update. The id is also the view's key, so a kept view's callback
            // stays right and updating needs setRow() alone.
            const QString panelId = row.panelId;
            return new HomeLiveRowView(row, [this, panelId] {
                if (m_section->m_actions.onFocusPanel)
                    m_section->m_actions.onFocusPanel(panelId, m_block.projectId);
            }, m_whereZone);
        },
        [](HomeLiveRowView* view, const LiveRow& row) { view->setRow(row); });
    // Builds the callbacks for one settled thread. Each holds its own copy of the row, so it acts
    // on the row as it was when the callbacks were made.
    const auto threadActions = [section, this](const ThreadBoardRow& row) {
        ThreadRowView::Actions a;
        a.onRun = [section, row](AgentID agent) {
            if (section->m_actions.onRunThread)
                section->m_actions.onRunThread(row, agent);
        };
        a.onRetire = [section, row] {
            if (section->m_actions.onRetireThread)
                section->m_actions.onRetireThread(row);
        };
        a.onShow = [section, row] {
            if (row.livePanelId && row.projectId && section->m_actions.onFocusPanel)
                section->m_actions.onFocusPanel(*row.livePanelId, *row.projectId);
        };
        a.onDismiss = [section, row] {
            if (section->m_actions.onDismissThread)
                section->m_actions.onDismissThread(row);
        };
        const std::optional<QString> workstream = m_block.workstreamId;
        a.onCaptureNext = [section, row, workstream](const QString& text) {
            if (section->m_actions.onCaptureNext)
                section->m_actions.onCaptureNext(text, row, workstream);
        };
        // Handed on as they are, without a wrapper that checks them, so they may be empty.
        a.cardMarkdown = section->m_actions.cardMarkdown;
        a.onOpenCardTranscript = section->m_actions.onOpenCardTranscript;
        return a;
    };
    // Appended after the live rows, which fixes the order in the zone: live first, settled below.
    whereOrder += syncKeyed(
        m_settled, b.settled, [](const ThreadBoardRow& row) { return row.id(); },
        [&](const ThreadBoardRow& row) {
            return new ThreadRowView(row, section->m_agents, threadActions(row), section->m_dictation, m_whereZone);
        },
        [&](ThreadRowView* view, const ThreadBoardRow& row) {
            // The old callbacks hold the previous copy of the row, so they have to be replaced
            // along with it; otherwise a button would act on outdated data.
            view->setActions(threadActions(row));
            view->setRow(row, section->m_agents);
        });
    relayout(m_whereRows, whereOrder);
    m_dormant->setVisible(b.dormantCount >= 1);
    // A count of 1 gives "resume 1 panel" and 3 gives "resume 3 panels". At 0 the text is still
    // set, but the line is hidden.
    m_dormant->setText(QStringLiteral("resume %1 panel%2 \u00b7 as you left them")
                           .arg(b.dormantCount)
                           .arg(b.dormantCount == 1 ? QString() : QStringLiteral("s")));
    // The new text may need another width, so the layout is told to ask for the size again.
    m_dormant->updateGeometry();

    // To review.
    m_reviewZone->setVisible(!b.toReview.isEmpty() || b.checkingReviewCount >= 1);
    // Makes the open and dismiss callbacks for one review row. The row is copied into them, while
    // the block is read when they fire; dismissing also passes on the commit it is given.
    const auto reviewActions = [this](const ReviewRow& row) {
        return std::pair{std::function<void()>([this, row] {
                             if (m_section->m_actions.onReviewRow)
                                 m_section->m_actions.onReviewRow(row, m_block);
                         }),
                         std::function<void(const QString&)>([this, row](const QString& commit) {
                             if (m_section->m_actions.onDismissReview)
                                 m_section->m_actions.onDismissReview(row, m_block, commit);
                         })};
    };
    relayout(m_reviewRows, syncKeyed(
                               m_reviews, b.toReview, [](const ReviewRow& row) { return row.id(); },
                               [&](const ReviewRow& row) {
                                   auto [open, dismiss] = reviewActions(row);
                                   return new ReviewRowView(row, open, dismiss, m_reviewZone);
                               },
                               [&](ReviewRowView* view, const ReviewRow& row) {
                                   // As with the threads, the callbacks carry a copy of the row
                                   // and are renewed with it.
                                   auto [open, dismiss] = reviewActions(row);
                                   view->setActions(open, dismiss);
                                   view->setRow(row);
                               }));
    m_hiddenReviews->setVisible(b.hiddenToReviewCount >= 1);
    m_hiddenReviews->setText(QStringLiteral("+%1 more").arg(b.hiddenToReviewCount));
    // Shown apart from the rows, as reviews can still be under check while no row is ready; the
    // zone is then visible with this note alone.
    m_checking->setVisible(b.checkingReviewCount >= 1);
    m_checking->setText(QStringLiteral("Checking %1 with git\u2026").arg(b.checkingReviewCount));

    // Next.
    const bool quiet = b.isQuiet();
    // A quiet block hides the whole zone, and with it the add button.
    m_nextZone->setVisible(!quiet);
    m_add->setToolTip(QStringLiteral("Park something on %1 for later").arg(OutsideText::line(b.name)));
    m_earlier->setVisible(!b.earlierRuns.isEmpty());
    m_earlier->setText(QStringLiteral("%1 EARLIER RUN%2")
                           .arg(b.earlierRuns.size())
                           .arg(b.earlierRuns.size() == 1 ? QString() : QStringLiteral("S")));
    m_earlier->updateGeometry();
    // With 5 items in next and 3 in hiddenNext, a block that is not expanded lists 5 and offers
    // "+3 more"; an expanded one lists all 8 and drops the button. The hidden items go behind the
    // others, so the rows already shown keep their places.
    const bool expanded = section->m_expanded.contains(projectId);
    QList<BlockRow> rows = b.next;
    if (expanded)
        rows += b.hiddenNext;
    m_next->setRows(rows, section->m_agents, section->m_accent);
    // Set on every refresh, so the entry opens or closes to match the section even when the
    // request came from elsewhere.
    m_next->setAdding(section->m_addingTo == projectId);
    m_more->setVisible(!expanded && !b.hiddenNext.isEmpty());
    m_more->setText(QStringLiteral("+%1 more").arg(b.hiddenNext.size()));
    m_more->setColour(section->m_accent);
    m_more->updateGeometry();

    // Memory.
    m_memoryZone->setVisible(!b.memory.isEmpty());
    m_memoryHeader->setTitle(b.memory.size() == 1 ? QStringLiteral("Memory \u00b7 1 card")
                                                  : QStringLiteral("Memory \u00b7 %1 cards").arg(b.memory.size()));
    // Unchanged cards are not set again, so an ordinary refresh leaves the rail alone.
    if (m_rail->spines() != b.memory)
        m_rail->setSpines(b.memory);
}

// Finds a shown zone's header by title, which may be given in any case because it is compared in
// capitals; null when there is none or its zone is hidden. Visibility is judged relative to
// m_zones, so a zone still counts while the whole column is folded away.
ZoneHeader* HomeBlockView::zoneHeader(const QString& title) const
{
    for (ZoneHeader* header : m_zones->findChildren<ZoneHeader*>())
        if (header->titleText() == title.toUpper() && header->parentWidget()->isVisibleTo(m_zones))
            return header;
    return nullptr;
}

QStringList HomeBlockView::zoneTitles() const
{
    QStringList titles;
    // The list follows the order on screen, so the titles come out from top to bottom.
    for (QWidget* zone : {m_whereZone, m_reviewZone, m_nextZone, m_memoryZone})
        if (zone->isVisibleTo(m_zones))
            if (ZoneHeader* header = zone->findChild<ZoneHeader*>())
                titles.append(header->titleText());
    return titles;
}

QAbstractButton* HomeBlockView::dormantButton() const
{
    // Returned whether or not it is shown, as is the add button below; the two accessors after
    // them give null for a hidden button.
    return m_dormant;
}

QAbstractButton* HomeBlockView::addButton() const
{
    return m_add;
}

QAbstractButton* HomeBlockView::earlierRunsButton() const
{
    // Judged within the Next zone alone, so a folded block or a hidden zone does not make this
    // null.
    return m_earlier->isVisibleTo(m_nextZone) ? m_earlier : nullptr;
}

QAbstractButton* HomeBlockView::moreButton() const
{
    return m_more->isVisibleTo(m_nextZone) ? m_more : nullptr;
}

QStringList HomeBlockView::reviewNotes() const
{
    QStringList notes;
    // Just the notes on show are returned, the one for hidden reviews before the one for running
    // checks; hidden labels also carry text, such as "+0 more", which must not get in.
    for (QLabel* label : {m_hiddenReviews, m_checking})
        if (label->isVisibleTo(m_reviewZone))
            notes.append(label->text());
    return notes;
}

} // namespace orlo
