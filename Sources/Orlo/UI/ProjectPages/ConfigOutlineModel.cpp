/*
 * Turns a project's config sections into one flat list of rows and paints them by hand. set builds
 * the rows from the section nodes and the set of expanded folders, and marks each row's depth and
 * state as it goes. The delegate fetches a Row from the model through row() and reads its kind,
 * depth and state there, while data serves only the display text and the tooltip. A new expansion
 * or selection reaches the screen through another call of set.
 */
#include "Orlo/UI/ProjectPages/ConfigOutlineModel.h"

#include "OrloCore/Foundation/OutsideText.h"
#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Review/ReviewChrome.h"
#include "OrloCore/Config/ProjectConfigOutline.h"

#include <QPainter>

namespace orlo {

void ConfigOutlineModel::set(const ProjectConfig& config, const QSet<QString>& expanded,
                             const std::optional<QString>& selection)
{
    QList<Row> rows;
    for (const ConfigSection& section : config.sections) {
        Row title;
        title.isSection = true;
        title.title = section.title;
        rows.append(title);
        for (const ProjectConfigOutline::Row& each : ProjectConfigOutline::rows(section.nodes, expanded)) {
            Row row;
            row.node = each.node;
            // The visible children come as rows of their own, so the copy kept here drops its
            // subtree.
            row.node.children.clear();
            row.depth = each.depth;
            row.expanded = each.node.isDirectory && expanded.contains(each.node.path);
            row.selected = selection && *selection == each.node.path;
            rows.append(row);
        }
    }
    beginResetModel();
    // The rows are swapped inside the reset, so the view forgets its old indexes. A pointer got
    // from row() earlier must not be used after this.
    m_rows = std::move(rows);
    endResetModel();
}

QVariant ConfigOutlineModel::data(const QModelIndex& index, int role) const
{
    const Row* row = this->row(index.row());
    if (!row)
        return {};
    if (role == Qt::DisplayRole)
        return row->isSection ? row->title : OutsideText::line(row->node.name);
    if (role == Qt::ToolTipRole && !row->isSection)
        return OutsideText::line(row->node.path);
    return {};
}

QSize ConfigOutlineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast needs the view to hold this model directly: behind a proxy model, index.model()
    // would be another type.
    const auto* model = static_cast<const ConfigOutlineModel*>(index.model());
    const ConfigOutlineModel::Row* row = model->row(index.row());
    const bool first = index.row() == 0;
    // A later title is 10 taller than a node. paint sets its text at the bottom, so the extra
    // height becomes the gap above the section.
    return QSize(option.rect.width(), row && row->isSection ? (first ? 22 : 32) : 22);
}

void ConfigOutlineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const ConfigOutlineModel*>(index.model());
    const ConfigOutlineModel::Row* row = model->row(index.row());
    if (!row)
        return;
    const QRect rect = option.rect;
    const QColor primary = ChromeColours::primary(option.palette);
    const QColor secondary = ChromeColours::secondary(option.palette);
    const QColor tertiary = ChromeColours::tertiary(option.palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row->isSection) {
        painter->setFont(ReviewChrome::font(option.font, 11, QFont::DemiBold));
        painter->setPen(secondary);
        painter->drawText(rect.adjusted(8, 0, -8, -3), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, row->title);
        painter->restore();
        return;
    }
    if (row->selected)
        painter->fillRect(rect, ChromeColours::withAlpha(ChromeColours::systemAccent(), 0.18));
    // At depth 2, in a rect starting at 0, the icon begins at 2 * 12 + 8 = 32 and the name 13
    // further, at 45.
    const int x = rect.left() + row->depth * 12 + 8;
    const QRectF box(x, rect.center().y() - 4.5, 9, 9);
    if (row->node.isDirectory) {
        painter->save();
        // With the origin at the box's centre the chevron turns in place, pointing down when
        // expanded. The inner restore undoes this before the name is drawn.
        painter->translate(box.center());
        if (row->expanded)
            painter->rotate(90);
        SymbolImage::paint(*painter, QStringLiteral("chevron.right"), QRectF(-4, -4, 8, 8), tertiary);
        painter->restore();
    } else {
        SymbolImage::paint(*painter, ProjectConfigOutline::icon(row->node.name), box, tertiary);
    }
    const QFont font = ReviewChrome::font(option.font, 12, row->node.isDirectory ? QFont::Medium : QFont::Normal);
    painter->setFont(font);
    painter->setPen(row->node.isDirectory ? secondary : primary);
    const QRect text(x + 13, rect.top(), rect.right() - 8 - (x + 13), rect.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(OutsideText::line(row->node.name), Qt::ElideMiddle, text.width()));
    painter->restore();
}

} // namespace orlo
