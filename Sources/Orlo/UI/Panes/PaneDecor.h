#pragma once

#include <QWidget>

namespace orlo {

class PaneGridView;

// Draws the cards' borders, the focus ring and the drop highlight over the
// panes; takes no input.
class PaneDecor : public QWidget {
public:
    explicit PaneDecor(PaneGridView* view);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PaneGridView* m_view;
};

} // namespace orlo
