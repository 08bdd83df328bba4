#pragma once

#include "Orlo/Break/BreakShortcut.h"
#include "Orlo/Sky/SkyViewShortcut.h"

#include <QObject>

#include <memory>

namespace orlo {

class AppEnvironment;
class KeyboardLayoutSource;
class KeyboardLayoutWatcher;
class WorkspaceMenus;
class WorkspaceWindows;

// The keyboard across the application: the sky view's and the break's key
// monitors acting on the windows, and the layout the chords are read on,
// followed while Orlo runs: a layout switch reaches the menus' chords and
// texts, the dictation, sky view and break monitors and every chord text
// shown. Main thread; made after the windows and menus, gone before them.
class KeyboardWiring : public QObject {
    Q_OBJECT

public:
    KeyboardWiring(AppEnvironment& env, WorkspaceWindows& windows, WorkspaceMenus& menus, QObject* parent = nullptr);
    ~KeyboardWiring() override;

    KeyboardLayoutWatcher& watcher() const { return *m_watcher; }
    SkyViewShortcut& sky() const { return *m_sky; }
    BreakShortcut& breakShortcut() const { return *m_break; }

    // What the monitors ask of the windows and do to them.
    static SkyViewShortcut::Hooks skyHooks(WorkspaceWindows& windows);
    static BreakShortcut::Hooks breakHooks(WorkspaceWindows& windows);

private:
    void layoutChanged(const std::shared_ptr<const KeyboardLayoutSource>& layout);
    // Keeps the chords of the layout from the engine's pages.
    void reserveChords(const std::shared_ptr<const KeyboardLayoutSource>& layout);

    AppEnvironment& m_env;
    WorkspaceMenus& m_menus;
    std::unique_ptr<KeyboardLayoutWatcher> m_watcher;
    std::unique_ptr<SkyViewShortcut> m_sky;
    std::unique_ptr<BreakShortcut> m_break;
};

} // namespace orlo
