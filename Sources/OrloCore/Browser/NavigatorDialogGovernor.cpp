/*
 * Limits how many dialogs a web view may show between navigations, and words the label and message
 * of a dialog.
 */
#include "OrloCore/Browser/NavigatorDialogGovernor.h"

#include <QTextBoundaryFinder>

namespace orlo {

bool NavigatorDialogGovernor::shouldSuppressDialog(quintptr webView)
{
    // Suppressed dialogs are counted as well. The fifth call gives 5 and is shown, the sixth gives
    // 6 and is not; navigationStarted() sets the count back to 0.
    const int count = counts.value(webView, 0) + 1;
    counts.insert(webView, count);
    return count > shownPerNavigation;
}

QString NavigatorDialogPresentation::originLabel(const QString& protocol, const QString& host, int port)
{
    if (host.isEmpty())
        return QStringLiteral("This page says:");
    if (port <= 0 || (protocol == u"https" && port == 443) || (protocol == u"http" && port == 80))
        return host + QStringLiteral(" says:");
    return host + u':' + QString::number(port) + QStringLiteral(" says:");
}

QString NavigatorDialogPresentation::message(const QString& text)
{
    constexpr int limit = 500;
    // Counting graphemes keeps the cut from splitting an emoji or an accented letter. A text of
    // exactly 500 is returned whole, without the ellipsis.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (finder.toNextBoundary() >= 0) {
        ++characters;
        if (characters == limit) {
            const qsizetype end = finder.position();
            if (end >= text.size())
                return text;
            return text.left(end) + QStringLiteral("\u2026");
        }
    }
    return text;
}

} // namespace orlo
