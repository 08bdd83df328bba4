#pragma once

#include "Orlo/App/Browser/ChromiumRuntime.h"
#include "OrloShell/Browser/NavigatorController.h"
#include "Support/Shell/ScriptedWebView.h"

#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace orlo::test {

// A browser panel's controller of the account "alice" on the engine, its page
// filling a window of the given size, shown.
inline std::unique_ptr<NavigatorController> showOnEngine(ChromiumRuntime& runtime, QWidget& window, const QString& url,
                                                         QSize size = QSize(600, 400))
{
    auto controller = std::make_unique<NavigatorController>(std::make_unique<ScriptedWebView>(), "alice", QUrl(url));
    runtime.attach(controller.get());
    window.resize(size);
    if (QWidget* page = controller->alternateBrowserView()) {
        page->setParent(&window);
        page->resize(size);
    }
    window.show();
    return controller;
}

} // namespace orlo::test
