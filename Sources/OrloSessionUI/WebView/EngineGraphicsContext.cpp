#include "OrloSessionUI/WebView/EngineGraphicsContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own setter of the shared context, which the web engine's start-up uses
// and skips when a context is already named.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace orlo::EngineGraphicsContext {

namespace {

QOpenGLContext* deferred = nullptr;
bool created = false;

void release()
{
    qt_gl_set_global_share_context(nullptr);
    delete deferred;
    deferred = nullptr;
    created = false;
}

} // namespace

void defer()
{
    if (deferred || QCoreApplication::instance())
        return;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    deferred = new QOpenGLContext;
    qt_gl_set_global_share_context(deferred);
}

void ensureCreated()
{
    if (!deferred || created || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    created = true;
    deferred->setScreen(QGuiApplication::primaryScreen());
    deferred->setFormat(QSurfaceFormat::defaultFormat());
    deferred->create();
    qAddPostRoutine(release);
}

} // namespace orlo::EngineGraphicsContext
