#pragma once

#include "OrloCore/Config/ProjectConfig.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

namespace orlo {

// The project page's Files outline as one flat list: a title per section,
// then its visible nodes, indented by depth.
class ConfigOutlineModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        bool isSection = false;
        QString title; // a section's
        ConfigNode node; // a node's (without its children)
        int depth = 0;
        bool expanded = false;
        bool selected = false;
    };

    using QAbstractListModel::QAbstractListModel;

    void set(const ProjectConfig& config, const QSet<QString>& expanded, const std::optional<QString>& selection);
    const QList<Row>& rows() const { return m_rows; }
    const Row* row(int index) const { return index >= 0 && index < m_rows.size() ? &m_rows.at(index) : nullptr; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Row> m_rows;
};

class ConfigOutlineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace orlo
