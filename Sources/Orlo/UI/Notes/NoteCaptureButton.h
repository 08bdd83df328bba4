#pragma once

#include "OrloCore/Notes/NoteCaptureFlow.h"

#include <QPointer>
#include <QToolButton>

class QLabel;
class QPropertyAnimation;

namespace orlo {

class AppEnvironment;
class BusySpinner;

// The capsule in a shell or agent panel's header that turns the terminal's
// selection into a project note: "Add as note" while the panel has a
// selection, "Organizing…" with a small busy indicator (press to cancel)
// while its capture runs, dimmed while another panel's capture runs, absent
// otherwise. Fades in and out and eases every change over 0.15 s. Follows
// the environment's capture and selections.
class NoteCaptureButton : public QToolButton {
    Q_OBJECT

public:
    NoteCaptureButton(AppEnvironment* env, QString panelId, QString projectId, QWidget* parent = nullptr);

    NoteCaptureFlow::ButtonState state() const { return m_state; }
    // The label's text ("Add as note", "Organizing…").
    QString label() const;
    // The opacity the button is heading to (0 while hidden).
    qreal targetOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void refresh();
    void press();

    QPointer<AppEnvironment> m_env;
    QString m_panelId;
    QString m_projectId;
    NoteCaptureFlow::ButtonState m_state = NoteCaptureFlow::ButtonState::hidden;
    QLabel* m_symbol = nullptr;
    BusySpinner* m_spinner = nullptr;
    QLabel* m_text = nullptr;
    QPropertyAnimation* m_fade = nullptr;
};

} // namespace orlo
