#include "Orlo/Break/BreakShortcut.h"

#include "OrloShell/Keyboard/KeyPressReader.h"

#include <QApplication>
#include <QWindow>
#include <QKeyEvent>
#include <QWidget>

namespace orlo {

namespace {

bool ask(const std::function<bool(QWidget*)>& f, QWidget* widget) { return f && f(widget); }

// The window a key event goes to: a widget's window, or the widget window a
// window-level delivery is for (a key reaches the window before its widget).
QWidget* keyWindowOf(QObject* receiver)
{
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window();
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* widget : windows) {
            if (widget->windowHandle() == window)
                return widget;
        }
    }
    return nullptr;
}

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

std::unique_ptr<BreakShortcut> BreakShortcut::install(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout)
{
    std::unique_ptr<BreakShortcut> monitor(new BreakShortcut(std::move(hooks), std::move(layout)));
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(monitor.get());
    return monitor;
}

BreakShortcut::BreakShortcut(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout)
    : m_hooks(std::move(hooks))
{
    setLayout(std::move(layout));
}

BreakShortcut::~BreakShortcut()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void BreakShortcut::setLayout(std::shared_ptr<const KeyboardLayoutSource> layout)
{
    m_layout = std::move(layout);
    m_chord = ChordMap::shared(m_layout)->chord(ShortcutID::breakOverlay);
}

bool BreakShortcut::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_forwarding)
        return false;
    if (!m_chord || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    QWidget* keyWindow = keyWindowOf(watched);
    if (isModifierKey(key->key()) || !keyWindow || !ask(m_hooks.isOwnKeyWindow, keyWindow))
        return false;
    QWidget* focus = watched->isWidgetType() ? static_cast<QWidget*>(watched) : keyWindow->focusWidget();
    // A press is announced to the shortcut stage first: what the press will
    // be consumed for is taken there too, so no menu chord fires for it.
    const bool announce = type == QEvent::ShortcutOverride;
    const auto take = [&](const std::function<void()>& action) {
        if (announce) {
            event->accept();
            return true;
        }
        call(action);
        return true;
    };
    const KeyPress press = KeyPressReader::read(*key, *m_layout);
    const bool isChord = !press.altGr && press.modifiers == m_chord->modifiers && press.key == m_chord->key;
    const bool repeat = key->isAutoRepeat();
    if (!ask(m_hooks.isOpen, keyWindow)) {
        if (type == QEvent::KeyRelease) {
            // The release of the key whose press was taken.
            const bool ours = m_pressConsumed && press.key == m_chord->key;
            if (ours && !repeat)
                m_pressConsumed = false;
            return ours;
        }
        if (!isChord)
            return false;
        if (!announce)
            m_pressConsumed = true;
        return take(repeat ? std::function<void()>() : m_hooks.onToggle);
    }
    const bool feed = focus && ask(m_hooks.isFeedFirstResponder, focus);
    const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    const bool escape = key->key() == Qt::Key_Escape;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (type == QEvent::KeyRelease)
        return !feed;
    if (feed && !isChord && !escape && !enter)
        return false;
    if (arrow) {
        // The arrows mean the feed's next and previous, whatever has the
        // keyboard under the break: the feed takes it and gets the press.
        if (announce)
            return take({});
        QWidget* page = m_hooks.feedPage ? m_hooks.feedPage(keyWindow) : nullptr;
        if (page) {
            page->setFocus(Qt::OtherFocusReason);
            QWidget* target = page->focusProxy() ? page->focusProxy() : page;
            QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                                key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                                ushort(key->count()));
            m_forwarding = true;
            QCoreApplication::sendEvent(target, &forwarded);
            m_forwarding = false;
        }
        return true;
    }
    if (isChord)
        return take(repeat ? std::function<void()>() : m_hooks.onCancel);
    if (escape)
        return take(m_hooks.onCancel);
    if (enter)
        return take(m_hooks.onCommit);
    // Typing reaches neither the page nor the workspace under the break.
    return take({});
}

} // namespace orlo
