#include "Orlo/App/Browser/ChromiumRuntime.h"

#include "OrloCore/Browser/WebDataStoreID.h"
#include "OrloShell/Browser/NavigatorController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace orlo {

namespace {

Q_LOGGING_CATEGORY(engineLog, "com.tovin.orlo.browser")

template <typename Function>
Function resolve(QLibrary& library, const char* name)
{
    return reinterpret_cast<Function>(library.resolve(name));
}

// Keeps the page the size of its view.
class ChromiumHostView : public QWidget {
public:
    std::function<void()> onLayout;
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (onLayout)
            onLayout();
    }
};

} // namespace

struct ChromiumRuntime::Session {
    ChromiumRuntime* runtime = nullptr;
    QPointer<NavigatorController> controller;
    QPointer<QWidget> host;
    void* handle = nullptr;
};

ChromiumRuntime::ChromiumRuntime(QString supportDirectory, QString modulePath, QObject* parent)
    : QObject(parent)
    , m_supportDirectory(std::move(supportDirectory))
    , m_modulePath(std::move(modulePath))
{
}

ChromiumRuntime::~ChromiumRuntime()
{
    // Pages still open hold sessions as their context: they stay allocated
    // for as long as the engine may call back, which is the rest of the run.
    for (Session* session : std::as_const(m_sessions))
        session->runtime = nullptr;
}

QString ChromiumRuntime::jarFolder(const QString& identityId) const
{
    // Each identity's own folder, by the same stable id its system web view
    // data has: ids that differ only in characters a folder name cannot hold
    // stay apart.
    return profileRoot() + QStringLiteral("/identity-") + WebDataStoreID::derive(identityId).toString(QUuid::WithoutBraces);
}

bool ChromiumRuntime::ensureInitialized()
{
    if (m_attempted)
        return m_usable;
    m_attempted = true;
    QStringList candidates;
    if (!m_modulePath.isEmpty()) {
        candidates << m_modulePath;
    } else {
        const QString dir = QCoreApplication::applicationDirPath();
        candidates << dir + QStringLiteral("/libOrloChromium.so") << dir + QStringLiteral("/../lib/orlo/libOrloChromium.so");
    }
    for (const QString& candidate : std::as_const(candidates)) {
        if (!QFileInfo::exists(candidate))
            continue;
        m_library.setFileName(candidate);
        if (m_library.load())
            break;
    }
    if (!m_library.isLoaded())
        return false;
    const auto initialize = resolve<decltype(&orlo_cef_initialize)>(m_library, "orlo_cef_initialize");
    if (!initialize)
        return false;
    // An older layout's folder goes; the profile is the user's alone.
    const QString older = m_supportDirectory + QStringLiteral("/Chromium");
    if (QFileInfo(older).isDir() && !QDir(older).removeRecursively()) {
        qCCritical(engineLog, "Browser storage migration failed: could not remove the older folder");
        return false;
    }
    if (!QDir().mkpath(profileRoot())
        || !QFile::setPermissions(profileRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCCritical(engineLog, "Browser storage migration failed: could not make the profile folder");
        return false;
    }
    m_usable = initialize(profileRoot().toUtf8().constData(), nullptr);
    return m_usable;
}

void ChromiumRuntime::attach(NavigatorController* controller)
{
    if (!controller || m_sessions.contains(controller) || controller->alternateBrowserView() || !ensureInitialized())
        return;
    const auto create = resolve<decltype(&orlo_cef_create)>(m_library, "orlo_cef_create");
    const auto createPinned = resolve<decltype(&orlo_cef_create_pinned)>(m_library, "orlo_cef_create_pinned");
    const auto requestContext = resolve<decltype(&orlo_cef_request_context)>(m_library, "orlo_cef_request_context");
    if (!create || !createPinned || !requestContext)
        return;
    void* jar = requestContext(jarFolder(controller->identityId()).toUtf8().constData());
    if (!jar)
        return;
    auto* session = new Session{this, controller, nullptr, nullptr};
    auto* host = new ChromiumHostView;
    host->setAttribute(Qt::WA_NativeWindow);
    session->host = host;
    const QString url = controller->url() ? controller->url()->toString(QUrl::FullyEncoded) : QStringLiteral("about:blank");
    // A pinned panel gets a page confined to its origin that sees none of
    // the identity's cookies.
    session->handle = controller->pin ? createPinned(host, url.toUtf8().constData(), session, &stateCallback, jar)
                                      : create(host, url.toUtf8().constData(), session, &stateCallback, jar);
    if (!session->handle) {
        delete host;
        delete session;
        return;
    }
    m_sessions.insert(controller, session);
    if (const auto onClose = resolve<decltype(&orlo_cef_set_close_handler)>(m_library, "orlo_cef_set_close_handler"))
        onClose(session->handle, session, &closeCallback);
    if (const auto onClosed = resolve<decltype(&orlo_cef_set_closed_handler)>(m_library, "orlo_cef_set_closed_handler"))
        onClosed(session->handle, session, &closedCallback);
    const auto resize = resolve<decltype(&orlo_cef_resize)>(m_library, "orlo_cef_resize");
    host->onLayout = [session, resize] {
        if (session->handle && resize)
            resize(session->handle);
    };

    NavigatorEngineCommands commands;
    QLibrary* library = &m_library;
    const auto onHandle = [session](auto function) {
        return [session, function](auto&&... arguments) {
            if (session->handle && function)
                function(session->handle, arguments...);
        };
    };
    const auto load = resolve<decltype(&orlo_cef_load)>(*library, "orlo_cef_load");
    commands.load = [session, load](const QUrl& address) {
        if (session->handle && load)
            load(session->handle, address.toString(QUrl::FullyEncoded).toUtf8().constData());
    };
    commands.goBack = onHandle(resolve<decltype(&orlo_cef_go_back)>(*library, "orlo_cef_go_back"));
    commands.goForward = onHandle(resolve<decltype(&orlo_cef_go_forward)>(*library, "orlo_cef_go_forward"));
    commands.reload = onHandle(resolve<decltype(&orlo_cef_reload)>(*library, "orlo_cef_reload"));
    const auto zoom = resolve<decltype(&orlo_cef_set_zoom)>(*library, "orlo_cef_set_zoom");
    commands.setZoom = [session, zoom](double factor) {
        if (session->handle && zoom)
            zoom(session->handle, factor);
    };
    controller->installAlternateBrowser(host, std::move(commands));

    // A closed panel's page stops with it.
    const auto close = resolve<decltype(&orlo_cef_close)>(m_library, "orlo_cef_close");
    connect(controller, &QObject::destroyed, this, [this, controller, session, close] {
        m_sessions.remove(controller);
        if (session->handle && close)
            close(session->handle);
    });
}

void* ChromiumRuntime::browserHandle(NavigatorController* controller) const
{
    const Session* session = m_sessions.value(controller);
    return session ? session->handle : nullptr;
}

void ChromiumRuntime::flushCookiesBeforeExit()
{
    if (!m_usable)
        return;
    const auto flush = resolve<decltype(&orlo_cef_flush_cookies)>(m_library, "orlo_cef_flush_cookies");
    if (!flush)
        return;
    int started = 0;
    const int pending = flush(1500, &started);
    if (pending > 0)
        qCWarning(engineLog, "Cookie flush timed out: %d of %d jars unconfirmed", pending, started);
    else
        qCInfo(engineLog, "Cookie flush finished: %d jars", started);
}

void ChromiumRuntime::stateCallback(void* ctx, const char* url, const char* title, bool back, bool forward, bool loading)
{
    auto* session = static_cast<Session*>(ctx);
    if (!session || !session->controller)
        return;
    const QString address = QString::fromUtf8(url ? url : "");
    const QString text = QString::fromUtf8(title ? title : "");
    session->controller->updateAlternateBrowserState(address.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(address)),
                                                     text.isEmpty() ? std::nullopt : std::optional<QString>(text), back,
                                                     forward, loading);
}

void ChromiumRuntime::closeCallback(void* ctx, const char*, const char*)
{
    auto* session = static_cast<Session*>(ctx);
    if (session)
        session->handle = nullptr;
}

void ChromiumRuntime::closedCallback(void* ctx)
{
    auto* session = static_cast<Session*>(ctx);
    if (session)
        session->handle = nullptr;
}

} // namespace orlo
