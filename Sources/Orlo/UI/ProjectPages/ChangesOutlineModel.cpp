/*
 * Turns small line records and per-checkout facts into full outline rows on demand, and draws,
 * measures and hit-tests those rows. set() swaps in both lists and the selection together; row()
 * then resolves one line against the facts whenever text, a tooltip or a drawing is wanted, and
 * the result is not kept. The rectangle helpers at the top serve both paint() and partAt(), so a
 * click lands on what was drawn as long as both get the same rectangle and font. The heights in
 * height() have to leave room for the offsets that paint() uses.
 */
#include "Orlo/UI/ProjectPages/ChangesOutlineModel.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HomeAge.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Review/ReviewChrome.h"

#include <QPainter>
#include <QPainterPath>

namespace orlo {

namespace {

// A checkout header's branch icon also starts 24 pixels in (8 margin, 10 chevron, 6 gap), so the
// lines beneath the header align with that icon.
constexpr int leading = 24;
constexpr int trailing = 8;
constexpr int chipMaxWidth = 120;

QFont sized(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    return ReviewChrome::font(base, points, weight);
}

QString kindSymbol(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::added:
        return QStringLiteral("plus.square");
    case ChangeKind::modified:
        return QStringLiteral("pencil");
    case ChangeKind::deleted:
        return QStringLiteral("minus.square");
    case ChangeKind::renamed:
        return QStringLiteral("arrow.right.square");
    case ChangeKind::untracked:
        return QStringLiteral("questionmark.square");
    case ChangeKind::conflicted:
        return QStringLiteral("exclamationmark.triangle");
    }
    // A kind without a case above gets an empty symbol name.
    return {};
}

// The chip's rectangle at the trailing end of a change row.
QRect chipRect(const ChangesRow& row, const QRect& rect, const QFont& base)
{
    // The null rectangle is neither valid nor contains a point, so paint() draws no chip and
    // partAt() finds none.
    if (!row.attribution)
        return {};
    const QFontMetrics metrics(sized(base, 9));
    // The 8 is 4 pixels of padding at each end. A title 70 pixels wide gives a chip of 78; one of
    // 150 is held to 120, and paint() elides it to the 112 left inside the padding.
    const int width = std::min(chipMaxWidth, metrics.horizontalAdvance(row.attribution->title) + 8);
    const int height = metrics.height() + 2;
    return QRect(rect.right() - trailing - width, rect.center().y() - height / 2, width, height);
}

// The clickable word at the end of a section header. Its width follows the action's own text, so
// "Check all" and "Uncheck all" have different click areas. The 6 pixels skipped at the top match
// the inset of the section's title.
QRect actionRect(const ChangesRow& row, const QRect& rect, const QFont& base)
{
    const QFontMetrics metrics(sized(base, 10));
    const int width = metrics.horizontalAdvance(row.action) + 4;
    return QRect(rect.right() - trailing - width, rect.top() + 6, width, rect.height() - 6);
}

// Larger than the cross drawn in it: in a 30 pixel row this is 14 by 26, while paint() insets the
// symbol to 8 by 12.
QRect dismissRect(const QRect& rect) { return QRect(rect.right() - trailing - 14, rect.top() + 2, 14, rect.height() - 4); }

// An 18 pixel square around a 14 pixel symbol. paint() insets it by 2, so the drawn box starts
// exactly at the leading inset and the click area reaches 2 pixels further on each side.
QRect checkBoxRect(const QRect& rect) { return QRect(rect.left() + leading - 2, rect.center().y() - 9, 18, 18); }

} // namespace

QString conflictWord()
{
    return QStringLiteral("Conflict");
}

// The tests run from strongest to weakest: main checkout, merged, then ahead. An empty result
// matters to the layout too, since a header with neither subtitle nor date gets the one-line
// height.
QString checkoutSubtitle(bool isMain, bool isMerged, const std::optional<QString>& mainBranch,
                         const std::optional<qint64>& ahead)
{
    if (isMain)
        return {};
    // Tested before the ahead count, so a merged branch doesn't also report commits ahead. Without
    // a known main branch name the text falls back to "main".
    if (isMerged)
        return QStringLiteral("Merged into ") + mainBranch.value_or(QStringLiteral("main"));
    // An unknown count and a count of zero look the same: no subtitle.
    if (!ahead || *ahead < 1)
        return {};
    if (*ahead == 1)
        return QStringLiteral("1 commit ahead");
    return QStringLiteral("%1 commits ahead").arg(*ahead);
}

// The checkout numbers in the lines are positions in the checkouts list, so both lists must come
// from the same build. This is a full model reset: a view drops the widgets set on its rows, and
// whoever placed them has to place them again afterwards, as ChangesPage::rebuild() does.
void ChangesOutlineModel::set(QList<ChangesCheckoutFacts> checkouts, QList<ChangesLine> lines,
                              std::optional<QString> selectedCheckout, std::optional<QString> selectedEntry)
{
    beginResetModel();
    m_checkouts = std::move(checkouts);
    m_lines = std::move(lines);
    m_selectedCheckout = std::move(selectedCheckout);
    m_selectedEntry = std::move(selectedEntry);
    endResetModel();
}

// Resolves a line in steps: the line itself, its checkout's facts, then the entry within them.
// Only a bad row number gives none; a checkout or entry number out of range gives a row with the
// later fields left at their defaults.
std::optional<ChangesRow> ChangesOutlineModel::row(int index) const
{
    // An invalid QModelIndex has row -1, so a click or tooltip over blank space ends here.
    if (index < 0 || index >= m_lines.size())
        return std::nullopt;
    const ChangesLine& line = m_lines.at(index);
    ChangesRow row;
    row.kind = line.kind;
    // The "not a repository" line carries checkout -1 and leaves with just its kind set.
    if (line.checkout < 0 || line.checkout >= m_checkouts.size())
        return row;
    const ChangesCheckoutFacts& facts = m_checkouts.at(line.checkout);
    row.checkoutPath = facts.checkout.path;
    row.busy = facts.busy;
    switch (line.kind) {
    case ChangesRow::Kind::checkout:
        row.checkout = facts.checkout;
        row.expanded = facts.expanded;
        row.count = facts.count;
        row.subtitle = facts.subtitle;
        row.merged = facts.merged;
        row.lastDate = facts.lastDate;
        break;
    case ChangesRow::Kind::errorBanner:
        row.text = facts.error.value_or(QString());
        break;
    case ChangesRow::Kind::sectionHeader:
        row.stagedSection = line.staged;
        if (facts.status) {
            const qsizetype n = line.staged ? facts.status->staged.size() : facts.status->unstaged.size();
            // With three staged entries the title reads "Will commit (3)". Without a status the
            // title stays empty.
            row.text = (line.staged ? QStringLiteral("Will commit (%1)") : QStringLiteral("Not included (%1)")).arg(n);
        }
        row.action = line.staged ? QStringLiteral("Uncheck all") : QStringLiteral("Check all");
        break;
    case ChangesRow::Kind::change: {
        if (!facts.status)
            break;
        // An index counts within one side: index 0 with staged set and index 0 without it are
        // different entries.
        const QList<ChangeEntry>& side = line.staged ? facts.status->staged : facts.status->unstaged;
        if (line.index < 0 || line.index >= side.size())
            break;
        row.change = side.at(line.index);
        const QString id = row.change.id();
        const auto attribution = facts.attributions.constFind(id);
        if (attribution != facts.attributions.constEnd())
            row.attribution = *attribution;
        // Checkout and entry must both match. An empty optional never equals a value, so no row is
        // marked while nothing is selected.
        row.selected = m_selectedCheckout == facts.checkout.path && m_selectedEntry == id;
        break;
    }
    case ChangesRow::Kind::commitBox:
        // Only staged entries count here, since this number ends up on the commit button.
        row.count = facts.status ? int(facts.status->staged.size()) : 0;
        break;
    case ChangesRow::Kind::noChanges:
        row.text = QStringLiteral("No changes");
        break;
    case ChangesRow::Kind::commit:
        if (line.index >= 0 && line.index < facts.commits.size())
            row.commit = facts.commits.at(line.index);
        break;
    // The remaining kinds need nothing beyond their kind and checkout path; their words are fixed
    // in paint().
    default:
        break;
    }
    return row;
}

QList<ChangesRow> ChangesOutlineModel::rows() const
{
    QList<ChangesRow> result;
    result.reserve(m_lines.size());
    // row() gives a value for each index in range, so the result is dereferenced without a test.
    for (int i = 0; i < m_lines.size(); ++i)
        result.append(*row(i));
    return result;
}

// Serves text and tooltips only. The delegate doesn't draw from these roles; it asks the model for
// the whole row instead, so a new field for drawing belongs in ChangesRow and not in a new role.
QVariant ChangesOutlineModel::data(const QModelIndex& index, int role) const
{
    const std::optional<ChangesRow> row = this->row(index.row());
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (row->kind) {
        case ChangesRow::Kind::checkout:
            return row->checkout.displayName();
        case ChangesRow::Kind::change:
            // Paths and commit subjects come from the repository, and in this file they pass
            // through OutsideText::line wherever they are displayed.
            return OutsideText::line(row->change.path);
        case ChangesRow::Kind::commit:
            return OutsideText::line(row->commit.subject);
        default:
            return row->text;
        }
    case Qt::ToolTipRole:
        switch (row->kind) {
        case ChangesRow::Kind::change:
            return OutsideText::line(row->change.path);
        case ChangesRow::Kind::commit:
            return row->commit.hash + QStringLiteral(" — ") + OutsideText::line(row->commit.subject);
        case ChangesRow::Kind::checkout:
            // A count of 1 gives "1 uncommitted file", 3 gives "3 uncommitted files", and 0 gives
            // no tooltip.
            if (row->count > 0)
                return QStringLiteral("%1 uncommitted file%2").arg(row->count).arg(row->count == 1 ? "" : "s");
            return {};
        default:
            return {};
        }
    default:
        return {};
    }
}

// Fixed pixel heights, not derived from the font. A change to an offset in paint() may need a
// change here as well.
int ChangesRowDelegate::height(const ChangesRow& row)
{
    switch (row.kind) {
    case ChangesRow::Kind::notARepository:
        return 30;
    case ChangesRow::Kind::checkout:
        // The second line starts 5 + 19 pixels down and is 14 high, so it ends at 38 and fits in
        // 40. paint() tests the same condition before drawing that line; the two must stay alike.
        return (!row.subtitle.isEmpty() || row.lastDate) ? 40 : 26;
    case ChangesRow::Kind::errorBanner:
        return 30;
    case ChangesRow::Kind::loading:
    case ChangesRow::Kind::noChanges:
        return 22;
    case ChangesRow::Kind::sectionHeader:
        return 24;
    case ChangesRow::Kind::change:
        return 24;
    case ChangesRow::Kind::commitBox:
        // Room for CommitBox: 6 and 4 of margin, a 48 pixel editor and 6 of spacing leave 32 for
        // the button row.
        return 96;
    case ChangesRow::Kind::commitsHeader:
        return 26;
    case ChangesRow::Kind::commit:
        return 18;
    }
    return 22;
}

QSize ChangesRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Only the kind and whether a checkout has a second line decide a
    // height: no full row is made for it.
    const auto* model = static_cast<const ChangesOutlineModel*>(index.model());
    // The cast is unchecked and the row is used without a range test, so this delegate works only
    // on valid indexes taken straight from a ChangesOutlineModel, with no proxy model between.
    const ChangesLine& line = model->lines().at(index.row());
    if (line.kind == ChangesRow::Kind::checkout) {
        const std::optional<ChangesRow> row = model->row(index.row());
        return QSize(option.rect.width(), row ? height(*row) : 26);
    }
    // height() reads other fields for checkout rows only, so a default row with the kind filled in
    // is enough.
    ChangesRow row;
    row.kind = line.kind;
    return QSize(option.rect.width(), height(row));
}

// The rectangle and font must be those the row was painted with, because the chip and action areas
// are measured from text. Callers pass the view's visual rectangle and its font.
ChangesRowDelegate::Part ChangesRowDelegate::partAt(const ChangesRow& row, const QRect& rect, const QPoint& point,
                                                    const QFont& font)
{
    switch (row.kind) {
    case ChangesRow::Kind::checkout:
        return Part::row;
    case ChangesRow::Kind::change:
        // The small targets are tested first; the rest of the row selects the file.
        if (checkBoxRect(rect).contains(point))
            return Part::checkBox;
        if (chipRect(row, rect, font).contains(point))
            return Part::chip;
        return Part::row;
    case ChangesRow::Kind::sectionHeader:
        // Only the action word reacts; a click on the section's title does nothing.
        return actionRect(row, rect, font).contains(point) ? Part::action : Part::none;
    case ChangesRow::Kind::errorBanner:
        return dismissRect(rect).contains(point) ? Part::dismiss : Part::none;
    default:
        return Part::none;
    }
}

// Draws each row in full without calling the base class, so no selection or hover look of the
// style appears. The row is resolved afresh at each call, and the painter's state is saved and
// restored because the view uses one painter for many rows.
void ChangesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const ChangesOutlineModel*>(index.model());
    const std::optional<ChangesRow> found = model->row(index.row());
    if (!found)
        return;
    const ChangesRow& row = *found;
    const QRect rect = option.rect;
    const QPalette& palette = option.palette;
    const QColor primary = ChromeColours::primary(palette);
    const QColor secondary = ChromeColours::secondary(palette);
    const QColor tertiary = ChromeColours::tertiary(palette);
    const QColor accent = ChromeColours::systemAccent();
    const QColor green = QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    const QFont base = option.font;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Dims the whole row, icons included, while the checkout's git work runs; the final restore
    // ends it.
    if (row.busy)
        painter->setOpacity(0.5);

    // Draws one line of text cut to its box. It sets the painter's font and pen itself, so it also
    // works right after a shape drawn with no pen.
    const auto text = [&](const QRect& box, const QString& value, const QFont& font, const QColor& colour, int flags,
                          Qt::TextElideMode elide = Qt::ElideRight) {
        painter->setFont(font);
        painter->setPen(colour);
        const QString shown = QFontMetrics(font).elidedText(value, elide, box.width());
        painter->drawText(box, flags | Qt::TextSingleLine, shown);
    };

    switch (row.kind) {
    case ChangesRow::Kind::notARepository:
        text(rect.adjusted(12, 10, -8, 0), QStringLiteral("Not a git repository"), sized(base, 11), tertiary,
             Qt::AlignLeft | Qt::AlignTop);
        break;
    case ChangesRow::Kind::checkout: {
        const int top = rect.top() + 5;
        const QRectF chevron(rect.left() + 8, top + 3, 10, 10);
        // The origin moves to the chevron's centre, so a quarter turn makes the right-pointing
        // symbol point down without shifting it. The inner save keeps the turn away from the rest
        // of the header.
        painter->save();
        painter->translate(chevron.center());
        if (row.expanded)
            painter->rotate(90);
        SymbolImage::paint(*painter, QStringLiteral("chevron.right"), QRectF(-4.5, -4.5, 9, 9), secondary);
        painter->restore();
        int x = rect.left() + 8 + 10 + 6;
        SymbolImage::paint(*painter, QStringLiteral("arrow.triangle.branch"), QRectF(x, top + 2, 11, 11), secondary);
        x += 11 + 6;
        const QFont nameFont = sized(base, 13, QFont::DemiBold);
        QString pill;
        int pillWidth = 0;
        const QFont pillFont = sized(base, 10, QFont::DemiBold);
        if (row.count > 0) {
            pill = QString::number(row.count);
            pillWidth = QFontMetrics(pillFont).horizontalAdvance(pill) + 10;
        }
        // Reserves the pill's width before the name is cut. In a row spanning 0 to 299, x is 41
        // here; a pill 24 wide leaves 299 - 8 - 41 - 30 = 220 pixels for the name.
        const int nameSpace = rect.right() - 8 - x - (pillWidth ? pillWidth + 6 : 0);
        // Cut on the left, so the end of a long name stays readable.
        const QString name = QFontMetrics(nameFont).elidedText(row.checkout.displayName(), Qt::ElideLeft, nameSpace);
        const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(name);
        // text() elides once more against this box, so the box must not be narrower than the
        // measured name, or more of it would be cut.
        text(QRect(x, top, nameWidth + 1, 16), name, nameFont, primary, Qt::AlignLeft | Qt::AlignVCenter);
        if (!pill.isEmpty()) {
            // The pill follows the name directly instead of sitting at the row's end.
            const QRectF capsule(x + nameWidth + 6, top + 1, pillWidth, 14);
            painter->setPen(Qt::NoPen);
            painter->setBrush(ChromeColours::withAlpha(accent, 0.16));
            painter->drawRoundedRect(capsule, 7, 7);
            text(capsule.toRect(), pill, pillFont, accent, Qt::AlignCenter);
        }
        if (!row.subtitle.isEmpty() || row.lastDate) {
            int sx = x;
            const int sy = top + 19;
            const QFont small = sized(base, 10);
            const QFontMetrics metrics(small);
            if (!row.subtitle.isEmpty()) {
                if (row.merged) {
                    SymbolImage::paint(*painter, QStringLiteral("checkmark.circle.fill"), QRectF(sx, sy + 3, 9, 9), green);
                    sx += 9 + 4;
                }
                const int w = metrics.horizontalAdvance(row.subtitle);
                text(QRect(sx, sy, w + 1, 14), row.subtitle, small, row.merged ? green : secondary,
                     Qt::AlignLeft | Qt::AlignVCenter);
                sx += w + 4;
                // The dot separates a subtitle from a date, so it appears only when both are
                // there.
                if (row.lastDate) {
                    text(QRect(sx, sy, 8, 14), QStringLiteral("·"), small, tertiary, Qt::AlignLeft | Qt::AlignVCenter);
                    sx += metrics.horizontalAdvance(QStringLiteral("·")) + 4;
                }
            }
            if (row.lastDate)
                text(QRect(sx, sy, rect.right() - sx, 14), HomeAge::text(*row.lastDate), small, tertiary,
                     Qt::AlignLeft | Qt::AlignVCenter);
        }
        break;
    }
    case ChangesRow::Kind::errorBanner:
        painter->setFont(sized(base, 10));
        painter->setPen(ChromeColours::red());
        // The right inset of 26 ends the wrapped text 4 pixels before the dismiss area, which
        // starts 22 pixels in from the edge.
        painter->drawText(rect.adjusted(leading, 2, -trailing - 18, -2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                          row.text);
        SymbolImage::paint(*painter, QStringLiteral("xmark"), QRectF(dismissRect(rect)).adjusted(3, 7, -3, -7), secondary);
        break;
    case ChangesRow::Kind::loading:
        text(rect.adjusted(leading, 4, -trailing, -4), QStringLiteral("…"), sized(base, 11), tertiary,
             Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case ChangesRow::Kind::noChanges:
        text(rect.adjusted(leading, 4, -trailing, 0), row.text, sized(base, 11), tertiary, Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case ChangesRow::Kind::sectionHeader: {
        const QRect box = rect.adjusted(leading, 6, -trailing, 0);
        text(box, row.text, sized(base, 10, QFont::DemiBold), secondary, Qt::AlignLeft | Qt::AlignVCenter);
        text(actionRect(row, rect, base), row.action, sized(base, 10), accent, Qt::AlignRight | Qt::AlignVCenter);
        break;
    }
    case ChangesRow::Kind::change: {
        if (row.selected) {
            painter->fillRect(rect, ChromeColours::withAlpha(accent, 0.18));
        }
        const QRectF box = QRectF(checkBoxRect(rect)).adjusted(2, 2, -2, -2);
        // The tick follows the entry's own staged flag, the same flag a click on the box uses to
        // choose between staging and unstaging.
        if (row.change.staged)
            SymbolImage::paint(*painter, QStringLiteral("checkmark.square.fill"), box, accent);
        else
            SymbolImage::paint(*painter, QStringLiteral("square"), box, secondary);
        int x = rect.left() + leading + 14 + 6;
        const bool conflicted = row.change.kind == ChangeKind::conflicted;
        SymbolImage::paint(*painter, kindSymbol(row.change.kind), QRectF(x, rect.center().y() - 4.5, 9, 9),
                           conflicted ? ChromeColours::orange() : tertiary);
        x += 9 + 6;
        const QRect chip = chipRect(row, rect, base);
        // From here the layout runs from right to left: the chip, then the conflict word, and the
        // path gets what is left.
        int right = chip.isValid() ? chip.left() - 6 : rect.right() - trailing;
        if (conflicted) {
            // A conflict says so in words too: its file may hold markers.
            const QFont wordFont = sized(base, 9, QFont::DemiBold);
            const QString word = conflictWord();
            const int width = QFontMetrics(wordFont).horizontalAdvance(word) + 2;
            text(QRect(right - width, rect.top(), width, rect.height()), word, wordFont, ChromeColours::orange(),
                 Qt::AlignRight | Qt::AlignVCenter);
            // In a row spanning 0 to 299 without a chip, right starts at 291. A word 44 wide moves
            // it to 241, and the path, starting at 59, gets 182 pixels.
            right -= width + 6;
        }
        // Cut in the middle, which keeps both the first folder and the file name in sight.
        text(QRect(x, rect.top(), right - x, rect.height()), OutsideText::line(row.change.path), sized(base, 13), primary,
             Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        if (chip.isValid()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ChromeColours::withAlpha(secondary, 0.15));
            painter->drawRoundedRect(QRectF(chip), chip.height() / 2.0, chip.height() / 2.0);
            text(chip.adjusted(4, 0, -4, 0), row.attribution->title, sized(base, 9), secondary, Qt::AlignLeft | Qt::AlignVCenter);
        }
        break;
    }
    case ChangesRow::Kind::commitBox:
        // Nothing is painted, as ChangesPage lays a CommitBox over this row.
        break;
    case ChangesRow::Kind::commitsHeader:
        text(rect.adjusted(leading, 8, -trailing, 0), QStringLiteral("Recent commits"), sized(base, 10, QFont::DemiBold),
             secondary, Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case ChangesRow::Kind::commit: {
        const QFont ageFont = sized(base, 9);
        const QString age = HomeAge::text(row.commit.date);
        // The age is measured first and kept whole; the subject is cut to what remains, less a gap
        // of 6.
        const int ageWidth = QFontMetrics(ageFont).horizontalAdvance(age);
        const QRect box = rect.adjusted(leading, 2, -trailing, -2);
        text(QRect(box.right() - ageWidth, box.top(), ageWidth + 1, box.height()), age, ageFont, tertiary,
             Qt::AlignRight | Qt::AlignVCenter);
        text(QRect(box.left(), box.top(), box.width() - ageWidth - 6, box.height()), OutsideText::line(row.commit.subject), sized(base, 11),
             secondary, Qt::AlignLeft | Qt::AlignVCenter);
        break;
    }
    }
    painter->restore();
}

} // namespace orlo
