/*
 * Shows a launcher's rows as one painted column, with no child widget per row. setRows stores the
 * rows and the highlight, rowHeight derives each height from the fonts, and rowRect stacks those
 * heights from the top. Painting and clicking both go through rowRect, so a row is hit exactly
 * where it is drawn. item turns a row into the symbol, label and detail that paintEvent lays out,
 * and a released left click sends the row's index out through committed.
 */
#include "Orlo/UI/Browser/LauncherList.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orlo {

namespace {

QFont scaled(const QFont& base, double factor)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

// The short address becomes a detail only beside a title; without one, item already uses that
// address as the label and it would appear twice.
std::optional<QString> detailOf(const std::optional<QString>& title, const QString& url)
{
    return title ? std::optional(NavigatorDormant::shortAddress(url)) : std::nullopt;
}

} // namespace

// Tries each kind of row in turn. A port 3000 opened by "node" gives the label "node" and the
// detail "localhost:3000".
std::optional<LauncherList::Item> LauncherList::item(const DormantRow& row)
{
    if (const auto* port = std::get_if<DetectedPort>(&row.value))
        return Item{QStringLiteral("globe"), port->command, QStringLiteral("localhost:%1").arg(port->port)};
    if (const auto* closed = std::get_if<ClosedBrowserPage>(&row.value))
        return Item{QStringLiteral("clock.arrow.circlepath"), closed->title.value_or(NavigatorDormant::shortAddress(closed->url)),
                    detailOf(closed->title, closed->url)};
    if (const auto* favorite = std::get_if<FavoritePage>(&row.value))
        return Item{QStringLiteral("star"), favorite->title.value_or(NavigatorDormant::shortAddress(favorite->url)),
                    detailOf(favorite->title, favorite->url)};
    // The empty symbol makes paintEvent reserve no symbol column, so the text starts at the side
    // margin.
    if (const auto* omnibox = std::get_if<OmniboxRow>(&row.value))
        return Item{QString(), omnibox->text, std::nullopt};
    return std::nullopt;
}

LauncherList::LauncherList(Scale scale, QWidget* parent) : QWidget(parent), m_scale(scale)
{
    setObjectName(QStringLiteral("launcherList"));
    // The fixed vertical policy makes sizeHint the actual height, so whatever changes row heights
    // has to call updateGeometry.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LauncherList::setRows(QList<DormantRow> rows, std::optional<int> highlighted)
{
    // Compared before the move below replaces the old rows. Moving only the highlight repaints
    // without a new layout pass.
    const bool resized = rows.size() != m_rows.size() || rows != m_rows;
    m_rows = std::move(rows);
    m_highlighted = highlighted;
    if (resized)
        updateGeometry();
    update();
}

QFont LauncherList::headerFont() const { return scaled(font(), m_scale == Scale::roomy ? 0.85 : 0.78); }
QFont LauncherList::itemFont() const { return scaled(font(), m_scale == Scale::roomy ? 1.0 : 0.93); }
QFont LauncherList::symbolFont() const { return scaled(font(), m_scale == Scale::roomy ? 0.93 : 0.85); }

// A header's space is uneven, 10 or 6 above the text and 2 below, and paintEvent repeats these
// numbers when it places the title. With a 16 pixel text height an item is 30 high when roomy and
// 24 when compact.
int LauncherList::rowHeight(const DormantRow& row) const
{
    const bool roomy = m_scale == Scale::roomy;
    if (row.isHeader())
        return (roomy ? 10 : 6) + QFontMetrics(headerFont()).height() + 2;
    return 2 * (roomy ? 7 : 4) + QFontMetrics(itemFont()).height();
}

// Adds up the heights of the rows before the index. An index outside the list gives a null
// rectangle, which contains no point.
QRect LauncherList::rowRect(int index) const
{
    int y = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        const int h = rowHeight(m_rows[i]);
        if (i == index)
            return QRect(0, y, width(), h);
        y += h;
    }
    return {};
}

QSize LauncherList::sizeHint() const
{
    int height = 0;
    for (const DormantRow& row : m_rows)
        height += rowHeight(row);
    return {320, height};
}

void LauncherList::changeEvent(QEvent* event)
{
    // Row heights come from the widget's font, so the layout has to ask for the size again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void LauncherList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool roomy = m_scale == Scale::roomy;
    const QPalette& p = palette();
    const int side = roomy ? 16 : 8;
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRect box = rowRect(i);
        const DormantRow& row = m_rows[i];
        if (const auto* header = std::get_if<DormantRow::Header>(&row.value)) {
            painter.setFont(headerFont());
            painter.setPen(ChromeColours::tertiary(p));
            const QRect text = box.adjusted(side, roomy ? 10 : 6, -side, -2);
            painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetrics(headerFont()).elidedText(header->title, Qt::ElideRight, text.width()));
            // Leaves before the highlight is drawn, so a header stays unmarked even if the
            // highlighted index points at it.
            continue;
        }
        if (m_highlighted == i) {
            // Roomy rows get an inset, rounded highlight; compact ones a square fill across the
            // whole width.
            const int inset = roomy ? 6 : 0;
            QColor fill = ChromeColours::systemAccent();
            fill.setAlphaF(roomy ? 0.25f : 0.15f);
            QPainterPath path;
            const qreal radius = roomy ? 6 : 0;
            path.addRoundedRect(QRectF(box.adjusted(inset, 0, -inset, 0)), radius, radius);
            painter.fillPath(path, fill);
        }
        // Dereferenced unchecked below: item gives none for headers, which were skipped above, so
        // it must know every other kind of row.
        const std::optional<Item> shown = item(row);
        int x = side;
        const int spacing = roomy ? 10 : 8;
        if (!shown->symbol.isEmpty()) {
            const int frame = roomy ? 18 : 14;
            const qreal glyph = QFontMetrics(symbolFont()).height() * 0.85;
            // The glyph is centred in a frame of fixed width, so labels line up whatever the
            // glyph's size. In a roomy row the label starts at 16 + 18 + 10 = 44. The half pixel
            // makes up for QRect::center rounding down: a 29 pixel row at the top has centre 14,
            // but its middle is 14.5.
            SymbolImage::paint(painter, shown->symbol,
                               QRectF(x + (frame - glyph) / 2, box.center().y() - glyph / 2 + 0.5, glyph, glyph),
                               ChromeColours::secondary(p));
            x += frame + spacing;
        }
        painter.setFont(itemFont());
        const QFontMetrics metrics(itemFont());
        const int available = box.right() - side - x;
        const QString label = metrics.elidedText(shown->label, Qt::ElideMiddle, available);
        painter.setPen(ChromeColours::primary(p));
        painter.drawText(QRect(x, box.top(), available, box.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        // The detail only gets room the label leaves over; a label that had to be shortened shows
        // none.
        if (shown->detail && label == shown->label) {
            const int used = metrics.horizontalAdvance(label);
            const QString dash = QStringLiteral(" \u2014 ");
            const int left = available - used - metrics.horizontalAdvance(dash);
            // With 259 available, a label of 100 and a dash of 14, 145 remain for the detail. At
            // three average characters or less it is dropped, dash included.
            if (left > metrics.averageCharWidth() * 3) {
                painter.setPen(ChromeColours::secondary(p));
                painter.drawText(QRect(x + used, box.top(), available - used, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                                 dash + metrics.elidedText(*shown->detail, Qt::ElideMiddle, left));
            }
        }
    }
}

// Commits on release, wherever the button went down. The index counts headers too, as in rows(),
// and clicks on headers or below the last row do nothing.
void LauncherList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].isHeader() && rowRect(i).contains(event->position().toPoint())) {
            emit committed(i);
            // Nothing reads m_rows after the signal, so a slot may replace the rows.
            return;
        }
}

} // namespace orlo
