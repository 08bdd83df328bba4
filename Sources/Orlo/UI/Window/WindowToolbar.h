#pragma once

#include <QToolBar>

namespace orlo {

// The window's tool bar, drawn as the style draws a main window's top tool
// bar (a soft gradient of the window colour, a light line above, a double
// line below) but with rectangle fills: the style's one-pixel lines go
// through the painter pixel by pixel, and the raster engine hands every long
// run of pixels to its thread pool and waits, which made each repaint of a
// window (a theme switch repaints all of them) wait on other threads.
class WindowToolbar : public QToolBar {
    Q_OBJECT

public:
    explicit WindowToolbar(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orlo
