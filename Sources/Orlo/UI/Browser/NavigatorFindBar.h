#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QLineEdit;

namespace orlo {

class NavigatorButton;
class NavigatorController;

// The floating bar that finds text in a browser panel's page: the field
// searches as the user types, Return goes to the next match and Shift+Return
// to the previous one, Escape or the close button hide it and give the
// keyboard back to the page.
class NavigatorFindBar : public QFrame {
    Q_OBJECT

public:
    explicit NavigatorFindBar(NavigatorController* controller, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    QLabel* notFound() const { return m_notFound; }
    NavigatorButton* previousButton() const { return m_previous; }
    NavigatorButton* nextButton() const { return m_next; }
    NavigatorButton* closeButton() const { return m_close; }
    // Follows the controller's text and not-found state.
    void sync();
    // Hides the bar and gives the keyboard back to the page.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<NavigatorController> m_controller;
    QLineEdit* m_field = nullptr;
    QLabel* m_notFound = nullptr;
    NavigatorButton* m_previous = nullptr;
    NavigatorButton* m_next = nullptr;
    NavigatorButton* m_close = nullptr;
};

} // namespace orlo
