#pragma once

#include "OrloCore/Attention/InboxRow.h"

#include <QAbstractButton>
#include <QHash>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace orlo {

// One row of the "NEEDS YOU" list: the kind's symbol, "<project> · <branch>",
// and under it the kind's label, how long ago the attention began and the
// detail. The whole row is the click target.
class AttentionInboxRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit AttentionInboxRow(const InboxRow& row, QWidget* parent = nullptr);

    void setRow(const InboxRow& row);
    const InboxRow& row() const { return m_row; }
    // The texts as drawn (for tests and accessibility).
    QString titleText() const;
    QString metaText(const QDateTime& now = QDateTime::currentDateTime()) const;
    static QString symbolName(InboxRow::Kind kind);
    static QString label(InboxRow::Kind kind);
    static QColor symbolColour(InboxRow::Kind kind);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InboxRow m_row;
};

// The "NEEDS YOU" list at the top of the sidebar: a header counting the rows,
// then one row per attention row; nothing at all without rows. Rows are kept
// by their id across updates. The ages are written again every 30 seconds
// while the list shows.
class AttentionInboxSection : public QWidget {
    Q_OBJECT

public:
    explicit AttentionInboxSection(QWidget* parent = nullptr);

    void setRows(const QList<InboxRow>& rows, std::function<void(const InboxRow&)> onSelect);
    const QList<InboxRow>& rows() const { return m_rows; }
    QList<AttentionInboxRow*> rowViews() const;
    QString headerText() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tintHeader();

    QList<InboxRow> m_rows;
    std::function<void(const InboxRow&)> m_onSelect;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_column = nullptr;
    QHash<QString, AttentionInboxRow*> m_views;
    QTimer m_ages;
};

} // namespace orlo
