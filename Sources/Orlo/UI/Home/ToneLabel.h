#pragma once

#include <QLabel>

#include <functional>

namespace orlo {

// A label whose text colour follows the theme: the colour is worked out from
// the palette it inherits each time that palette changes.
class ToneLabel : public QLabel {
    Q_OBJECT

public:
    using Tone = std::function<QColor(const QPalette&)>;

    ToneLabel(const QString& text, Tone tone, QWidget* parent = nullptr);
    void setTone(Tone tone);

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply();

    Tone m_tone;
    bool m_applying = false;
};

} // namespace orlo
