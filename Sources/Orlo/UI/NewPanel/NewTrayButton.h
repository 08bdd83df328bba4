#pragma once

#include <QAbstractButton>

namespace orlo {

// The compact text button of the sidebar's New section that opens the
// new-panel tray on its page: the title and, after it, the text of its
// shortcut, marked while the tray shows its page. It only shows the
// shortcut; binding the key is not its job.
class NewTrayButton : public QAbstractButton {
    Q_OBJECT

public:
    NewTrayButton(const QString& title, const QString& shortcut, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isHovering() const { return m_hovering; }
    const QString& shortcutText() const { return m_shortcut; }
    // The shortcut as drawn at the button's width: in words, with its
    // modifiers as symbols where the words do not fit, or none.
    QString shownShortcut() const;

    // The background's opacity for a state of the button.
    static qreal fillOpacity(bool pressed, bool selected, bool hovering);

    QSize sizeHint() const override;
    // The title alone: a narrow sidebar leaves the shortcut out.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_shortcut;
    bool m_selected = false;
    bool m_hovering = false;
    qreal m_hoverAmount = 0; // eased towards m_hovering
};

} // namespace orlo
