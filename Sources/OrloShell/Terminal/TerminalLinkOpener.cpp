/*
 * Carries out a link target by calling the matching handler, or a desktop service when that
 * handler is unset. perform() makes the choice, and its cases fall through: a navigator target
 * without a handler is treated like a system one, a document like a file to reveal.
 * openWithDesktop() starts from raw link text, classifies it through NavigatorRoute and calls
 * perform() without handlers.
 */
#include "OrloShell/Terminal/TerminalLinkOpener.h"

#include "OrloCore/Browser/NavigatorRoute.h"

#include "OrloCore/Foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDesktopServices>

namespace orlo::TerminalLinkOpener {

namespace {

const QLoggingCategory& linkLog()
{
    return log::category("terminal");
}

bool desktopOpen(const QUrl& url, const Handlers& handlers)
{
    if (handlers.openWithDesktop)
        return handlers.openWithDesktop(url);
    return QDesktopServices::openUrl(url);
}

} // namespace

// The allowed schemes depend on the kind, so a mailto address marked as navigator is refused, and
// so is an http one marked as system.
bool desktopMayOpen(const QUrl& url, TerminalLinkTarget::Kind kind)
{
    const QString scheme = url.scheme().toLower();
    switch (kind) {
    case TerminalLinkTarget::Kind::navigator:
        return scheme == u"http" || scheme == u"https";
    case TerminalLinkTarget::Kind::system:
        return scheme == u"mailto";
    default:
        return false;
    }
}

bool perform(const TerminalLinkTarget& target, const Handlers& handlers)
{
    switch (target.kind) {
    case TerminalLinkTarget::Kind::ignore:
        return false;
    case TerminalLinkTarget::Kind::navigator:
        if (handlers.openInNavigator) {
            handlers.openInNavigator(target.url);
            return true;
        }
        // The target keeps its navigator kind on the way down, so the check below still accepts
        // only http and https for it.
        [[fallthrough]];
    case TerminalLinkTarget::Kind::system:
        if (!desktopMayOpen(target.url, target.kind)) {
            log::info(linkLog(), QStringLiteral("refused to hand a %1: link to the desktop").arg(target.url.scheme().toLower()));
            return false;
        }
        return desktopOpen(target.url, handlers);
    case TerminalLinkTarget::Kind::document:
        if (handlers.openDocument) {
            handlers.openDocument(target.url);
            return true;
        }
        [[fallthrough]];
    case TerminalLinkTarget::Kind::reveal:
        if (!handlers.reveal)
            return revealInFileManager(target.url);
        handlers.reveal(target.url);
        return true;
    }
    return false;
}

bool openWithDesktop(const QString& link)
{
    // Strict parsing rejects a malformed address, where the tolerant mode would try to repair it.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const NavigatorDestination destination = NavigatorRoute::destination(url);
    switch (destination.kind) {
    case NavigatorDestination::Kind::navigator:
        return perform(TerminalLinkTarget::navigator(url));
    case NavigatorDestination::Kind::system:
        return perform(TerminalLinkTarget::system(url));
    case NavigatorDestination::Kind::ignore:
        return false;
    }
    return false;
}

bool revealInFileManager(const QUrl& fileUrl)
{
    // The address may come from any caller, so it is checked here before the file manager is
    // asked.
    if (!fileUrl.isLocalFile()) {
        log::failure(linkLog(), QStringLiteral("reveal"), QStringLiteral("%1 is not a local file").arg(fileUrl.toDisplayString()));
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log::failure(linkLog(), QStringLiteral("reveal"), QStringLiteral("no session bus"));
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUrl.toString()} << QString();
    // The call does not wait for an answer: true means the request was sent, not that the file
    // manager selected the item.
    bus.asyncCall(call);
    return true;
}

} // namespace orlo::TerminalLinkOpener
