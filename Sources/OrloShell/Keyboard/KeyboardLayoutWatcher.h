#pragma once

#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace orlo {

// Follows the X server's keyboard layout: a switch of layout group (us to
// ru), a new keymap (setxkbmap de) or a new keyboard are read from the XKB
// events Qt receives, and the layout is read again once they settle. Without
// X11 the layout stays the one read at start. Main thread.
class KeyboardLayoutWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // initial: the layout in use now (read when none); read: how the layout
    // is read again (XkbKeyboardLayoutSource::current() by default).
    explicit KeyboardLayoutWatcher(std::shared_ptr<const KeyboardLayoutSource> initial = {},
                                   std::function<std::shared_ptr<const KeyboardLayoutSource>()> read = {},
                                   QObject* parent = nullptr);
    ~KeyboardLayoutWatcher() override;

    std::shared_ptr<const KeyboardLayoutSource> current() const { return m_current; }
    // Whether XKB events are followed (an X11 display with the extension).
    bool isWatching() const { return m_eventBase >= 0; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void layoutChanged(std::shared_ptr<const KeyboardLayoutSource> layout);

private:
    void reread();

    std::function<std::shared_ptr<const KeyboardLayoutSource>()> m_read;
    std::shared_ptr<const KeyboardLayoutSource> m_current;
    int m_eventBase = -1;
    QTimer m_settle;
};

} // namespace orlo
