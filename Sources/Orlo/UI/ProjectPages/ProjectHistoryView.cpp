/*
 * Turns a project's session rows into a flat, day-grouped list that the delegate paints by hand.
 * setRows stores the rows in m_rows, and rebuild flattens them into HistoryLine entries (one
 * placeholder, or a title followed by its sessions) and hands them to HistoryListModel. The
 * delegate and the viewport's event filter both go from a row number straight into the model's
 * lines, so list, painting and clicks share one order. Whoever changes m_rows must call rebuild
 * afterwards; the timer calls it too, so a HistoryLine pointer or model index must not be kept
 * across a return to the event loop.
 */
#include "Orlo/UI/ProjectPages/ProjectHistoryView.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace orlo {

namespace {

// One visible row of the list. Which fields count depends on kind: text for a group title or the
// empty message, row for a session, neither for loading, which is drawn as a fixed "…".
struct HistoryLine {
    enum class Kind { loading, empty, group, session };
    Kind kind = Kind::session;
    QString text; // a group's title
    HistoryRow row;
};

// Live and needsAttention share the same dot, so in the painted row only markColour tells them
// apart. A value outside the four cases falls through to an empty string.
QString mark(HistoryRowStatus status)
{
    switch (status) {
    case HistoryRowStatus::completed:
        return QStringLiteral("✓");
    case HistoryRowStatus::errored:
        return QStringLiteral("✗");
    case HistoryRowStatus::live:
    case HistoryRowStatus::needsAttention:
        return QStringLiteral("●");
    }
    return {};
}

QColor markColour(HistoryRowStatus status, const QPalette& palette)
{
    switch (status) {
    case HistoryRowStatus::completed:
        return ChromeColours::secondary(palette);
    case HistoryRowStatus::live:
        return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    case HistoryRowStatus::errored:
        return ChromeColours::red();
    case HistoryRowStatus::needsAttention:
        return ChromeColours::orange();
    }
    return {};
}

} // namespace

// Declared outside the unnamed namespace because the header forward-declares it as
// orlo::HistoryListModel for the m_model member.
class HistoryListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    QList<HistoryLine> lines;

    // Replaces the whole list under a model reset, so the view drops its indexes and asks for row
    // counts and sizes again. Assigning to lines without the reset calls would leave the view
    // working from the old rows.
    void set(QList<HistoryLine> next)
    {
        beginResetModel();
        lines = std::move(next);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(lines.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.row() < 0 || index.row() >= lines.size())
            return {};
        const HistoryLine& line = lines.at(index.row());
        // The painted title is cut to one elided line, so the tooltip is where a long title can be
        // read. Group and placeholder rows have none.
        if (role == Qt::ToolTipRole && line.kind == HistoryLine::Kind::session)
            return OutsideText::block(line.row.title);
        if (role == Qt::DisplayRole)
            return OutsideText::line(line.kind == HistoryLine::Kind::session ? line.row.title : line.text);
        return {};
    }
};

namespace {

class HistoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cast needs the view to use HistoryListModel directly. With a proxy model in between,
        // index.model() would be another type and the row numbers might not match lines.
        const auto* model = static_cast<const HistoryListModel*>(index.model());
        const HistoryLine& line = model->lines.at(index.row());
        // Heights go with the fixed offsets in paint: a session's second text line starts 21
        // pixels down and is 12 high, ending at 33 of the 36 given here. Change both together.
        switch (line.kind) {
        case HistoryLine::Kind::group:
            return QSize(option.rect.width(), 24);
        case HistoryLine::Kind::session:
            return QSize(option.rect.width(), 36);
        default:
            return QSize(option.rect.width(), 30);
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto* model = static_cast<const HistoryListModel*>(index.model());
        const HistoryLine& line = model->lines.at(index.row());
        const QRect rect = option.rect;
        const QPalette& palette = option.palette;
        const QColor tertiary = ChromeColours::tertiary(palette);
        // The view paints its items with one painter, so font, pen, brush and render hint are put
        // back at the end. Each case must therefore leave the switch by break, not return.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        switch (line.kind) {
        case HistoryLine::Kind::loading:
            painter->setFont(ReviewChrome::font(option.font, 11));
            painter->setPen(tertiary);
            painter->drawText(rect.adjusted(12, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("…"));
            break;
        case HistoryLine::Kind::empty:
            painter->setFont(ReviewChrome::font(option.font, 11));
            painter->setPen(tertiary);
            painter->drawText(rect.adjusted(12, 10, 0, 0), Qt::AlignLeft | Qt::AlignTop, line.text);
            break;
        case HistoryLine::Kind::group:
            painter->setFont(ReviewChrome::font(option.font, 9, QFont::DemiBold));
            painter->setPen(tertiary);
            painter->drawText(rect.adjusted(12, 8, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, line.text);
            break;
        case HistoryLine::Kind::session: {
            if (option.state & QStyle::State_MouseOver)
                painter->fillRect(rect, ChromeColours::withAlpha(ChromeColours::primary(palette), 0.05));
            const QFont markFont = ReviewChrome::font(option.font, 8, QFont::Bold);
            painter->setFont(markFont);
            painter->setPen(markColour(line.row.status, palette));
            const QRect markBox(rect.left() + 12, rect.top() + 4, 10, 16);
            painter->drawText(markBox, Qt::AlignLeft | Qt::AlignVCenter, mark(line.row.status));
            // QRect::right() is left + width - 1, so with the row at left 0 the mark box spans 12
            // to 21 and the text starts at 26. In a row 240 wide the title box is then 239 - 8 -
            // 26 = 205 pixels.
            const int x = markBox.right() + 5;
            const QFont titleFont = ReviewChrome::font(option.font, 12);
            painter->setFont(titleFont);
            painter->setPen(ChromeColours::primary(palette));
            const QRect titleBox(x, rect.top() + 4, rect.right() - 8 - x, 16);
            painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(titleFont).elidedText(OutsideText::line(line.row.title), Qt::ElideRight, titleBox.width()));
            const QFont small = ReviewChrome::font(option.font, 9);
            painter->setFont(small);
            painter->setPen(tertiary);
            const QString age = HomeAge::text(line.row.lastActivityAt);
            const int ageWidth = QFontMetrics(small).horizontalAdvance(age);
            painter->drawText(QRect(x, rect.top() + 21, ageWidth + 1, 12), Qt::AlignLeft | Qt::AlignVCenter, age);
            if (line.row.accountName) {
                const QColor accent = ChromeColours::systemAccent();
                // The 8 extra pixels leave 4 on each side of the centred name: a 40 pixel name
                // gets a 48 pixel capsule. The corner radius of 6 is half the height of 12, which
                // makes the ends fully round.
                const int w = QFontMetrics(small).horizontalAdvance(*line.row.accountName) + 8;
                const QRectF capsule(x + ageWidth + 4, rect.top() + 21, w, 12);
                painter->setPen(Qt::NoPen);
                painter->setBrush(ChromeColours::withAlpha(accent, 0.16));
                painter->drawRoundedRect(capsule, 6, 6);
                painter->setPen(accent);
                painter->drawText(capsule, Qt::AlignCenter, *line.row.accountName);
            }
            break;
        }
        }
        painter->restore();
    }
};

} // namespace

ProjectHistoryView::ProjectHistoryView(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("projectHistory"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_model = new HistoryListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setModel(m_model);
    // Neither setModel nor setItemDelegate takes ownership, so the model and the delegate are
    // given Qt parents that delete them.
    m_list->setItemDelegate(new HistoryDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held; the delegate's hover fill
    // depends on the pointer being followed.
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    // Filtering the viewport rather than the list gives event positions in viewport coordinates,
    // which is what indexAt expects.
    m_list->viewport()->installEventFilter(this);
    column->addWidget(m_list);
    // Ages keep counting, and a page left open past midnight moves its rows.
    m_clock = new QTimer(this);
    m_clock->setInterval(30 * 1000);
    connect(m_clock, &QTimer::timeout, this, &ProjectHistoryView::rebuild);
    m_clock->start();
    // m_rows is still unset here, so this puts up the loading line until setRows is called.
    rebuild();
}

// Collects rows by bucket, then walks allCases to fix the order of the days, since QHash has none.
// Rows are not sorted: within a day they keep the order they came in. For rows A, B, C with A and
// C on the same day, that day gets A, C. Days without rows are left out.
QList<std::pair<HistoryDateBucket, QList<HistoryRow>>> ProjectHistoryView::grouped(const QList<HistoryRow>& rows,
                                                                                  const QDateTime& now)
{
    QHash<int, QList<HistoryRow>> buckets;
    for (const HistoryRow& row : rows)
        buckets[int(HistoryDateBuckets::of(row.lastActivityAt.toLocalTime(), now))].append(row);
    QList<std::pair<HistoryDateBucket, QList<HistoryRow>>> result;
    for (HistoryDateBucket bucket : HistoryDateBuckets::allCases())
        if (buckets.contains(int(bucket)))
            result.append({bucket, buckets.value(int(bucket))});
    return result;
}

void ProjectHistoryView::setRows(std::optional<QList<HistoryRow>> rows)
{
    m_rows = std::move(rows);
    rebuild();
}

// An unset m_rows and an empty list are different states: the first shows the loading line, the
// second the "No past sessions" text.
void ProjectHistoryView::rebuild()
{
    QList<HistoryLine> lines;
    if (!m_rows) {
        lines.append(HistoryLine{HistoryLine::Kind::loading, {}, {}});
    } else if (m_rows->isEmpty()) {
        lines.append(HistoryLine{HistoryLine::Kind::empty, QStringLiteral("No past sessions"), {}});
    } else {
        for (const auto& [bucket, rows] : grouped(*m_rows, QDateTime::currentDateTime())) {
            lines.append(HistoryLine{HistoryLine::Kind::group, HistoryDateBuckets::title(bucket), {}});
            for (const HistoryRow& row : rows)
                lines.append(HistoryLine{HistoryLine::Kind::session, {}, row});
        }
    }
    m_model->set(std::move(lines));
}

QStringList ProjectHistoryView::lines() const
{
    QStringList out;
    for (const HistoryLine& line : m_model->lines)
        out.append(line.kind == HistoryLine::Kind::session ? mark(line.row.status) + QLatin1Char(' ') + line.row.title
                   : line.kind == HistoryLine::Kind::loading ? QStringLiteral("…")
                                                             : line.text);
    return out;
}

// The rows stay untouched when there is no move action or it returns false. Once taken, each row
// with that id goes, and removing the last one brings up the empty text. True is also returned
// while no rows are loaded.
bool ProjectHistoryView::moveSession(const QString& sessionId, const Project& target)
{
    if (!m_actions.move || !m_actions.move(sessionId, target))
        return false;
    if (m_rows) {
        m_rows->removeIf([&](const HistoryRow& row) { return row.sessionId == sessionId; });
        rebuild();
    }
    return true;
}

bool ProjectHistoryView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    // The returned pointer refers into the model's lines and dangles after the next rebuild. Null
    // covers empty space, group titles and placeholders.
    const auto sessionAt = [this](const QPoint& point) -> const HistoryLine* {
        const int row = m_list->indexAt(point).row();
        if (row < 0 || row >= m_model->lines.size() || m_model->lines.at(row).kind != HistoryLine::Kind::session)
            return nullptr;
        return &m_model->lines.at(row);
    };
    // The row under the pointer at release decides what opens. The event is not consumed, so the
    // list still receives it.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (const HistoryLine* line = sessionAt(mouse->position().toPoint());
            line && mouse->button() == Qt::LeftButton && m_actions.open)
            m_actions.open(line->row.sessionId);
    } else if (event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const HistoryLine* line = sessionAt(menuEvent->pos());
        const QList<Project> targets = m_actions.moveTargets ? m_actions.moveTargets() : QList<Project>();
        // Returning true consumes the request, so no empty menu appears when there is no session
        // here or nowhere to move it.
        if (!line || targets.isEmpty())
            return true;
        // Copied because menu.exec runs its own event loop, where the timer can rebuild the list
        // and leave line dangling. The action's lambda holds its own copies of the id and the
        // target for the same reason.
        const QString sessionId = line->row.sessionId;
        QMenu menu(this);
        QMenu* moveTo = menu.addMenu(QStringLiteral("Move to"));
        for (const Project& target : targets)
            moveTo->addAction(target.name, this, [this, sessionId, target] { moveSession(sessionId, target); });
        menu.exec(menuEvent->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orlo
