#include "MainWindow.h"

namespace orlo {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Orlo"));
    resize(1280, 800);
}

} // namespace orlo
