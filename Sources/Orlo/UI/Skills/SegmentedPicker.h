#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

namespace orlo {

// A row of segments of which one is chosen: a click chooses it and reports
// its index.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(const QStringList& titles, QWidget* parent = nullptr);

    int current() const;
    void setCurrent(int index);
    void setTitles(const QStringList& titles);
    QStringList titles() const { return m_titles; }

signals:
    void chosen(int index);

private:
    QStringList m_titles;
    QButtonGroup* m_group = nullptr;
};

} // namespace orlo
