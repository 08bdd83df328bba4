#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace orlo {

// The one report a page sends: the review page saw the end of a file.
struct ReviewBridgeEvent {
    // A file's path as its section carries it; never empty.
    QString fileVisiblePath;
    bool operator==(const ReviewBridgeEvent&) const = default;
};

// The bridge between generated pages and the application. Pages post plain
// objects through window.orlo.postMessage (present only in views that relay
// events); the application calls page functions by evaluating the scripts
// below, every string passed as a one-element JSON array indexed with [0].
namespace ReviewBridge {

// The name under which pages reach the application.
inline constexpr const char* handlerName = "orlo";

// The review page's script element: reports each open file section whose last
// line scrolls into view, once per path and page load, and defines
// orloReveal(anchorId).
const QString& script();

// {kind: "fileVisible", path: <non-empty text>}; anything else gives none.
std::optional<ReviewBridgeEvent> event(const QJsonValue& body);

// Scripts evaluated in a page.
QString revealCall(const QString& anchorId);
QString scrollToAnchorCall(const QString& elementId);
QString readScrollCall();
QString restoreScrollCall(double y);

} // namespace ReviewBridge

} // namespace orlo
