#pragma once

#include <QWidget>

class QPushButton;

namespace orlo {

// "Nothing in view", with the way back to the grid.
class NothingInView : public QWidget {
    Q_OBJECT

public:
    explicit NothingInView(QWidget* parent = nullptr);
    QPushButton* backToGrid() const { return m_back; }

private:
    QPushButton* m_back = nullptr;
};

} // namespace orlo
