/*
 * Holds the small decisions around a page's life: how a load error is worded, what follows when a
 * page closes itself, how long a silent load may last and which zoom rung comes next. Each
 * function works from its arguments alone, except the time-out, which reads the environment on
 * each call.
 */
#include "OrloCore/Browser/NavigatorFailure.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orlo {

NavigatorFailure NavigatorFailure::from(const NavigatorLoadError& error, const std::optional<QUrl>& url)
{
    const std::optional<QUrl> failing = error.failingURL ? error.failingURL : url;
    if (failing) {
        const QString host = failing->host().toLower();
        if (host == u"localhost" || host == u"127.0.0.1" || host == u"::1")
            return localhostUnreachable(*failing);
    }
    return loadFailed(failing, error.description);
}

bool NavigatorFailure::isCancellation(const NavigatorLoadError& error)
{
    return error.domain == NavigatorLoadError::urlDomain && error.code == NavigatorLoadError::cancelledCode;
}

QString NavigatorFailure::message() const
{
    if (kind == Kind::localhostUnreachable) {
        // Relies on localhostUnreachable always carrying an address; a failure of that kind built
        // without one must not reach this line.
        const QUrl& url = *address;
        // port() is -1 when the address names none, and the text then falls back to the host.
        if (url.port() >= 0)
            return QStringLiteral("Nothing is listening on :%1").arg(url.port());
        return QStringLiteral("Nothing is listening on ") + (url.host().isEmpty() ? url.toString() : url.host());
    }
    if (!address)
        return reason;
    return QStringLiteral("Couldn't load ") + address->toString() + QStringLiteral(" \u2014 ") + reason;
}

NavigatorSelfClose NavigatorSelfClose::disposition(const std::optional<QUrl>& openerURL, const std::optional<QUrl>& currentURL,
                                                   bool isPopupWindow)
{
    if (isPopupWindow)
        return {Kind::dismiss, {}};
    // With no opener, or one equal to the current page, there is nothing different to go back to.
    if (!openerURL || openerURL == currentURL)
        return {Kind::stay, {}};
    return {Kind::restore, *openerURL};
}

int NavigatorLoadTimeout::milliseconds()
{
    bool set = false;
    const int configured = qEnvironmentVariableIntValue("ORLO_LOAD_TIMEOUT_MS", &set);
    // Unset, non-numeric, zero and negative values all give the default of 60000.
    return set && configured > 0 ? configured : 60000;
}

double NavigatorZoom::step(double from, int by)
{
    constexpr int count = int(std::size(ladder));
    int nearest = 0;
    // Any comparison with NaN is false, so it is kept out of the search and counts as the lowest
    // rung.
    if (!std::isnan(from)) {
        double best = std::abs(ladder[0] - from);
        // The strict "<" keeps the earlier rung on a tie: 2.25 snaps to 2.0. From 1.1 the nearest
        // rung is 1.15, so one step up gives 1.25.
        for (int i = 1; i < count; ++i)
            if (const double distance = std::abs(ladder[i] - from); distance < best) {
                best = distance;
                nearest = i;
            }
    }
    const int index = std::clamp(nearest + by, 0, count - 1);
    return ladder[index];
}

} // namespace orlo
