/*
 * Toggles between terminal and chat mode and blends the two looks while changing. A click goes
 * through the same setter as a change from outside, which remembers the old mode, renews the
 * tooltip and restarts the animation. Painting then mixes the looks of the previous and current
 * modes by the animation's progress.
 */
#include "Orlo/UI/Chrome/ModeSwitcher.h"

#include "Orlo/UI/Chrome/ChromeColours.h"
#include "Orlo/UI/Chrome/HoverTip.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QPainter>

namespace orlo {

ModeSwitcher::ModeSwitcher(PanelMode mode, QColor accent, QString chordText, QWidget* parent)
    : QAbstractButton(parent)
    , m_mode(mode)
    , m_accent(std::move(accent))
    , m_chordText(std::move(chordText))
    , m_previous(mode)
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    m_transition.setDuration(120);
    m_transition.setEasingCurve(QEasingCurve::InOutQuad);
    m_transition.setStartValue(0.0);
    m_transition.setEndValue(1.0);
    connect(&m_transition, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The mode is set before the signal, so a receiver that reads it sees the new one. The
        // setter emits nothing, so an owner can set the mode from the receiver without a loop.
        setMode(m_mode == PanelMode::terminal ? PanelMode::chat : PanelMode::terminal);
        emit modeChanged(m_mode);
    });
    nativeHelp(this, tooltipText());
}

void ModeSwitcher::setMode(PanelMode mode)
{
    if (mode == m_mode)
        return;
    // Must be saved before the mode is overwritten; the blend starts from it. A change during a
    // running animation starts again at 0, from the full look of the mode just left.
    m_previous = m_mode;
    m_mode = mode;
    nativeHelp(this, tooltipText());
    m_transition.stop();
    m_transition.start();
    update();
}

void ModeSwitcher::setAccent(const QColor& accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

QString ModeSwitcher::tooltipText() const
{
    // Without a shortcut the dash goes too: "Read the transcript" rather than "Read the transcript
    // — ".
    const QString chord = m_chordText.isEmpty() ? QString() : QStringLiteral(" — ") + m_chordText;
    return (m_mode == PanelMode::terminal ? QStringLiteral("Read the transcript") : QStringLiteral("Back to the terminal"))
           + chord;
}

// Takes the mode as an argument so painting can ask for both ends of the blend. Colours come from
// the current palette at each call.
ModeSwitcher::Look ModeSwitcher::look(PanelMode mode) const
{
    const QColor primary = ChromeColours::primary(palette());
    if (mode == PanelMode::terminal)
        return {QStringLiteral("text.bubble"), ChromeColours::secondary(palette()), ChromeColours::withAlpha(primary, 0.05),
                ChromeColours::withAlpha(primary, 0.1)};
    return {QStringLiteral("terminal"), primary, ChromeColours::withAlpha(m_accent, 0.2),
            ChromeColours::withAlpha(m_accent, 0.35)};
}

void ModeSwitcher::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stopped animation counts as finished, so the current mode's look is shown in full, also
    // before the first change.
    const double t = m_transition.state() == QAbstractAnimation::Running ? m_transition.currentValue().toDouble() : 1.0;
    const Look from = look(m_previous);
    const Look to = look(m_mode);
    // Inset by half the 1-wide pen, so the border is not clipped at the widget's edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(capsule.width(), capsule.height()) / 2;
    painter.setPen(QPen(ChromeColours::mix(from.border, to.border, t), 1));
    painter.setBrush(ChromeColours::mix(from.fill, to.fill, t));
    painter.drawRoundedRect(capsule, radius, radius);
    // The symbol crossfades from the previous mode's to the current one's.
    const QRectF glyph(QRectF(rect()).center() - QPointF(5.5, 5.5), QSizeF(11, 11));
    if (t < 1) {
        // Affects only the symbols, as the capsule is already drawn: at t = 0.25 the old one has
        // opacity 0.75 and the new one 0.25.
        painter.setOpacity(1 - t);
        SymbolImage::paint(painter, from.symbol, glyph, from.symbolColour);
    }
    painter.setOpacity(t);
    SymbolImage::paint(painter, to.symbol, glyph, to.symbolColour);
}

} // namespace orlo
