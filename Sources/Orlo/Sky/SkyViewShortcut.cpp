#include "Orlo/Sky/SkyViewShortcut.h"

#include "OrloShell/Keyboard/KeyPressReader.h"

#include <QCoreApplication>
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

void SkyViewShortcut::setLayout(std::shared_ptr<const KeyboardLayoutSource> layout)
{
    m_layout = std::move(layout);
    m_chord = ChordMap(*m_layout).chord(ShortcutID::skyView);
}

bool SkyViewShortcut::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!m_chord || (type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (isModifierKey(key->key()))
        return false;
    const KeyPress press = KeyPressReader::read(*key, *m_layout);
    const bool isChord = !press.altGr && press.modifiers == m_chord->modifiers && press.key == m_chord->key;
    const bool open = m_hooks.isOpen && m_hooks.isOpen();
    if (!open) {
        if (type == QEvent::KeyRelease) {
            // The release of the key whose press opened the view.
            const bool ours = m_pressConsumed && press.key == m_chord->key;
            if (ours && !key->isAutoRepeat())
                m_pressConsumed = false;
            return ours;
        }
        if (!isChord)
            return false;
        m_pressConsumed = true;
        if (!key->isAutoRepeat())
            call(m_hooks.onOpen);
        return true;
    }
    if (type == QEvent::KeyPress) {
        const bool shift = key->modifiers() & Qt::ShiftModifier;
        if (isChord) {
            if (!key->isAutoRepeat())
                call(m_hooks.onCancel);
        } else if (key->key() == Qt::Key_Escape)
            call(m_hooks.onCancel);
        else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            call(m_hooks.onCommit);
        else if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && shift) || key->key() == Qt::Key_Left
                 || key->key() == Qt::Key_Up)
            call(m_hooks.onBackward);
        else if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Right || key->key() == Qt::Key_Down)
            call(m_hooks.onForward);
    }
    return true;
}

} // namespace orlo
