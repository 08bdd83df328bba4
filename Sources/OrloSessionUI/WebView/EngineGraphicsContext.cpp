#include "OrloSessionUI/WebView/EngineGraphicsContext.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>

// Qt's own setter of the shared context, which the web engine's start-up uses
// and skips when a context is already named.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace orlo::EngineGraphicsContext {

namespace {

QOpenGLContext* deferred = nullptr;
bool created = false;
// The thread making the context, from createSoon() until the main thread has
// taken it back.
QThread* making = nullptr;

// The main thread's end of a making on another thread: once the context is
// back on the main thread, the thread is gone.
void takeBack()
{
    if (!making)
        return;
    making->wait();
    delete making;
    making = nullptr;
}

void release()
{
    takeBack();
    qt_gl_set_global_share_context(nullptr);
    delete deferred;
    deferred = nullptr;
    created = false;
}

bool canCreate()
{
    return deferred && !created && qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

void prepare()
{
    created = true;
    deferred->setScreen(QGuiApplication::primaryScreen());
    deferred->setFormat(QSurfaceFormat::defaultFormat());
    qAddPostRoutine(release);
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

void createSoon()
{
    if (!canCreate())
        return;
    prepare();
    QThread* const home = QThread::currentThread();
    making = QThread::create([home] {
        deferred->create();
        // What the making left on this thread goes home with the context:
        // nothing of it may stay with a thread that ends.
        if (QOpenGLContextGroup* group = deferred->shareGroup(); group && group->thread() == QThread::currentThread())
            group->moveToThread(home);
        deferred->moveToThread(home);
    });
    making->setObjectName(QStringLiteral("GL context"));
    deferred->moveToThread(making);
    QObject::connect(making, &QThread::finished, QCoreApplication::instance(), takeBack, Qt::QueuedConnection);
    making->start();
}

void ensureCreated()
{
    if (making) {
        takeBack();
        return;
    }
    if (!canCreate())
        return;
    prepare();
    deferred->create();
}

} // namespace orlo::EngineGraphicsContext
