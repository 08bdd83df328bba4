#pragma once

#include "OrloCore/Layout/PanelViewState.h"

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

namespace orlo {

// The capsule toggle in an agent panel's header: shows the mode a click leads
// to ("text.bubble" in terminal mode, "terminal" in chat mode), faint and
// neutral in terminal mode and in the space's accent in chat mode. Every
// change of mode, clicked or set, animates over 0.12 s.
class ModeSwitcher : public QAbstractButton {
    Q_OBJECT

public:
    // chordText: the toggle shortcut as the user's layout holds it.
    ModeSwitcher(PanelMode mode, QColor accent, QString chordText, QWidget* parent = nullptr);

    PanelMode mode() const { return m_mode; }
    void setMode(PanelMode mode);
    void setAccent(const QColor& accent);
    QString tooltipText() const;
    QSize sizeHint() const override { return {18, 18}; }

    struct Look {
        QString symbol;
        QColor symbolColour;
        QColor fill;
        QColor border;
    };
    Look look(PanelMode mode) const;

signals:
    // The user clicked: the mode is now `mode`.
    void modeChanged(PanelMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PanelMode m_mode;
    QColor m_accent;
    QString m_chordText;
    QVariantAnimation m_transition; // 0: the previous mode's look, 1: the current one's
    PanelMode m_previous;
};

} // namespace orlo
