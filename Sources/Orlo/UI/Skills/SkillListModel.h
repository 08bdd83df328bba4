#pragma once

#include "OrloCore/Skills/Skill.h"
#include "Orlo/UI/Skills/SkillRowModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

namespace orlo {

// The rows of the skill list: each skill with its agent marks, worked out
// when the rows are set, so drawing reads nothing else.
class SkillListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { nameRole = Qt::UserRole + 1, pathRole };
    struct Row {
        Skill skill;
        QList<SkillAgentIndicator> marks;
        QString sourceLabel;
        bool operator==(const Row&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    const Row* row(int index) const { return index >= 0 && index < m_rows.size() ? &m_rows.at(index) : nullptr; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Row> m_rows;
};

// Draws a skill row: marks, name, a warning sign, the source at the end.
class SkillRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 26;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orlo
