#pragma once

#include "OrloCore/Notes/NoteCaptureFlow.h"

#include <QPointer>
#include <QToolButton>

namespace orlo {

class AppEnvironment;

// The capsule in a shell or agent panel's header that turns the terminal's
// selection into a project note: "Add as note" while the panel has a
// selection, "Organizing…" (press to cancel) while its capture runs, dimmed
// while another panel's capture runs, absent otherwise. Follows the
// environment's capture and selections.
class NoteCaptureButton : public QToolButton {
    Q_OBJECT

public:
    NoteCaptureButton(AppEnvironment* env, QString panelId, QString projectId, QWidget* parent = nullptr);

    NoteCaptureFlow::ButtonState state() const { return m_state; }

private:
    void refresh();
    void press();

    QPointer<AppEnvironment> m_env;
    QString m_panelId;
    QString m_projectId;
    NoteCaptureFlow::ButtonState m_state = NoteCaptureFlow::ButtonState::hidden;
};

} // namespace orlo
