#pragma once

#include "Orlo/App/Browser/ChromiumPageEmulation.h"
#include "Orlo/App/Browser/ChromiumRuntime.h"

#include <QCloseEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLibrary>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

// An export of the engine's library, typed.
template <typename Function>
Function resolveExport(QLibrary& library, const char* name)
{
    return reinterpret_cast<Function>(library.resolve(name));
}

// The view an engine page is embedded in: keeps the page its size, and for a
// popup (a window of its own) tells of the user closing it.
class ChromiumHostView : public QWidget {
public:
    std::function<void()> onLayout;
    std::function<void()> onClose;
    // Ctrl+Shift+C, the application's copy, pressed while the page has the
    // keyboard (the chord is held back from the engine for it). Chromium's
    // keys for its own inspector, held back as well, end here.
    std::function<void()> onCopy;
    using QWidget::QWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const Qt::KeyboardModifiers held =
            event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        if (onCopy && event->key() == Qt::Key_C && held == (Qt::ControlModifier | Qt::ShiftModifier)) {
            onCopy();
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_J && held == (Qt::ControlModifier | Qt::ShiftModifier))
            || (event->key() == Qt::Key_F12 && held == Qt::NoModifier)) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (onLayout)
            onLayout();
    }
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        if (onClose)
            onClose();
    }
};

// One engine browser of the runtime: a panel's page, a popup in a window of
// its own, or a panel's docked DevTools frontend. Its address is the context
// the bridge calls back with, so it lives as long as the bridge may call.
struct ChromiumRuntime::Session {
    ChromiumRuntime* runtime = nullptr;
    QPointer<NavigatorController> controller;
    QPointer<ChromiumHostView> host;
    void* handle = nullptr;
    QString identityId;
    void* registration = nullptr;
    void* registrationHandle = nullptr;
    QHash<qint64, std::function<void(const QJsonObject&)>> replies;
    bool askedVersion = false;
    std::unique_ptr<ChromiumPageEmulation> emulation;
    // The browser the last state report came from.
    void* reportedHandle = nullptr;
    // The request context its browsers are made in, and where a new browser
    // of the session starts.
    void* jar = nullptr;
    std::optional<QUrl> initialURL;
    // Popups it opens get windows of their own (panels and popups).
    bool opensPopupWindows = false;
    bool isDeveloperTools = false;
    // A popup's window (its host view).
    QPointer<ChromiumHostView> popupWindow;
    // A popup given up, by the user or by its page.
    bool discarded = false;
    // The runtime itself closes the browser: it is not made again.
    bool closingOnRequest = false;
    // DevTools: the panel's channel address it follows.
    QMetaObject::Connection follower;
    std::optional<QString> followedChannel;
};

} // namespace orlo
