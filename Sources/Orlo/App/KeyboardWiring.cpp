/*
 * Ties the sky view and break key monitors to the windows and hands the current keyboard layout to
 * whatever reads chords. The constructor installs both monitors on the watcher's layout and
 * reserves that layout's chords; layoutChanged passes on each later one. The hooks hold a plain
 * pointer to the windows and look up their state at each call, so the windows must outlive the
 * monitors.
 */
#include "Orlo/App/KeyboardWiring.h"

#include "Orlo/Break/BreakShortcut.h"
#include "Orlo/Dictation/DictationShortcut.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "Orlo/Sky/SkyViewShortcut.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "Orlo/UI/Menus/WorkspaceMenus.h"
#include "Orlo/UI/Window/WindowRegistry.h"
#include "Orlo/UI/Window/WindowSceneModel.h"
#include "Orlo/UI/Window/WorkspaceWindows.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Keyboard/KeyboardLayoutWatcher.h"
#include "OrloShell/Keyboard/ReservedChords.h"
#include "Orlo/App/Browser/ChromiumRuntime.h"

#include <QApplication>

namespace orlo {

KeyboardWiring::KeyboardWiring(AppEnvironment& env, WorkspaceWindows& windows, WorkspaceMenus& menus, QObject* parent)
    : QObject(parent), m_env(env), m_menus(menus)
{
    // The layout read at start is the one every chord text already shows.
    m_watcher = std::make_unique<KeyboardLayoutWatcher>(ChordText::layout());
    connect(m_watcher.get(), &KeyboardLayoutWatcher::layoutChanged, this, &KeyboardWiring::layoutChanged);
    m_sky = SkyViewShortcut::install(skyHooks(windows), m_watcher->current());
    m_break = BreakShortcut::install(breakHooks(windows), m_watcher->current());
    // layoutChanged runs only on the watcher's signal, so the first layout's chords are reserved
    // here.
    reserveChords(m_watcher->current());
}

SkyViewShortcut::Hooks KeyboardWiring::skyHooks(WorkspaceWindows& windows)
{
    WorkspaceWindows* w = &windows;
    SkyViewShortcut::Hooks sky;
    // The sky view counts as open while skyWindow is set. The hooks that act on it test the
    // pointer again, so a key that comes after it has closed does nothing.
    sky.isOpen = [w] { return bool(w->skyWindow); };
    sky.onOpen = [w] {
        // With no window to fall back on, the chord does nothing.
        if (WindowSceneModel* window = w->registry()->fallbackWindow())
            window->openSkyView();
    };
    sky.onForward = [w] {
        if (w->skyWindow)
            w->skyWindow->skyCycle(true);
    };
    sky.onBackward = [w] {
        if (w->skyWindow)
            w->skyWindow->skyCycle(false);
    };
    sky.onCommit = [w] {
        if (w->skyWindow)
            w->skyWindow->skyCommit();
    };
    sky.onCancel = [w] {
        if (w->skyWindow)
            w->skyWindow->closeSkyView();
    };
    return sky;
}

BreakShortcut::Hooks KeyboardWiring::breakHooks(WorkspaceWindows& windows)
{
    WorkspaceWindows* w = &windows;
    BreakShortcut::Hooks pause;
    // A full break governs the keys of its own window; in another window
    // every key reaches that window, and the chord still toggles the break.
    pause.isOpen = [w](QWidget* keyWindow) {
        const WindowSceneModel* scene = w->breakPresence.scene;
        // A mini break gives false even for its own window, so it does not count as open here.
        return scene && w->breakPresence.mode == BreakMode::full && scene->nsWindow() == keyWindow;
    };
    pause.isOwnKeyWindow = [w](QWidget* keyWindow) {
        const QList<WindowSceneModel*> models = w->registry()->allModels();
        // True only for the window of a registered model; a key window outside the registry gives
        // false.
        return std::any_of(models.cbegin(), models.cend(), [keyWindow](WindowSceneModel* m) { return m->nsWindow() == keyWindow; });
    };
    // The keyboard is in the page of the shown break's feed.
    pause.isFeedFirstResponder = [w](QWidget* focus) {
        const WindowSceneModel* scene = w->breakPresence.scene;
        // Both are needed below: the scene names the provider and the environment holds the feed's
        // controller.
        if (!scene || !w->env())
            return false;
        NavigatorController* feed = w->env()->workspace()->existingBreakNavigatorController(scene->breakProvider().url);
        const QWidget* page = feed ? feed->webView().widget() : nullptr;
        // Focus may sit on the page itself or on a widget inside it. isAncestorOf does not count a
        // widget as its own ancestor, hence the separate comparison.
        return page && (focus == page || page->isAncestorOf(focus));
    };
    pause.feedPage = [w](QWidget* keyWindow) -> QWidget* {
        const WindowSceneModel* scene = w->breakPresence.scene;
        // Unlike the focus test above, this answers only for the window that holds the break;
        // other windows get null.
        if (!scene || !w->env() || scene->nsWindow() != keyWindow)
            return nullptr;
        NavigatorController* feed = w->env()->workspace()->existingBreakNavigatorController(scene->breakProvider().url);
        QWidget* page = feed ? feed->webView().widget() : nullptr;
        // A page that exists but is hidden counts as no page.
        return page && page->isVisible() ? page : nullptr;
    };
    pause.onToggle = [w] {
        // The chord moves the break one step: a mini break grows, a break in any other mode
        // closes, and with none shown one opens in the fallback window.
        if (WindowSceneModel* scene = w->breakPresence.scene) {
            if (w->breakPresence.mode == BreakMode::mini)
                scene->growBreak();
            else
                scene->closeBreak();
        } else if (WindowSceneModel* window = w->registry()->fallbackWindow()) {
            window->openBreak();
        }
    };
    pause.onCancel = [w] {
        if (w->breakPresence.scene)
            w->breakPresence.scene->breakEscape();
    };
    pause.onCommit = [w] {
        if (w->breakPresence.scene)
            w->breakPresence.scene->breakCommit();
    };
    return pause;
}

// Defined here because the header only forward-declares KeyboardLayoutWatcher, and unique_ptr
// needs the whole type to delete it. Members go in reverse order, so both monitors are gone before
// the watcher.
KeyboardWiring::~KeyboardWiring() = default;

void KeyboardWiring::layoutChanged(const std::shared_ptr<const KeyboardLayoutSource>& layout)
{
    ChordText::setLayout(layout);
    m_menus.setLayout(layout);
    // The dictation monitor can be absent; the sky view and break monitors exist from the
    // constructor on.
    if (DictationShortcut* dictation = m_env.dictationMonitor())
        dictation->setLayout(layout);
    m_sky->setLayout(layout);
    m_break->setLayout(layout);
    reserveChords(layout);
}

void KeyboardWiring::reserveChords(const std::shared_ptr<const KeyboardLayoutSource>& layout)
{
    if (ChromiumRuntime* engine = m_env.chromium()) {
        // Both sets are read from the layout, so they are worked out again at each switch. Without
        // an engine there are no pages to keep them from.
        engine->reserveKeys(ReservedChords::of(*ChordMap::shared(layout)) + ReservedChords::heldFromPages(*layout));
    }
}

} // namespace orlo
