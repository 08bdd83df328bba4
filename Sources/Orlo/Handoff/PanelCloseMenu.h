#pragma once

#include "OrloCore/Shortcuts/ShortcutInventory.h"

#include <QList>
#include <QString>
#include <QToolButton>

#include <functional>

namespace orlo {

// The ways a panel can leave, as the header's close button lists them: hide
// it from the view while it keeps running, close it after its agent wrote its
// memory note, or close it at once. The menu performs nothing itself.
struct PanelCloseMenu {
    enum class Action { removeFromView, closeWithNote, closeWithoutNote };

    struct Row {
        Action action = Action::closeWithNote;
        QString title;
        QString detail;
        // The shortcut that does the same from anywhere, as the keyboard
        // layout names it; empty when there is none to show.
        QString chord;
        bool isDestructive = false;
        bool operator==(const Row&) const = default;
    };

    QList<Row> rows;

    PanelCloseMenu(bool canRemoveFromView, bool isAgent);
    bool operator==(const PanelCloseMenu&) const = default;

    // The chord of a shortcut's main binding when it is a character binding;
    // empty otherwise.
    static QString chord(const ShortcutID& id);
};

// The header's close control: a button whose popup lists the menu's rows;
// picking one closes the popup, then hands the row's action on. The menu is
// asked for when the popup opens (its chords are read from the keyboard
// layout, too slow to work out on every change of the panel).
class PanelCloseButton : public QToolButton {
    Q_OBJECT
public:
    PanelCloseButton(std::function<PanelCloseMenu()> menu, std::function<void(PanelCloseMenu::Action)> perform,
                     QWidget* parent = nullptr);

    // Opens the popup under the button.
    void showPopup();
    QWidget* popup() const { return m_popup; }

private:
    std::function<PanelCloseMenu()> m_menu;
    std::function<void(PanelCloseMenu::Action)> m_perform;
    QWidget* m_popup = nullptr;
};

} // namespace orlo
