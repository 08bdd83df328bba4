#include "Orlo/UI/Review/DiffExcerptView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QtMath>

namespace orlo {

namespace {

constexpr int numberWidth = 34;

} // namespace

// A line's text: selectable and word-wrapped. It stands by its size hint as
// any such label does, but takes the hint from a document of its own laid
// out once per text, where the label's own reckoning lays its text out some
// nine times (three widths, each put back after).
class DiffExcerptView::Line : public QLabel {
public:
    explicit Line(QWidget* parent)
        : QLabel(parent)
    {
        m_measure.setUndoRedoEnabled(false);
    }

    void showText(const QString& text)
    {
        if (text == this->text() && m_hint)
            return;
        setText(text);
        m_hint.reset();
        // A label's new text sizes it by its width again: the lines stand as
        // they always have, by their size hints.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override
    {
        measure();
        return m_hint->first;
    }
    QSize minimumSizeHint() const override
    {
        measure();
        return m_hint->second;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
            m_hint.reset();
        QLabel::changeEvent(event);
    }

private:
    // As the label's text control lays the text out: its font, alignment and
    // wrapping, no margin, at the width the document finds for itself.
    void measure() const
    {
        if (m_hint)
            return;
        if (text().isEmpty()) {
            m_hint = {QLabel::sizeHint(), QLabel::minimumSizeHint()};
            return;
        }
        m_measure.setDefaultFont(font());
        QTextOption option = m_measure.defaultTextOption();
        option.setAlignment(alignment());
        option.setWrapMode(QTextOption::WordWrap);
        m_measure.setDefaultTextOption(option);
        m_measure.setPlainText(text());
        QTextFrameFormat frame = m_measure.rootFrame()->frameFormat();
        frame.setMargin(0);
        m_measure.rootFrame()->setFrameFormat(frame);
        m_measure.adjustSize();
        const QSizeF fitted = m_measure.size();
        const QSize hint(qCeil(fitted.width()), qCeil(fitted.height()));
        // At least its height on one line (the widest word wide: the line's
        // width is the cell's, never its hint).
        m_measure.setTextWidth(QWIDGETSIZE_MAX);
        const int oneLine = std::min(qCeil(m_measure.size().height()), hint.height());
        m_hint = {hint, QSize(0, oneLine)};
    }

    mutable QTextDocument m_measure;
    mutable std::optional<std::pair<QSize, QSize>> m_hint;
};

DiffExcerptView::DiffExcerptView(const QList<DiffPairing::Row>& rows, QWidget* parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("diffExcerpt"));
    m_grid->setContentsMargins(1, 1, 1, 1);
    m_grid->setSpacing(0);
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(2, 1);
    setRows(rows);
}

void DiffExcerptView::setRows(const QList<DiffPairing::Row>& rows)
{
    m_rows = rows;
    for (qsizetype i = m_made.size(); i < rows.size(); ++i) {
        Made made;
        made.base = makeHalf();
        made.divider = new QWidget(this);
        made.divider->setFixedWidth(1);
        made.divider->setAutoFillBackground(true);
        QPalette p = made.divider->palette();
        p.setColor(QPalette::Window, ReviewChrome::secondaryAt(palette(), 0.25));
        made.divider->setPalette(p);
        made.branch = makeHalf();
        m_grid->addWidget(made.base.cell, int(i), 0);
        m_grid->addWidget(made.divider, int(i), 1);
        m_grid->addWidget(made.branch.cell, int(i), 2);
        m_made.append(made);
    }
    for (qsizetype i = 0; i < m_made.size(); ++i) {
        Made& made = m_made[i];
        const bool shown = i < rows.size();
        if (shown) {
            showHalf(made.base, rows[i].base, rows[i].baseNumber, false);
            showHalf(made.branch, rows[i].branch, rows[i].branchNumber, true);
        }
        // Hidden, a row takes no room: the grid has no spacing.
        if (made.hidden != !shown) {
            made.hidden = !shown;
            made.base.cell->setVisible(shown);
            made.divider->setVisible(shown);
            made.branch.cell->setVisible(shown);
        }
    }
}

DiffExcerptView::Half DiffExcerptView::makeHalf()
{
    Half half;
    half.cell = new QWidget(this);
    half.cell->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(half.cell);
    row->setContentsMargins(0, 1, 6, 1);
    row->setSpacing(6);
    half.number = new QLabel(half.cell);
    half.number->setFont(ReviewChrome::font(half.number->font(), 10, QFont::Normal, true));
    half.number->setFixedWidth(numberWidth);
    half.number->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QPalette np = half.number->palette();
    np.setColor(QPalette::WindowText, ChromeColours::secondary(palette()));
    half.number->setPalette(np);
    row->addWidget(half.number, 0, Qt::AlignTop);
    half.text = new Line(half.cell);
    half.text->setFont(ReviewChrome::font(half.text->font(), 11, QFont::Normal, true));
    half.text->setWordWrap(true);
    half.text->setTextFormat(Qt::PlainText);
    half.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    half.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    half.text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(half.text, 1);
    return half;
}

void DiffExcerptView::showHalf(Half& half, const std::optional<DiffLine>& line, std::optional<qint64> number,
                               bool branchHalf)
{
    const QColor tinted = tint(line, branchHalf, palette());
    if (tinted != half.tint) {
        half.tint = tinted;
        QPalette p = half.cell->palette();
        p.setColor(QPalette::Window, tinted);
        half.cell->setPalette(p);
    }
    const QString shownNumber = number ? QString::number(*number) : QStringLiteral(" ");
    if (half.number->text() != shownNumber)
        half.number->setText(shownNumber);
    half.text->showText(line ? line->text : QString());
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
    ReviewChrome::drawRoundedRectInBands(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5);
}

} // namespace orlo
