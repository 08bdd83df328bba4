#include "Orlo/UI/Review/DiffExcerptView.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QtMath>

#include <cmath>
#include <memory>
#include <vector>

namespace orlo {

namespace {

constexpr int numberWidth = 34;

// The paragraphs a document makes of a plain text: it breaks at line feeds,
// carriage returns (a CR LF pair being one break), paragraph separators and
// the two characters it keeps for the bounds of frames.
QList<QStringView> paragraphsOf(QStringView text)
{
    QList<QStringView> paragraphs;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r' && c != QChar::ParagraphSeparator && c != 0xfdd0 && c != 0xfdd1)
            continue;
        paragraphs.append(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    paragraphs.append(text.sliced(start));
    return paragraphs;
}

// A paragraph's direction as a document finds it: that of its first strongly
// directed character, left to right when it has none.
Qt::LayoutDirection directionOf(QStringView paragraph)
{
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        char32_t c = paragraph[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < paragraph.size() && paragraph[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(paragraph[i], paragraph[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        default:
            break;
        }
    }
    return Qt::LeftToRight;
}

int floorSqrt(uint n)
{
    quint64 root = quint64(std::sqrt(double(n)));
    while (root * root > n)
        --root;
    while ((root + 1) * (root + 1) <= n)
        ++root;
    return int(root);
}

} // namespace

// A line's text: selectable and word-wrapped, looking and sized as a plain
// label of it. Such a label fills a document with its text when it first
// paints and lays it out there some nine times (the paint, three widths for
// its hints, each put back after), shaping the text anew each time, and the
// excerpt's texts change at every decision. The line shapes its text once,
// into a layout per paragraph, breaks it into lines as the document would
// at each width its hints and its paint need, and paints those lines as the
// document paints them. The label's own document is filled only when the
// user acts on the line (a press, a focus, a key), and paints the line while
// it holds a selection, so selecting, copying and the menu are the label's.
class DiffExcerptView::Line : public QLabel {
public:
    explicit Line(QWidget* parent)
        : QLabel(parent)
    {
    }

    void showText(const QString& text)
    {
        if (text == this->text() && m_hint)
            return;
        setText(text);
        m_shaped = false;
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
        if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
            m_shaped = false;
            m_hint.reset();
        }
        QLabel::changeEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        // A selection is the label's to paint, and so is a look a style sheet
        // gives it.
        if (hasSelectedText() || style()->inherits("QStyleSheetStyle") || (!ownLayout() && !text().isEmpty())) {
            QLabel::paintEvent(event);
            return;
        }
        QPainter painter(this);
        drawFrame(&painter);
        if (text().isEmpty())
            return;
        // Where and in what colour the label's document paints: the line has
        // no margin nor indent, and its text stands at the top.
        const QRect area = contentsRect();
        if (m_width != area.width())
            layOut(area.width());
        QStyleOption option;
        option.initFrom(this);
        painter.translate(area.topLeft());
        painter.setClipRect(QRect(QPoint(), area.size()));
        painter.setPen(option.palette.color(isEnabled() ? foregroundRole() : QPalette::Text));
        const QRectF clip(QPointF(), m_size);
        for (const std::unique_ptr<QTextLayout>& paragraph : m_paragraphs)
            paragraph->draw(&painter, QPointF(), {}, clip);
    }

private:
    // A document holds an object where the text has an object replacement
    // character, and painting a soft hyphen where a line breaks changes the
    // shaped text: such texts, and an empty one, are the label's own.
    bool ownLayout() const
    {
        const QString& shown = text();
        return !shown.isEmpty() && !shown.contains(QChar::ObjectReplacementCharacter) && !shown.contains(QChar::SoftHyphen);
    }

    // Each paragraph's layout with the options the label gives its document
    // (wrapped at words, the tab stops a document has) and the direction and
    // alignment the document gives the paragraph. The layouts stay open
    // (lines are made only in an open layout) and keep their shaped text for
    // every width.
    void shape() const
    {
        if (m_shaped)
            return;
        const QList<QStringView> paragraphs = paragraphsOf(text());
        m_paragraphs.resize(paragraphs.size());
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            std::unique_ptr<QTextLayout>& layout = m_paragraphs[size_t(i)];
            if (!layout)
                layout = std::make_unique<QTextLayout>();
            layout->setText(paragraphs[i].toString());
            layout->setFont(font());
            const Qt::LayoutDirection direction = directionOf(paragraphs[i]);
            QTextOption option;
            option.setTabStopDistance(80);
            option.setWrapMode(QTextOption::WordWrap);
            option.setTextDirection(direction);
            option.setAlignment(QStyle::visualAlignment(direction, Qt::Alignment(int(alignment()) | Qt::TextWordWrap)));
            layout->setTextOption(option);
            layout->setCacheEnabled(true);
            layout->beginLayout();
        }
        m_shaped = true;
        m_width = -1;
    }

    // Breaks the paragraphs into lines as the document does at a width and
    // returns the document's size then: each line its width (a line holding
    // a word wider than that as wide as it is), one under the other by its
    // whole pixels, leading included.
    QSizeF layOut(qreal width) const
    {
        shape();
        qreal y = 0;
        qreal widest = 0;
        for (const std::unique_ptr<QTextLayout>& paragraph : m_paragraphs) {
            paragraph->clearLayout();
            paragraph->setPosition(QPointF(0, y));
            const qreal top = y;
            qreal bottom = 0;
            for (QTextLine line = paragraph->createLine(); line.isValid(); line = paragraph->createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(width);
                if (line.naturalTextWidth() > width)
                    line.setLineWidth(line.naturalTextWidth());
                line.setPosition(QPointF(0, y - top));
                bottom = y + line.height();
                y += std::ceil(line.ascent() + line.descent() + line.leading());
                widest = std::max(widest, line.x() + line.naturalTextWidth());
            }
            y = std::max(y, bottom);
        }
        m_width = width;
        m_widest = widest;
        m_size = QSizeF(std::max(width, widest), y);
        return m_size;
    }

    // The hints a plain label of the text gives: the size its document
    // adjusts to (eighty widths of an "x", then nearer a golden shape, then
    // the width its widest line took), and the height on one line. At least
    // the widest word wide is left out: the line's width is the cell's,
    // never its hint.
    void measure() const
    {
        if (m_hint)
            return;
        if (!ownLayout()) {
            m_hint = {QLabel::sizeHint(), QLabel::minimumSizeHint()};
            return;
        }
        const int eighty = QFontMetrics(font()).horizontalAdvance(u'x') * 80;
        QSizeF size = layOut(eighty);
        if (size.width() != 0) {
            int width = floorSqrt(uint(5 * size.height() * size.width() / 3));
            size = layOut(std::min(width, eighty));
            if (width * 3 < 5 * size.height()) {
                width = floorSqrt(uint(2 * size.height() * size.width()));
                layOut(std::min(width, eighty));
            }
        }
        size = layOut(m_widest);
        const QSize hint(qCeil(size.width()), qCeil(size.height()));
        const int oneLine = std::min(qCeil(layOut(QWIDGETSIZE_MAX).height()), hint.height());
        m_hint = {hint, QSize(0, oneLine)};
    }

    mutable std::vector<std::unique_ptr<QTextLayout>> m_paragraphs;
    mutable bool m_shaped = false;
    // The width the paragraphs' lines were last broken at, the widest line
    // and the document's size then.
    mutable qreal m_width = -1;
    mutable qreal m_widest = 0;
    mutable QSizeF m_size;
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
    while (m_made.size() < rows.size())
        makeRow();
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

void DiffExcerptView::reserveRows(qsizetype count)
{
    while (m_made.size() < count) {
        Made& made = makeRow();
        made.hidden = true;
        for (QWidget* part : {made.base.cell, made.divider, made.branch.cell}) {
            part->hide();
            part->ensurePolished();
        }
    }
}

DiffExcerptView::Made& DiffExcerptView::makeRow()
{
    const int row = int(m_made.size());
    Made made;
    made.base = makeHalf();
    made.divider = new QWidget(this);
    made.divider->setFixedWidth(1);
    made.divider->setAutoFillBackground(true);
    made.branch = makeHalf();
    made.branch.branchHalf = true;
    colourRow(made);
    m_grid->addWidget(made.base.cell, row, 0);
    m_grid->addWidget(made.divider, row, 1);
    m_grid->addWidget(made.branch.cell, row, 2);
    m_made.append(made);
    return m_made.last();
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
    half.kind = line ? std::optional(line->kind) : std::nullopt;
    half.branchHalf = branchHalf;
    tintHalf(half);
    const QString shownNumber = number ? QString::number(*number) : QStringLiteral(" ");
    if (half.number->text() != shownNumber)
        half.number->setText(shownNumber);
    half.text->showText(line ? line->text : QString());
}

void DiffExcerptView::tintHalf(Half& half)
{
    std::optional<DiffLine> line;
    if (half.kind)
        line = DiffLine{*half.kind, QString()};
    const QColor tinted = tint(line, half.branchHalf, palette());
    if (tinted != half.tint) {
        half.tint = tinted;
        QPalette p = half.cell->palette();
        p.setColor(QPalette::Window, tinted);
        half.cell->setPalette(p);
    }
}

void DiffExcerptView::colourRow(Made& made)
{
    const auto set = [](QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
        if (widget->palette().color(role) == colour && widget->palette().isBrushSet(QPalette::Active, role))
            return;
        QPalette p = widget->palette();
        p.setColor(role, colour);
        widget->setPalette(p);
    };
    set(made.divider, QPalette::Window, ReviewChrome::secondaryAt(palette(), 0.25));
    for (Half* half : {&made.base, &made.branch}) {
        set(half->number, QPalette::WindowText, ChromeColours::secondary(palette()));
        tintHalf(*half);
    }
}

void DiffExcerptView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (Made& made : m_made)
            colourRow(made);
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
    ReviewChrome::drawRoundedRectInBands(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5);
}

} // namespace orlo
