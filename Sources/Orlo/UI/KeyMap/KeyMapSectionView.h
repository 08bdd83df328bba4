#pragma once

#include "Orlo/UI/KeyMap/KeyMapRowView.h"

namespace orlo {

// One group of the list: its title upper-cased with the number of rows, then
// the rows.
class KeyMapSectionView : public QWidget {
    Q_OBJECT

public:
    KeyMapSectionView(const KeyMapColumn& column, QWidget* parent = nullptr);

    const KeyMapColumn& column() const { return m_column; }
    const QList<KeyMapRowView*>& rows() const { return m_rows; }

private:
    KeyMapColumn m_column;
    QList<KeyMapRowView*> m_rows;
};

} // namespace orlo
