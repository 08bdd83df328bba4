#pragma once

#include "Orlo/UI/Menus/MenuChord.h"
#include "Orlo/UI/Menus/MenuCommands.h"
#include "OrloCore/Shortcuts/ChordMap.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QKeyEvent;
class QMenu;
class QMenuBar;
#include <QMessageBox>

namespace orlo {

class WorkspaceWindow;

// The menu bar of every workspace window (exported to the desktop's global
// menu where there is one) and the chords of its items. Each item shows the
// chord the shortcut inventory gives it on the user's layout, and pressing
// that chord anywhere in a workspace window runs the item on that window, the
// terminal included: the chords are matched by key position, as the key map
// shows them. Main thread; one for the application.
class WorkspaceMenus : public QObject {
    Q_OBJECT

public:
    WorkspaceMenus(MenuServices services, std::shared_ptr<const KeyboardLayoutSource> layout, QObject* parent = nullptr);
    ~WorkspaceMenus() override;

    MenuCommands& commands() { return m_commands; }
    const ChordMap& chordMap() const { return *m_map; }
    // The chord an item carries; none for an item without one.
    std::optional<MenuChord> chord(const MenuCommand& command) const;

    // Fills the window's menu bar; its items act on the window.
    QMenuBar* install(WorkspaceWindow* window);
    // The user switched layouts: chords are matched, and shown, on the new one.
    void setLayout(std::shared_ptr<const KeyboardLayoutSource> layout);
    // Runs chords pressed in any workspace window from now on.
    void watchKeys();
    // The item a key press is the chord of; none for any other press.
    const MenuCommand* commandFor(const QKeyEvent& event) const;
    // Runs that item on the window when it is enabled; false when the press
    // is no item's chord.
    bool handleKey(const QKeyEvent& event, WorkspaceWindow* window);

    // The alert of a failed development build, while one is shown.
    QMessageBox* buildFailureAlert() const { return m_buildFailureAlert; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* fill(QMenu* menu, MenuCommand::Menu which, WorkspaceWindow* window);
    void addDevWorktrees(QMenu* menu);
    void presentBuildFailure();
    QString itemText(const MenuCommand& command) const;

    MenuCommands m_commands;
    std::shared_ptr<const KeyboardLayoutSource> m_layout;
    std::shared_ptr<const ChordMap> m_map;
    QList<QPointer<QMenu>> m_devMenus;
    QList<QPointer<QMenu>> m_menus;
    QPointer<QMessageBox> m_buildFailureAlert;
    bool m_watching = false;
};

} // namespace orlo
