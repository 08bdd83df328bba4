/*
 * Colours a label through a function of its parent's palette, run at construction, by setTone and
 * on palette or parent changes.
 */
#include "Orlo/UI/Home/ToneLabel.h"

#include <QApplication>
#include <QEvent>

namespace orlo {

ToneLabel::ToneLabel(const QString& text, Tone tone, QWidget* parent)
    : QLabel(text, parent)
    , m_tone(std::move(tone))
{
    apply();
}

void ToneLabel::setTone(Tone tone)
{
    m_tone = std::move(tone);
    apply();
}

void ToneLabel::apply()
{
    // setPalette sends a palette change back into changeEvent; the flag keeps apply from running
    // inside itself.
    if (!m_tone || m_applying)
        return;
    m_applying = true;
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    QPalette own = palette();
    own.setColor(QPalette::WindowText, m_tone(inherited));
    setPalette(own);
    m_applying = false;
}

void ToneLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::ParentChange)
        apply();
}

} // namespace orlo
