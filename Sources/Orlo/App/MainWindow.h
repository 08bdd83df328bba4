#pragma once

#include <QMainWindow>

namespace orlo {

// The workspace window.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace orlo
