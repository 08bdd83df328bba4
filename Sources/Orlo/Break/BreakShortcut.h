#pragma once

#include "OrloCore/Shortcuts/ChordMap.h"
#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QObject>

class QWidget;

#include <functional>
#include <memory>

namespace orlo {

// The break's key monitor: acts only while a workspace window has the
// keyboard. While no break covers a window its chord (Ctrl+Shift+B) toggles
// it and never reaches a terminal. While one does: with the feed focused,
// keys other than the chord, Escape and Return reach the feed; the arrows Up
// and Down go to the feed (the break's "next"), which takes the keyboard;
// the chord and Escape cancel, Return commits, and other presses are
// swallowed (releases too, unless the feed has the focus): no key reaches a
// panel the break covers. A held chord acts once.
class BreakShortcut : public QObject {
    Q_OBJECT

public:
    // Each question is asked of the window the key goes to (the key
    // window) and of the widget in it that has the keyboard.
    struct Hooks {
        std::function<bool(QWidget* keyWindow)> isOpen;
        std::function<bool(QWidget* keyWindow)> isOwnKeyWindow;
        std::function<bool(QWidget* focus)> isFeedFirstResponder;
        // The feed's page in the key window, which the arrows go to; none
        // when there is no page yet.
        std::function<QWidget*(QWidget* keyWindow)> feedPage;
        std::function<void()> onToggle;
        std::function<void()> onCancel;
        std::function<void()> onCommit;
    };

    static std::unique_ptr<BreakShortcut> install(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout);
    ~BreakShortcut() override;

    void setLayout(std::shared_ptr<const KeyboardLayoutSource> layout);
    const std::optional<KeyChord>& chord() const { return m_chord; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BreakShortcut(Hooks hooks, std::shared_ptr<const KeyboardLayoutSource> layout);

    Hooks m_hooks;
    std::shared_ptr<const KeyboardLayoutSource> m_layout;
    std::optional<KeyChord> m_chord;
    bool m_pressConsumed = false;
    // An arrow is being handed to the feed: it passes.
    bool m_forwarding = false;
};

} // namespace orlo
