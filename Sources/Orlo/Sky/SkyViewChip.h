#pragma once

#include <QToolButton>

#include <functional>

namespace orlo {

// The toolbar's capsule that opens and closes the sky view: the layers
// symbol and the chord, with a tooltip naming what it does.
class SkyViewChip : public QToolButton {
    Q_OBJECT

public:
    explicit SkyViewChip(std::function<void()> action, QWidget* parent = nullptr);

    QString chordText() const { return m_chord; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_chord;
};

} // namespace orlo
