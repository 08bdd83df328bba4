#pragma once

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QObject>

#include <functional>
#include <memory>

namespace orlo {

// The sky view's key monitor over every window of the application. While the
// sky view is closed only its chord (Ctrl+Tab) is taken: it opens the view
// and never reaches a terminal. While open, the keys steer it: the chord or
// Escape cancels, Return commits, Shift+Tab, Left and Up step back, Tab,
// Right and Down step on; every other key is swallowed, modifiers pass.
class SkyViewShortcut : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<bool()> isOpen;
        std::function<void()> onOpen;
        std::function<void()> onForward;
        std::function<void()> onBackward;
        std::function<void()> onCommit;
        std::function<void()> onCancel;
    };

    // The installed monitor; removing it is destroying the object.
    static std::unique_ptr<SkyViewShortcut> install(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout);
    ~SkyViewShortcut() override;

    void setLayout(std::shared_ptr<const KeyboardLayoutSource> layout);
    const std::optional<KeyChord>& chord() const { return m_chord; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SkyViewShortcut(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout);

    Hooks m_hooks;
    std::shared_ptr<const KeyboardLayoutSource> m_layout;
    std::optional<KeyChord> m_chord;
    bool m_pressConsumed = false;
};

} // namespace orlo
