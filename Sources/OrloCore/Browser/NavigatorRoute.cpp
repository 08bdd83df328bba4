/*
 * Sorts a link by its scheme alone, so "mailto:" and "file:" links go to the system and a relative
 * link goes nowhere.
 */
#include "OrloCore/Browser/NavigatorRoute.h"

namespace orlo::NavigatorRoute {

NavigatorDestination destination(const QUrl& link)
{
    const QString scheme = link.scheme().toLower();
    if (scheme.isEmpty())
        return NavigatorDestination::ignore();
    if (scheme == u"http" || scheme == u"https" || scheme == u"about" || scheme == u"data" || scheme == u"blob")
        return NavigatorDestination::navigator(link);
    return NavigatorDestination::system(link);
}

} // namespace orlo::NavigatorRoute
