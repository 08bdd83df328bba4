#pragma once

#include <QMainWindow>

#include <functional>

namespace orlo {

// The workspace window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // "Quit Orlo" from the window's menu.
    std::function<void()> onQuitRequested;
};

} // namespace orlo
