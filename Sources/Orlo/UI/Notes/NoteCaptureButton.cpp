#include "Orlo/UI/Notes/NoteCaptureButton.h"

#include "Orlo/Environment/AppEnvironment.h"

#include <QGraphicsOpacityEffect>

namespace orlo {

NoteCaptureButton::NoteCaptureButton(AppEnvironment* env, QString panelId, QString projectId, QWidget* parent)
    : QToolButton(parent), m_env(env), m_panelId(std::move(panelId)), m_projectId(std::move(projectId))
{
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QToolButton { color: white; background: palette(highlight); border-radius: 9px;"
                                 " padding: 3px 9px; font-weight: 600; }"));
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    connect(this, &QToolButton::clicked, this, &NoteCaptureButton::press);
    connect(env, &AppEnvironment::noteCaptureChanged, this, &NoteCaptureButton::refresh);
    connect(env, &AppEnvironment::selectedTextPanelIdsChanged, this, &NoteCaptureButton::refresh);
    refresh();
}

void NoteCaptureButton::refresh()
{
    if (!m_env)
        return;
    using State = NoteCaptureFlow::ButtonState;
    m_state = m_env->noteCapture().button(m_panelId, m_env->selectedTextPanelIds().contains(m_panelId));
    setVisible(m_state != State::hidden);
    const bool organizing = m_state == State::organizing;
    setText(organizing ? QStringLiteral("Organizing…") : QStringLiteral("Add as note"));
    setToolTip(organizing                         ? QStringLiteral("Organizing the note — click to cancel")
               : m_state == State::busyElsewhere ? QStringLiteral("Another note is being organized")
                                                 : QStringLiteral("Add as note — keep this in the project's docs/notes"));
    setEnabled(m_state != State::busyElsewhere);
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(m_state == State::busyElsewhere ? 0.5 : 1.0);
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
