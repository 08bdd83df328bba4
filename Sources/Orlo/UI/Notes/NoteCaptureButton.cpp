/*
 * Shows a header button whose look and action follow one state computed by the environment's note
 * capture flow. Changes in the capture or in the selected panels call refresh, which is the one
 * place that assigns the state and then updates text, enabling and fade. A press only asks the
 * environment to begin or cancel; the look changes when the environment signals back.
 */
#include "Orlo/UI/Notes/NoteCaptureButton.h"

#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/UI/Chrome/BusySpinner.h"
#include "Orlo/UI/Chrome/SymbolImage.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>

namespace orlo {

namespace {
constexpr int easeMs = 150;
}

NoteCaptureButton::NoteCaptureButton(AppEnvironment* env, QString panelId, QString projectId, QWidget* parent)
    : QToolButton(parent), m_env(env), m_panelId(std::move(panelId)), m_projectId(std::move(projectId))
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { background: palette(highlight); border: none; border-radius: 9px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 3, 9, 3);
    row->setSpacing(4);
    m_symbol = new QLabel(this);
    m_symbol->setPixmap(SymbolImage::icon(QStringLiteral("text.badge.plus"), Qt::white, 12).pixmap(12, 12));
    row->addWidget(m_symbol);
    m_spinner = new BusySpinner(11, this);
    m_spinner->setColour(Qt::white);
    m_spinner->hide();
    row->addWidget(m_spinner);
    m_text = new QLabel(this);
    QFont caption = font();
    caption.setPixelSize(11);
    caption.setWeight(QFont::DemiBold);
    m_text->setFont(caption);
    m_text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    row->addWidget(m_text);
    // Clicks and hover on the symbol, spinner or text have to reach the button underneath.
    for (QWidget* child : {static_cast<QWidget*>(m_symbol), static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_text)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0);
    setGraphicsEffect(opacity);
    m_fade = new QPropertyAnimation(opacity, "opacity", this);
    m_fade->setDuration(easeMs);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // Hiding waits for the end of the fade-out. The state is checked again because the same
    // animation also ends fade-ins.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        if (m_state == NoteCaptureFlow::ButtonState::hidden)
            hide();
    });
    connect(this, &QToolButton::clicked, this, &NoteCaptureButton::press);
    connect(env, &AppEnvironment::noteCaptureChanged, this, &NoteCaptureButton::refresh);
    connect(env, &AppEnvironment::selectedTextPanelIdsChanged, this, &NoteCaptureButton::refresh);
    // An explicit hide keeps the button from appearing together with its parent; refresh shows it
    // if the state calls for it.
    setVisible(false);
    refresh();
}

QString NoteCaptureButton::label() const
{
    return m_text->text();
}

qreal NoteCaptureButton::targetOpacity() const
{
    using State = NoteCaptureFlow::ButtonState;
    return m_state == State::hidden ? 0.0 : m_state == State::busyElsewhere ? 0.5 : 1.0;
}

// The button's own text and icon are not set, so its size has to come from the layout holding the
// child widgets.
QSize NoteCaptureButton::sizeHint() const
{
    return layout() ? layout()->sizeHint() : QToolButton::sizeHint();
}

void NoteCaptureButton::refresh()
{
    if (!m_env)
        return;
    using State = NoteCaptureFlow::ButtonState;
    const State before = m_state;
    m_state = m_env->noteCapture().button(m_panelId, m_env->selectedTextPanelIds().contains(m_panelId));
    const bool organizing = m_state == State::organizing;
    // On the way to hidden, the old text and tooltip stay, so the label does not change while it
    // fades out.
    if (m_state != State::hidden) {
        m_text->setText(organizing ? QStringLiteral("Organizing…") : QStringLiteral("Add as note"));
        m_symbol->setVisible(!organizing);
        m_spinner->setVisible(organizing);
        setToolTip(organizing                          ? QStringLiteral("Organizing the note — click to cancel")
                   : m_state == State::busyElsewhere ? QStringLiteral("Another note is being organized")
                                                     : QStringLiteral("Add as note — keep this in the project's docs/notes"));
        updateGeometry();
    }
    setEnabled(m_state != State::busyElsewhere);
    if (m_state != State::hidden)
        show();
    // Nothing is left to animate if the state is the same and no fade is running. This also covers
    // the first call when the state stays hidden.
    if (before == m_state && m_fade->state() != QAbstractAnimation::Running)
        return;
    // The cast depends on the effect installed by the constructor; giving the button another
    // graphics effect would break it.
    auto* opacity = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    m_fade->stop();
    // Starting from the current opacity avoids a jump: a fade-out interrupted at 0.4 climbs from
    // 0.4 to 1, not from 0.
    m_fade->setStartValue(opacity->opacity());
    m_fade->setEndValue(targetOpacity());
    m_fade->start();
}

void NoteCaptureButton::press()
{
    if (!m_env)
        return;
    if (m_state == NoteCaptureFlow::ButtonState::organizing)
        m_env->cancelNoteCapture(m_panelId);
    else
        m_env->beginNoteCapture(m_panelId, m_projectId);
}

} // namespace orlo
