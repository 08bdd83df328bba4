#include "Orlo/UI/Review/DiffExcerptView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

namespace orlo {

namespace {

constexpr int numberWidth = 34;

QWidget* half(const std::optional<DiffLine>& line, std::optional<qint64> number, bool branchHalf, QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setAutoFillBackground(true);
    QPalette p = cell->palette();
    p.setColor(QPalette::Window, DiffExcerptView::tint(line, branchHalf, parent->palette()));
    cell->setPalette(p);
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 1, 6, 1);
    row->setSpacing(6);
    auto* numberLabel = new QLabel(number ? QString::number(*number) : QStringLiteral(" "), cell);
    numberLabel->setFont(ReviewChrome::font(numberLabel->font(), 10, QFont::Normal, true));
    numberLabel->setFixedWidth(numberWidth);
    numberLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QPalette np = numberLabel->palette();
    np.setColor(QPalette::WindowText, ChromeColours::secondary(parent->palette()));
    numberLabel->setPalette(np);
    row->addWidget(numberLabel, 0, Qt::AlignTop);
    auto* text = new QLabel(line ? line->text : QString(), cell);
    text->setFont(ReviewChrome::font(text->font(), 11, QFont::Normal, true));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1);
    return cell;
}

} // namespace

DiffExcerptView::DiffExcerptView(const QList<DiffPairing::Row>& rows, QWidget* parent)
    : QWidget(parent)
    , m_rows(rows)
{
    setObjectName(QStringLiteral("diffExcerpt"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    for (int i = 0; i < rows.size(); ++i) {
        grid->addWidget(half(rows[i].base, rows[i].baseNumber, false, this), i, 0);
        auto* divider = new QWidget(this);
        divider->setFixedWidth(1);
        divider->setAutoFillBackground(true);
        QPalette p = divider->palette();
        p.setColor(QPalette::Window, ReviewChrome::secondaryAt(palette(), 0.25));
        divider->setPalette(p);
        grid->addWidget(divider, i, 1);
        grid->addWidget(half(rows[i].branch, rows[i].branchNumber, true, this), i, 2);
    }
}

QColor DiffExcerptView::tint(const std::optional<DiffLine>& line, bool branchHalf, const QPalette& palette)
{
    if (!line)
        return ReviewChrome::secondaryAt(palette, 0.05);
    switch (line->kind) {
    case DiffLine::Kind::context:
        return Qt::transparent;
    case DiffLine::Kind::added:
        return branchHalf ? QColor::fromRgbF(0.2f, 0.78f, 0.35f, 0.13f) : QColor(Qt::transparent);
    case DiffLine::Kind::removed:
        break;
    }
    return QColor::fromRgbF(1.0f, 0.23f, 0.19f, 0.13f);
}

DiffExcerptView::Zoom DiffExcerptView::zoom(const QList<DiffFile>& files, const QString& path, std::optional<qint64> line)
{
    for (const DiffFile& file : files) {
        if (file.path != path)
            continue;
        if (std::optional<QList<DiffPairing::Row>> rows = DiffZoom::excerpt(file, line, DiffZoom::defaultContext))
            return {rows, QString()};
        return {std::nullopt, QStringLiteral("That line is not in this diff, so there is nothing to show here.")};
    }
    return {std::nullopt, path + QStringLiteral(" is not in this diff, so there is nothing to show here.")};
}

void DiffExcerptView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ReviewChrome::secondaryAt(palette(), 0.25), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

} // namespace orlo
