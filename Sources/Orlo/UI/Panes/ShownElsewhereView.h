#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace orlo {

// What a pane says while its panel is shown in another window of the same
// project: a panel has one view, so it is in one window at a time. "Bring
// here" moves it into this pane.
class ShownElsewhereView : public QWidget {
    Q_OBJECT

public:
    ShownElsewhereView(const QString& panelTitle, std::function<void()> bringHere, QWidget* parent = nullptr);

    QPushButton* bringHereButton() const { return m_bring; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_bring;
};

} // namespace orlo
