/*
 * Watches the application's key events for one chord and reports its press and release through two
 * callbacks. Installed on the application object, the filter runs before the object an event is
 * meant for. The chord comes from the keyboard layout and is worked out again when the layout is
 * replaced. A consumed press sets a flag that lets the key's release be consumed too, and a
 * remembered timestamp joins the release and press pairs of key repeat into one hold.
 */
#include "Orlo/Dictation/DictationShortcut.h"

#include "Orlo/Dictation/HeldKey.h"
#include "Orlo/UI/Chrome/ChordText.h"
#include "OrloShell/Keyboard/KeyPressReader.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace orlo {

bool DictationShortcut::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<DictationShortcut> DictationShortcut::install(std::function<void()> onPress,
                                                              std::function<void()> onRelease,
                                                              std::shared_ptr<const KeyboardLayoutSource> layout)
{
    std::unique_ptr<DictationShortcut> monitor(
        new DictationShortcut(std::move(onPress), std::move(onRelease), std::move(layout)));
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(monitor.get());
    return monitor;
}

DictationShortcut::DictationShortcut(std::function<void()> onPress, std::function<void()> onRelease,
                                     std::shared_ptr<const KeyboardLayoutSource> layout)
    : m_onPress(std::move(onPress))
    , m_onRelease(std::move(onRelease))
{
    setLayout(std::move(layout));
}

void DictationShortcut::setLayout(std::shared_ptr<const KeyboardLayoutSource> layout)
{
    m_layout = std::move(layout);
    m_chord = ChordMap::shared(m_layout)->chord(ShortcutID::dictation);
    m_chordText = m_chord ? ChordText::of(ShortcutID::dictation, m_layout) : QString();
}

DictationShortcut::~DictationShortcut()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool DictationShortcut::isChordKey(const QKeyEvent& event) const
{
    // Modifiers are left out of the comparison on purpose: Ctrl may go up before D, and D's
    // release must still be recognised.
    return m_chord && KeyPressReader::read(event, *m_layout).key == m_chord->key;
}

bool DictationShortcut::isRelease(const QKeyEvent& event) const
{
    return event.type() == QEvent::KeyRelease && isChordKey(event);
}

bool DictationShortcut::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!m_chord || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);

    // The release callback must bear calls without a press, since pressing Ctrl alone already
    // leaves the chord's modifiers incomplete. It may also run twice for one hold: letting go of
    // Shift calls it, and D's later release calls it again, as m_pressConsumed stays set.
    if (isModifierKey(key->key())) {
        // Letting go of the chord's modifiers ends a held recording. (A key
        // press is announced to the shortcut stage first; only the press counts.)
        if (type != QEvent::ShortcutOverride && !KeyPressReader::heldAfter(*key).contains(m_chord->modifiers)
            && m_onRelease)
            m_onRelease();
        return false;
    }
    if (type != QEvent::KeyRelease) {
        const KeyPress press = KeyPressReader::read(*key, *m_layout);
        if (press.altGr || press.modifiers != m_chord->modifiers || press.key != m_chord->key)
            return false;
        // Accepting a ShortcutOverride makes Qt deliver the key as a plain KeyPress instead of
        // firing a shortcut; the callback waits for that KeyPress.
        event->accept();
        if (type == QEvent::KeyPress) {
            // The press of a repeat comes at the moment of its release.
            const bool repeat = key->isAutoRepeat() || m_repeatReleasedAt == key->timestamp();
            m_repeatReleasedAt.reset();
            m_pressConsumed = true;
            if (!repeat && m_onPress)
                m_onPress();
        }
        return true;
    }
    if (!isRelease(*key) || !m_pressConsumed)
        return false;
    // The X server repeats a held key as release and press pairs; the
    // toolkit marks only some of those releases as repeats, the server's key
    // state tells the others.
    if (key->isAutoRepeat())
        return true;
    // An unknown key state counts as up, so the hold ends rather than lasting on. While the key is
    // down, m_pressConsumed stays set for the real release.
    if (HeldKey::isDown(*key).value_or(false)) {
        m_repeatReleasedAt = key->timestamp();
        return true;
    }
    m_pressConsumed = false;
    if (m_onRelease)
        m_onRelease();
    return true;
}

} // namespace orlo
