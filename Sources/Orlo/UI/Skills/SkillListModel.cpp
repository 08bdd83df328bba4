/*
 * Keeps the finished rows of the skill list and paints them. setRows() swaps in a complete list,
 * and the delegate fetches the stored Row from the model itself rather than through data roles, so
 * painting looks nothing up. A row is laid out from both ends: the marks run from the left, the
 * source label is measured back from the right, and the name is elided into what remains.
 */
#include "Orlo/UI/Skills/SkillListModel.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/SymbolImage.h"
#include "Orlo/UI/Skills/SkillColours.h"

#include <QApplication>
#include <QPainter>

namespace orlo {

void SkillListModel::setRows(QList<Row> rows)
{
    // An equal list is dropped, because a model reset makes the attached view lose its current row
    // and selection.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int SkillListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, which stands for a row, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SkillListModel::data(const QModelIndex& index, int role) const
{
    const Row* found = row(index.row());
    if (!found)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case nameRole: return found->skill.name;
    case pathRole: return found->skill.path;
    case Qt::ToolTipRole: return found->skill.description;
    default: return {};
    }
}

void SkillRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast works only when the view sits directly on a SkillListModel; with a proxy model in
    // between it gives null and the row stays blank.
    const auto* model = qobject_cast<const SkillListModel*>(index.model());
    const SkillListModel::Row* row = model ? model->row(index.row()) : nullptr;
    if (!row)
        return;
    painter->save();
    const QPalette& palette = option.palette;
    const QRectF box = QRectF(option.rect).adjusted(6, 1, -6, -1);
    if (option.state & QStyle::State_Selected) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ChromeColours::withAlpha(palette.color(QPalette::Highlight), 0.22));
        painter->drawRoundedRect(box, 6, 6);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(ChromeColours::withAlpha(ChromeColours::primary(palette), 0.05));
        painter->drawRoundedRect(box, 6, 6);
    }
    qreal x = box.left() + 8;
    const qreal middle = box.center().y();
    for (const SkillAgentIndicator& mark : row->marks) {
        // An unlit mark is drawn faint but still takes its 12 pixels. With a row starting at 0 and
        // two marks, they sit at 14 and 26 and the name starts at 44.
        const QColor colour = ChromeColours::withAlpha(SkillColours::agent(mark.agent, palette), mark.isLit ? 1.0 : 0.18);
        SymbolImage::paint(*painter, mark.agent.symbolName, QRectF(x, middle - 5, 10, 10), colour);
        x += 12;
    }
    if (!row->marks.isEmpty())
        x += 6;

    QFont labelFont = option.font;
    labelFont.setPointSizeF(9);
    const QFontMetricsF labelMetrics(labelFont);
    // The label is measured before the name, since the name gets only the width left of it.
    const QString label = labelMetrics.elidedText(row->sourceLabel, Qt::ElideMiddle, box.width() * 0.4);
    const qreal labelWidth = labelMetrics.horizontalAdvance(label);
    const qreal labelLeft = box.right() - 8 - labelWidth;

    QFont nameFont = option.font;
    nameFont.setPointSizeF(12);
    nameFont.setWeight(QFont::Medium);
    const QFontMetricsF nameMetrics(nameFont);
    // A name cut to full width ends 19 pixels before the label; the sign then covers 8 to 17 of
    // these, leaving 2 free.
    const qreal warningRoom = row->skill.warnings.isEmpty() ? 0 : 15;
    const QString name = nameMetrics.elidedText(row->skill.name, Qt::ElideRight, std::max(0.0, labelLeft - 4 - warningRoom - x));
    painter->setFont(nameFont);
    painter->setPen(ChromeColours::primary(palette));
    painter->drawText(QRectF(x, box.top(), nameMetrics.horizontalAdvance(name) + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
    x += nameMetrics.horizontalAdvance(name) + 8;
    if (!row->skill.warnings.isEmpty())
        SymbolImage::paint(*painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(x, middle - 4.5, 9, 9), ChromeColours::orange());

    painter->setFont(labelFont);
    painter->setPen(ChromeColours::secondary(palette));
    painter->drawText(QRectF(labelLeft, box.top(), labelWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    painter->restore();
}

QSize SkillRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index)
    return {option.rect.width(), rowHeight};
}

} // namespace orlo
