/*
 * Filters the application's key events to open, steer and close a view through hooks. Qt sends a
 * key going down first as a ShortcutOverride and then as a KeyPress: the first is merely accepted,
 * the second runs the hook. Each event is judged by what isOpen returns at that moment.
 */
#include "Orlo/Sky/SkyViewShortcut.h"

#include "OrloShell/Keyboard/KeyPressReader.h"

#include <QCoreApplication>
#include <QApplication>
#include <QKeyEvent>

namespace orlo {

namespace {

void call(const std::function<void()>& f)
{
    if (f)
        f();
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr;
}

} // namespace

std::unique_ptr<SkyViewShortcut> SkyViewShortcut::install(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout)
{
    std::unique_ptr<SkyViewShortcut> monitor(new SkyViewShortcut(std::move(hooks), std::move(layout)));
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(monitor.get());
    return monitor;
}

SkyViewShortcut::SkyViewShortcut(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout)
    : m_hooks(std::move(hooks))
{
    setLayout(std::move(layout));
}

SkyViewShortcut::~SkyViewShortcut()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

// The chord is derived from the layout, so both are replaced together. The layout must not be null
// while a chord is set, as eventFilter dereferences it.
void SkyViewShortcut::setLayout(std::shared_ptr<const KeyboardLayoutSource> layout)
{
    m_layout = std::move(layout);
    m_chord = ChordMap::shared(m_layout)->chord(ShortcutID::skyView);
}

bool SkyViewShortcut::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!m_chord || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Modifiers pass even while the view is open, so whoever saw one pressed also sees it
    // released.
    if (isModifierKey(key->key()))
        return false;
    // A press is announced to the shortcut stage first: a press the view
    // takes is taken there too, so no menu chord fires for it.
    const bool announce = type == QEvent::ShortcutOverride;
    const auto take = [&](const std::function<void()>& action) {
        // An accepted override makes Qt deliver an ordinary key press instead of firing a
        // shortcut. Running the action here too would do it twice per key.
        if (announce)
            event->accept();
        else
            call(action);
        return true;
    };
    const KeyPress press = KeyPressReader::read(*key, *m_layout);
    const bool isChord = !press.altGr && press.modifiers == m_chord->modifiers && press.key == m_chord->key;
    const bool repeat = key->isAutoRepeat();
    const bool open = m_hooks.isOpen && m_hooks.isOpen();
    if (!open) {
        if (type == QEvent::KeyRelease) {
            // The release of the key whose press opened the view.
            const bool ours = m_pressConsumed && press.key == m_chord->key;
            // An auto-repeat release comes while the key is still held, so it is swallowed but
            // leaves the flag for the real one.
            if (ours && !repeat)
                m_pressConsumed = false;
            return ours;
        }
        if (!isChord)
            return false;
        if (!announce)
            m_pressConsumed = true;
        // A held chord is swallowed without acting; otherwise its repeats would open and cancel
        // the view in turn.
        return take(repeat ? std::function<void()>() : m_hooks.onOpen);
    }
    // A menu opened from the view (a column's menu) keeps its keys: Escape
    // closes only the menu, the arrows move its selection.
    if (QApplication::activePopupWidget())
        return false;
    if (type == QEvent::KeyRelease)
        return true;
    const int k = key->key();
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    // Tested before the plain keys: a chord on Tab would otherwise count as a step forward.
    if (isChord)
        return take(repeat ? std::function<void()>() : m_hooks.onCancel);
    if (k == Qt::Key_Escape)
        return take(m_hooks.onCancel);
    if (k == Qt::Key_Return || k == Qt::Key_Enter)
        return take(m_hooks.onCommit);
    // Shift+Tab may arrive as Backtab or as Tab with Shift, so it is caught before plain Tab
    // below.
    if (k == Qt::Key_Backtab || (k == Qt::Key_Tab && shift) || k == Qt::Key_Left || k == Qt::Key_Up)
        return take(m_hooks.onBackward);
    if (k == Qt::Key_Tab || k == Qt::Key_Right || k == Qt::Key_Down)
        return take(m_hooks.onForward);
    return take({});
}

} // namespace orlo
