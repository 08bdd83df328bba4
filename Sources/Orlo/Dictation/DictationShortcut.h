#pragma once

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace orlo {

// The dictation chord's key monitor over every window of the application. The
// chord is the one the shortcut inventory's dictation entry gets on the user's
// layout (Ctrl+Shift+D on most), matched by the key's position, never by the
// character it types (with Ctrl held the D key types "\x04"). Its press is
// consumed before any window or shortcut sees it, and calls onPress unless
// it is an auto-repeat. Releasing the key, or letting go of the chord's
// modifiers, calls onRelease; a key release is consumed only when its press
// was, so a program in a terminal never misses a key it asked to see.
class DictationShortcut : public QObject {
    Q_OBJECT

public:
    // The installed monitor; removing it is destroying the object.
    static std::unique_ptr<DictationShortcut> install(std::function<void()> onPress, std::function<void()> onRelease,
                                                      std::shared_ptr<const KeyboardLayoutSource> layout);
    ~DictationShortcut() override;

    // The user switched layouts: the chord is the new layout's.
    void setLayout(std::shared_ptr<const KeyboardLayoutSource> layout);
    // The chord on this layout; none when the layout cannot reach it.
    const std::optional<KeyChord>& chord() const { return m_chord; }
    // The chord as the user reads it, "Ctrl+Shift+D"; empty when unreachable.
    const QString& chordText() const { return m_chordText; }
    // A release of the chord's key (its modifiers may already be gone).
    bool isRelease(const QKeyEvent& event) const;
    // Ctrl, Shift, Alt, Meta, Super or AltGr on its own.
    static bool isModifierKey(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DictationShortcut(std::function<void()> onPress, std::function<void()> onRelease,
                      std::shared_ptr<const KeyboardLayoutSource> layout);
    bool isChordKey(const QKeyEvent& event) const;

    std::function<void()> m_onPress;
    std::function<void()> m_onRelease;
    std::shared_ptr<const KeyboardLayoutSource> m_layout;
    std::optional<KeyChord> m_chord;
    QString m_chordText;
    bool m_pressConsumed = false; // the key's press was ours, so is its release
    // When a release of the key came while the server still held it down.
    std::optional<quint64> m_repeatReleasedAt;
};

} // namespace orlo
