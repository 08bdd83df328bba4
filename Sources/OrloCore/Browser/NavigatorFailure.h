#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace orlo {

// A failed page load as the web engine reports it: its error domain and
// code, the text it gives, and the address that failed when it names one.
struct NavigatorLoadError {
    // The URL loading errors (a refused connection, a time-out, a
    // cancellation); the engine's own codes keep their domain.
    static inline const QString urlDomain = QStringLiteral("NSURLErrorDomain");
    static constexpr int cancelledCode = -999;

    QString domain = urlDomain;
    int code = 0;
    QString description;
    std::optional<QUrl> failingURL;

    static NavigatorLoadError cancelled() { return {urlDomain, cancelledCode, QStringLiteral("cancelled"), std::nullopt}; }
    bool operator==(const NavigatorLoadError&) const = default;
};

// Why the page could not be shown, as the panel's overlay says it.
struct NavigatorFailure {
    enum class Kind { localhostUnreachable, loadFailed };
    Kind kind = Kind::loadFailed;
    std::optional<QUrl> address; // always set for localhostUnreachable
    QString reason;              // loadFailed's message

    static NavigatorFailure localhostUnreachable(QUrl url) { return {Kind::localhostUnreachable, std::move(url), {}}; }
    static NavigatorFailure loadFailed(std::optional<QUrl> url, QString message)
    {
        return {Kind::loadFailed, std::move(url), std::move(message)};
    }

    // A local address (localhost, 127.0.0.1, ::1) is "nothing is listening";
    // the address in the error wins over the one being loaded.
    static NavigatorFailure from(const NavigatorLoadError& error, const std::optional<QUrl>& url);
    static bool isCancellation(const NavigatorLoadError& error);

    const std::optional<QUrl>& url() const { return address; }
    QString message() const;
    bool operator==(const NavigatorFailure&) const = default;
};

// What a panel does when its page closes itself.
struct NavigatorSelfClose {
    enum class Kind { restore, stay, dismiss };
    Kind kind = Kind::stay;
    QUrl url; // restore

    static NavigatorSelfClose disposition(const std::optional<QUrl>& openerURL, const std::optional<QUrl>& currentURL,
                                          bool isPopupWindow);
    bool operator==(const NavigatorSelfClose&) const = default;
};

namespace NavigatorUserAgent {
// The desktop user agent every browser panel's pages see.
inline const QString safari = QStringLiteral(
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/27.0 "
    "Safari/605.1.15");
} // namespace NavigatorUserAgent

namespace NavigatorLoadTimeout {
// How long a page's load may receive nothing before it is stopped: a
// minute, as a page request's time-out; ORLO_LOAD_TIMEOUT_MS shortens it
// where a test waits for it.
int milliseconds();
} // namespace NavigatorLoadTimeout

// The page zoom ladder.
namespace NavigatorZoom {
constexpr double standard = 1.0;
constexpr double ladder[] = {0.5, 0.75, 0.85, 1.0, 1.15, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Snaps to the nearest rung (the lower on a tie) and moves by the steps,
// stopping at either end.
double step(double from, int by);
} // namespace NavigatorZoom

} // namespace orlo
