/*
 * Draws the sidebar's list of panels waiting for the user and reports clicks on its rows. The
 * section receives the whole list through setRows, matches it by id against the row widgets it
 * already has, and updates, creates or retires widgets to fit. Each row is a button that paints
 * itself from its InboxRow, and a click goes back through the callback given with the latest list.
 * A timer in the section repaints the rows so their ages move on; it is tied to the show and hide
 * events.
 */
#include "Orlo/UI/Sidebar/AttentionInboxSection.h"
#include "OrloCore/Foundation/OutsideText.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Sidebar/SidebarFont.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace orlo {

namespace {

using SidebarFont::sized;

// Shared by the row's painting, its size hints and the section header's margins, so that the
// header text starts at the same left edge as the row symbols.
constexpr qreal inset = 12;
constexpr qreal symbolSide = 10;
constexpr qreal gap = 6;

} // namespace

// ------------------------------------------------------------------ row

AttentionInboxRow::AttentionInboxRow(const InboxRow& row, QWidget* parent)
    : QAbstractButton(parent)
    , m_row(row)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(titleText());
}

void AttentionInboxRow::setRow(const InboxRow& row)
{
    // An unchanged row costs neither a new layout nor a repaint.
    if (row == m_row)
        return;
    m_row = row;
    setAccessibleName(titleText());
    // The title's length feeds the width in sizeHint, so the layout has to ask again.
    updateGeometry();
    update();
}

QString AttentionInboxRow::symbolName(InboxRow::Kind kind)
{
    switch (kind) {
    case InboxRow::Kind::blocked:
        return QStringLiteral("pause.circle");
    case InboxRow::Kind::errored:
        return QStringLiteral("exclamationmark.triangle");
    case InboxRow::Kind::checksFailed:
        return QStringLiteral("xmark.octagon");
    case InboxRow::Kind::awaitingReview:
        return QStringLiteral("eye");
    }
    // Reached only by a value outside the enum; the switch has no default, which lets compilers
    // warn when a new kind is left out.
    return {};
}

QString AttentionInboxRow::label(InboxRow::Kind kind)
{
    switch (kind) {
    case InboxRow::Kind::blocked:
        return QStringLiteral("blocked");
    case InboxRow::Kind::errored:
        return QStringLiteral("errored");
    case InboxRow::Kind::checksFailed:
        return QStringLiteral("checks failing");
    case InboxRow::Kind::awaitingReview:
        return QStringLiteral("awaiting review");
    }
    return {};
}

QColor AttentionInboxRow::symbolColour(InboxRow::Kind kind)
{
    switch (kind) {
    case InboxRow::Kind::blocked:
        return ChromeColours::orange();
    case InboxRow::Kind::errored:
    case InboxRow::Kind::checksFailed:
        return ChromeColours::red();
    case InboxRow::Kind::awaitingReview:
        return ChromeColours::systemAccent();
    }
    return {};
}

QString AttentionInboxRow::titleText() const
{
    if (m_row.branch)
        return OutsideText::line(m_row.projectName) + QStringLiteral(" \u00b7 ") + OutsideText::line(*m_row.branch);
    return OutsideText::line(m_row.projectName);
}

QString AttentionInboxRow::metaText(const QDateTime& now) const
{
    // The age is worked out at each call, not stored. This is why a bare repaint is enough to
    // bring it up to date.
    QString text = label(m_row.kind) + QLatin1Char(' ') + HomeAge::text(m_row.since, now);
    if (m_row.detail)
        text += QStringLiteral(" \u00b7 ") + OutsideText::line(*m_row.detail);
    return text;
}

QSize AttentionInboxRow::sizeHint() const
{
    const qreal title = QFontMetricsF(sized(12)).height();
    const qreal meta = QFontMetricsF(sized(10)).height();
    // Only the title sets the wanted width; a longer meta line is elided when painted.
    const qreal width = inset + symbolSide + gap + QFontMetricsF(sized(12)).horizontalAdvance(titleText()) + inset;
    // The same stack as in paintEvent: 3 above, the title, 1 between, the meta line, 3 below.
    // Change both together or the second line is cut or floats.
    return {int(std::ceil(width)), int(std::ceil(3 + title + 1 + meta + 3))};
}

QSize AttentionInboxRow::minimumSizeHint() const
{
    // Room for the margins, the symbol and 40 pixels of text: 12 * 2 + 10 + 6 + 40 = 80.
    return {int(inset * 2 + symbolSide + gap + 40), sizeHint().height()};
}

void AttentionInboxRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QFont titleFont = sized(12);
    const QFont metaFont = sized(10);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF metaMetrics(metaFont);
    const qreal textLeft = inset + symbolSide + gap;
    // Never negative, so a row squeezed below its margins elides against zero width.
    const qreal textWidth = std::max<qreal>(0, width() - textLeft - inset);
    // drawText with a point takes it as the baseline, not the top, hence the ascent added to the
    // top margin here and for the meta line.
    const qreal baseline = 3 + titleMetrics.ascent();
    // The symbol sits on the title's first baseline.
    SymbolImage::paint(painter, symbolName(m_row.kind), QRectF(inset, baseline - symbolSide + 1, symbolSide, symbolSide),
                       symbolColour(m_row.kind));
    painter.setFont(titleFont);
    painter.setPen(ChromeColours::primary(pal));
    painter.drawText(QPointF(textLeft, baseline), titleMetrics.elidedText(titleText(), Qt::ElideRight, textWidth));
    painter.setFont(metaFont);
    painter.setPen(ChromeColours::tertiary(pal));
    const qreal metaBaseline = 3 + titleMetrics.height() + 1 + metaMetrics.ascent();
    painter.drawText(QPointF(textLeft, metaBaseline), metaMetrics.elidedText(metaText(), Qt::ElideRight, textWidth));
}

// ------------------------------------------------------------------ section

AttentionInboxSection::AttentionInboxSection(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("attentionInbox"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 6);
    outer->setSpacing(0);
    m_header = new QWidget(this);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(int(inset), 8, int(inset), 4);
    header->setSpacing(6);
    m_title = new QLabel(QStringLiteral("NEEDS YOU"), m_header);
    m_count = new QLabel(m_header);
    for (QLabel* label : {m_title, m_count}) {
        label->setFont(sized(10, QFont::DemiBold));
        header->addWidget(label);
    }
    // Needs both labels to exist, as it writes to their palettes.
    tintHeader();
    header->addStretch(1);
    m_header->setAccessibleName(QStringLiteral("NEEDS YOU"));
    outer->addWidget(m_header);
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    outer->addLayout(m_column);
    // Only the interval is set here; showEvent starts the timer.
    m_ages.setInterval(30 * 1000);
    connect(&m_ages, &QTimer::timeout, this, [this] {
        for (AttentionInboxRow* row : std::as_const(m_views))
            row->update();
    });
    // Hidden until setRows brings at least one row.
    setVisible(false);
}

void AttentionInboxSection::setRows(const QList<InboxRow>& rows, std::function<void(const InboxRow&)> onSelect)
{
    // Stored before the shortcut below, so a new callback takes effect even when the rows are the
    // same. The click handlers read m_onSelect at the time of the click and need no new
    // connection.
    m_onSelect = std::move(onSelect);
    if (rows == m_rows && m_views.size() == rows.size()) {
        setVisible(!rows.isEmpty());
        return;
    }
    m_rows = rows;
    QHash<QString, AttentionInboxRow*> kept;
    for (const InboxRow& row : rows) {
        const QString id = row.id();
        // take also removes the view from m_views, so what is left there after the loop belongs to
        // rows that are gone.
        AttentionInboxRow* view = m_views.take(id);
        if (view) {
            view->setRow(row);
        } else {
            view = new AttentionInboxRow(row, this);
            // Asks the view for its row when clicked, since setRow may have replaced the one it
            // was created with.
            connect(view, &QAbstractButton::clicked, this, [this, view] {
                if (m_onSelect)
                    m_onSelect(view->row());
            });
        }
        kept.insert(id, view);
    }
    // A click on one of these rows may have led to this call through the callback; deleteLater
    // lets that row finish its signal first.
    for (AttentionInboxRow* gone : std::as_const(m_views))
        gone->deleteLater();
    m_views = kept;
    // Re-lays the kept and new rows out in the rows' order.
    while (m_column->count() > 0)
        delete m_column->takeAt(0);
    // The loop above deleted only the layout items. The widgets are still children of the section
    // and are added again here.
    for (const InboxRow& row : rows)
        m_column->addWidget(m_views.value(row.id()));
    m_count->setText(QString::number(rows.size()));
    setVisible(!rows.isEmpty());
}

QList<AttentionInboxRow*> AttentionInboxSection::rowViews() const
{
    // Goes through m_rows because the hash of views has no order of its own.
    QList<AttentionInboxRow*> views;
    for (const InboxRow& row : m_rows)
        if (AttentionInboxRow* view = m_views.value(row.id()))
            views.append(view);
    return views;
}

QString AttentionInboxSection::headerText() const
{
    return m_title->text() + QLatin1Char(' ') + m_count->text();
}

void AttentionInboxSection::tintHeader()
{
    // A colour set on the label itself no longer follows the section's palette, which is why
    // changeEvent calls this again.
    for (QLabel* label : {m_title, m_count}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, ChromeColours::secondary(palette()));
        label->setPalette(p);
    }
}

void AttentionInboxSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tintHeader();
}

void AttentionInboxSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Ages are worked out anew by the repaint on showing, so nothing is lost while the timer
    // stands still in a hidden section.
    m_ages.start();
}

void AttentionInboxSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_ages.stop();
}

} // namespace orlo
