/*
 * Paints a review's file list from a flat model and turns clicks on it into callbacks. setFiles
 * resets the model with a new list. The read state is not kept there: the function given to
 * setState is asked whenever a row is painted or its glyph tooltip is built, so a changed state
 * needs a repaint and no model signal. The delegate places glyph and name by the same inset, glyph
 * width and gap from which glyphRect and nameRect derive the click areas, so painting and hit
 * testing have to change together.
 */
#include "Orlo/UI/Review/ReviewRail.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QAbstractListModel>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace orlo {

namespace {

constexpr int rowHeight = 20;
constexpr int inset = 8;
constexpr int glyphWidth = 12;
constexpr int gap = 6;

} // namespace

class ReviewRailModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Public because the rail and its delegate read these directly; replace the list through
    // setFiles, so that the view hears of it.
    QList<DiffFile> files;
    std::function<ReviewProgress::FileState(const DiffFile&)> state;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(files.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= files.size())
            return {};
        if (role == Qt::DisplayRole)
            return ReviewRail::name(files[index.row()].path);
        if (role == Qt::ToolTipRole)
            return files[index.row()].path;
        return {};
    }
    void setFiles(const QList<DiffFile>& list)
    {
        // The reset pair tells the view that its old rows and indexes are void; a bare assignment
        // would leave it laying out the previous row count.
        beginResetModel();
        files = list;
        endResetModel();
    }
    // Until a state function is set, files count as unseen. The row is not checked here, so it has
    // to come from a valid index.
    ReviewProgress::FileState stateAt(int row) const
    {
        return state ? state(files[row]) : ReviewProgress::FileState::unseen;
    }
};

class ReviewRailDelegate : public QStyledItemDelegate {
public:
    ReviewRailDelegate(ReviewRail* rail)
        : QStyledItemDelegate(rail)
        , m_rail(rail)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(100, rowHeight); }

    // For a row at x 0, 200 wide and 20 high, the glyph box spans x 8 to 20 and starts 5.5 down,
    // and the 9 pixel symbol sits in its middle at 9.5. The text starts at 26 and is 199 - 8 - 20
    // - 6 = 165 wide: QRect::right() is one less than left plus width, while QRectF::right() is
    // exactly left plus width.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ReviewProgress::FileState state = m_rail->m_model->stateAt(index.row());
        const QRect row = option.rect;
        const QPalette& palette = m_rail->palette();
        QColor colour = ChromeColours::tertiary(palette);
        if (state == ReviewProgress::FileState::seen)
            colour = ChromeColours::secondary(palette);
        else if (state == ReviewProgress::FileState::stale)
            colour = ChromeColours::orange();
        const QRectF glyph(row.left() + inset, row.top() + (row.height() - 9) / 2.0, glyphWidth, 9);
        SymbolImage::paint(*painter, ReviewRail::glyphSymbol(state), QRectF(glyph.left() + 1.5, glyph.top(), 9, 9), colour);
        // The view hands one painter to row after row, so the font and pen set here are put back
        // afterwards.
        painter->save();
        painter->setFont(m_rail->font());
        painter->setPen(ChromeColours::primary(palette));
        const QRect text(int(glyph.right()) + gap, row.top(), row.right() - inset - int(glyph.right()) - gap, row.height());
        const QString name = index.data().toString();
        // Cutting at the left keeps the end of a long name, and with it the file extension.
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          painter->fontMetrics().elidedText(name, Qt::ElideLeft, text.width()));
        painter->restore();
    }

private:
    ReviewRail* m_rail;
};

ReviewRail::ReviewRail(QWidget* parent)
    : QListView(parent)
    , m_model(new ReviewRailModel(this))
{
    setModel(m_model);
    setItemDelegate(new ReviewRailDelegate(this));
    setFont(ReviewChrome::font(font(), 11, QFont::Normal, true));
    // Lets the view measure one row and reuse the result; it holds because sizeHint gives the same
    // height for any index.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 4, 0, 4);
    setMouseTracking(true);
    // The rail stands on the page's background and draws with its text colour.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

void ReviewRail::setFiles(const QList<DiffFile>& files)
{
    m_model->setFiles(files);
}

const QList<DiffFile>& ReviewRail::files() const
{
    return m_model->files;
}

void ReviewRail::setState(std::function<ReviewProgress::FileState(const DiffFile&)> state)
{
    m_model->state = std::move(state);
    refreshStates();
}

void ReviewRail::refreshStates()
{
    // The states live outside the model, so there is no dataChanged to send; repainting makes the
    // delegate ask for them again.
    viewport()->update();
}

QString ReviewRail::name(const QString& path)
{
    // For "docs/guide/setup.md" the last slash is at 10, so the name starts at 11. Without a slash
    // the index is -1 and the whole path is the name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

QString ReviewRail::glyphSymbol(ReviewProgress::FileState state)
{
    switch (state) {
    case ReviewProgress::FileState::seen:
        return QStringLiteral("checkmark.circle.fill");
    case ReviewProgress::FileState::stale:
        return QStringLiteral("clock.arrow.circlepath");
    case ReviewProgress::FileState::unseen:
        break;
    }
    return QStringLiteral("circle");
}

QString ReviewRail::glyphTooltip(ReviewProgress::FileState state)
{
    switch (state) {
    case ReviewProgress::FileState::seen:
        return QStringLiteral("Read at the version on screen \u2014 click to unmark");
    case ReviewProgress::FileState::stale:
        return QStringLiteral("You read an older version of this file \u2014 click to unmark");
    case ReviewProgress::FileState::unseen:
        break;
    }
    return QStringLiteral("Not read yet \u2014 click to mark it read");
}

// Runs from the row's left edge through half the gap: 8 + 12 + 3 = 23 pixels, at full row height,
// so the target is larger than the painted symbol. The result is in viewport coordinates, as
// visualRect gives them.
QRect ReviewRail::glyphRect(int row) const
{
    const QRect r = visualRect(m_model->index(row));
    return QRect(r.left(), r.top(), inset + glyphWidth + gap / 2, r.height());
}

// Takes over at the pixel where glyphRect ends, leaving no dead strip between them. The + 1 makes
// up for the inclusive right(): in a 200 wide row, 199 - 23 + 1 = 177 pixels from x 23.
QRect ReviewRail::nameRect(int row) const
{
    const QRect r = visualRect(m_model->index(row));
    const int left = r.left() + inset + glyphWidth + gap / 2;
    return QRect(left, r.top(), r.right() - left + 1, r.height());
}

void ReviewRail::mousePressEvent(QMouseEvent* event)
{
    // The base handler is not called, so a press starts no selection or drag; the action waits for
    // the release.
    event->accept();
}

void ReviewRail::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton)
        return;
    // A copy, because a callback may lead to setFiles, which would replace the list that a
    // reference points into.
    const DiffFile file = m_model->files[index.row()];
    if (glyphRect(index.row()).contains(event->position().toPoint())) {
        if (onToggleSeen)
            onToggleSeen(file);
    } else if (onJump) {
        onJump(file);
    }
}

bool ReviewRail::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            return true;
        }
        const QString tip = glyphRect(index.row()).contains(help->pos())
            ? glyphTooltip(m_model->stateAt(index.row()))
            : m_model->files[index.row()].path;
        // Passing the row's rectangle makes Qt hide the tip once the pointer leaves that row.
        QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace orlo
