#pragma once

#include "OrloShell/Terminal/TerminalLinkRoute.h"

#include <QString>
#include <QUrl>

#include <functional>

namespace orlo {

// Carries out a terminal link's target. Addresses go to the desktop only when
// they are web pages (http, https) or mail (mailto): any other scheme could
// start a program through the desktop's opener, so it is refused and logged.
namespace TerminalLinkOpener {

struct Handlers {
    // A web address for a browser panel; unset: the desktop's browser.
    std::function<void(const QUrl&)> openInNavigator;
    // A Markdown file for the document reader; unset: revealed instead.
    std::function<void(const QUrl&)> openDocument;
    // A file or folder to select in the file manager; unset: the desktop's
    // file manager over D-Bus.
    std::function<void(const QUrl&)> reveal;
    // The desktop's opener (tests replace it).
    std::function<bool(const QUrl&)> openWithDesktop;
};

// Whether the desktop may be handed this address for a target kind.
bool desktopMayOpen(const QUrl& url, TerminalLinkTarget::Kind kind);

// Performs the target; false when it was refused or ignored.
bool perform(const TerminalLinkTarget& target, const Handlers& handlers = {});

// The view's own behaviour for a clicked link when no owner takes it: web and
// mail addresses go to the desktop, nothing else.
bool openWithDesktop(const QString& link);

// Selects the item in the desktop's file manager (org.freedesktop.FileManager1);
// false, logged, for an address that is not a local file or without a
// session bus.
bool revealInFileManager(const QUrl& fileUrl);

} // namespace TerminalLinkOpener

} // namespace orlo
