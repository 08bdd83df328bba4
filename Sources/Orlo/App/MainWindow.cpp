/*
 * Sets up the window's title, size and File menu, whose quit action is passed to onQuitRequested.
 */
#include "MainWindow.h"

#include <QMenuBar>

namespace orlo {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Orlo"));
    resize(1280, 800);
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* quit = file->addAction(QStringLiteral("Quit Orlo"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [this] {
        // Calling an empty std::function would throw, so an unset handler is skipped.
        if (onQuitRequested)
            onQuitRequested();
    });
}

} // namespace orlo
