/*
 * Stacks tinted notice rows, each with a symbol and wrapped text, and hides itself when there are
 * none. The state is first turned into a list of rows; only a list that differs from the last one
 * changes visibility, layout and painting. Measuring and painting share the same row height, text
 * width and font, so these must change together or text will be clipped or misplaced.
 */
#include "Orlo/UI/Chrome/NoticeBanner.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QFontMetricsF>
#include <QPainter>

namespace orlo {

namespace {

constexpr qreal padX = 12;
constexpr qreal padY = 6;
constexpr qreal spacing = 8;
constexpr qreal symbolSize = 12;

QFont captionFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

qreal textWidth(int rowWidth)
{
    // The space left beside the symbol: a 480-wide row gives 480 - 24 - 12 - 8 = 436. The minimum
    // of 40 keeps the wrapping width positive while the widget is still very narrow.
    return std::max<qreal>(40, rowWidth - 2 * padX - symbolSize - spacing);
}

QRectF textBounds(const QString& message, qreal width)
{
    // The great height leaves the width as the limit, so the result is the full wrapped height.
    return QFontMetricsF(captionFont()).boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, message);
}

qreal rowHeight(const NoticeBanner::Row& row, int width)
{
    // Never lower than the symbol plus padding, 24; a text 26 high gives 38.
    return std::max(symbolSize, textBounds(row.message, textWidth(width)).height()) + 2 * padY;
}

} // namespace

NoticeBanner::NoticeBanner(QWidget* parent)
    : QWidget(parent)
{
    // The layout takes the height from the size hint and does not stretch the banner.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setVisible(false); // no rows yet
}

// Builds the rows from its arguments alone, in display order: failed save, load notice or
// read-only state, then the missing command. Up to three can appear together.
QList<NoticeBanner::Row> NoticeBanner::rows(const std::optional<WorkspaceLoadNotice>& notice, bool isReadOnly,
                                            bool claudeMissing, const std::optional<QString>& saveFailure)
{
    QList<Row> rows;
    if (saveFailure) {
        rows.append({QStringLiteral("exclamationmark.triangle.fill"), ChromeColours::red(),
                     QStringLiteral("Your workspace couldn't be saved (%1). Changes since the last save are not kept "
                                    "until a save succeeds; Orlo tries again with the next change.")
                         .arg(*saveFailure)});
    }
    // A load notice takes the place of the general read-only row, so the two are never shown
    // together.
    if (notice) {
        if (notice->kind == WorkspaceLoadNotice::Kind::unsupportedSchemaVersion) {
            rows.append({QStringLiteral("lock.fill"), ChromeColours::orange(),
                         QStringLiteral("This workspace was written by a newer version of Orlo (format %1). Opened "
                                        "read-only so it isn't overwritten.")
                             .arg(notice->version)});
        } else {
            rows.append({QStringLiteral("exclamationmark.triangle.fill"), ChromeColours::orange(), notice->sentence(notice->path)});
        }
    } else if (isReadOnly) {
        rows.append({QStringLiteral("lock.fill"), ChromeColours::orange(),
                     QStringLiteral("Workspace is read-only; changes won't be saved.")});
    }
    if (claudeMissing) {
        rows.append({QStringLiteral("questionmark.circle.fill"), ChromeColours::red(),
                     QStringLiteral("`claude` wasn't found on your PATH. Install Claude Code, or add it to your shell "
                                    "profile, to start agent panels.")});
    }
    return rows;
}

void NoticeBanner::setState(const std::optional<WorkspaceLoadNotice>& notice, bool isReadOnly, bool claudeMissing,
                            const std::optional<QString>& saveFailure)
{
    const QList<Row> next = rows(notice, isReadOnly, claudeMissing, saveFailure);
    // An unchanged list ends here, so frequent calls cost no new layout or repaint.
    if (next == m_rows)
        return;
    // Stored before the visibility and geometry calls, because the size hint is computed from it.
    m_rows = next;
    // Painted, not laid out in labels: a screen reader reads the rows here.
    QStringList messages;
    for (const Row& row : std::as_const(m_rows))
        messages << row.message;
    setAccessibleName(messages.join(QLatin1Char('\n')));
    setVisible(!m_rows.isEmpty());
    updateGeometry();
    update();
}

int NoticeBanner::heightForWidth(int width) const
{
    qreal total = 0;
    for (const Row& row : m_rows)
        total += rowHeight(row, width);
    // Rounded once, after the sum: three rows of 25.4 give 77, not the 78 of rounding each.
    return int(std::ceil(total));
}

QSize NoticeBanner::sizeHint() const
{
    // Measured at 480 or wider, so a banner without its real width yet does not ask for the height
    // of a very narrow column.
    const int width = std::max(this->width(), 480);
    return QSize(width, heightForWidth(width));
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The measuring font must be set here too, or the lines would wrap differently from the
    // computed height.
    painter.setFont(captionFont());
    qreal y = 0;
    for (const Row& row : m_rows) {
        const qreal h = rowHeight(row, width());
        const QRectF band(0, y, width(), h);
        painter.fillRect(band, ChromeColours::withAlpha(row.tint, 0.12));
        // Centred in the band's height: in a row 38 high the symbol starts 13 below its top.
        SymbolImage::paint(painter, row.symbol, QRectF(padX, y + (h - symbolSize) / 2, symbolSize, symbolSize), row.tint);
        const qreal textX = padX + symbolSize + spacing;
        painter.setPen(ChromeColours::primary(palette()));
        painter.drawText(QRectF(textX, y + padY, textWidth(width()), h - 2 * padY),
                         Qt::TextWordWrap | Qt::AlignVCenter | Qt::AlignLeft, row.message);
        // Advances by the unrounded height, so the bands join without gaps and their sum matches
        // the measured total.
        y += h;
    }
}

} // namespace orlo
