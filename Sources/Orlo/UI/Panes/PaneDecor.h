#pragma once

#include <QWidget>

namespace orlo {

class PaneGridView;

// Draws the cards' borders, the focus ring and the drop highlight over the
// panes; takes no input. It covers only what it draws (its mask), so output
// inside a card neither repaints it nor keeps a terminal from scrolling its
// lines as pixels.
class PaneDecor : public QWidget {
public:
    explicit PaneDecor(PaneGridView* view);
    // After the cards or the drop highlight changed: the mask follows them
    // and the decor is painted again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaneGridView* m_view;
};

} // namespace orlo
