#pragma once

#include "Orlo/UI/Home/HomeField.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orlo {

// The queue items earlier runs took off Next for one project: each with its
// headline and date, "Done" (retire it) and "Restore" (put it back on Next).
// The choice goes to the owner; the sheet stays open and is updated with the
// owner's new rows. Close or Escape closes it.
class HomeEarlierRunsSheet : public QDialog {
    Q_OBJECT

public:
    HomeEarlierRunsSheet(const QString& projectName, const QList<ParkedRow>& rows,
                         std::function<void(const ParkedRow&)> onRestore, std::function<void(const ParkedRow&)> onDone,
                         QWidget* parent = nullptr);

    void setRows(const QString& projectName, const QList<ParkedRow>& rows);
    const QList<ParkedRow>& rows() const { return m_rows; }
    QString titleText() const;
    // The button of a row ("Done" or "Restore"); null when the row is not shown.
    QPushButton* button(const QString& rowId, const QString& text) const;
    QLabel* emptyNote() const { return m_empty; }
    QScrollArea* list() const { return m_list; }
    QPushButton* closeButton() const { return m_close; }

    // A day, a short month name and a year in the order and form of the locale, no time.
    static QString dateText(const QDateTime& time, const QLocale& locale = QLocale());

private:
    void rebuild();

    QList<ParkedRow> m_rows;
    std::function<void(const ParkedRow&)> m_onRestore;
    std::function<void(const ParkedRow&)> m_onDone;
    QLabel* m_title = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_close = nullptr;
    QHash<QString, QWidget*> m_views;
};

} // namespace orlo
