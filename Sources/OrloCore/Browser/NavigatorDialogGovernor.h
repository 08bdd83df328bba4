#pragma once

#include <QHash>
#include <QString>

namespace orlo {

// Counts the JavaScript dialogs each web view asked for since its last
// navigation start; the sixth and later ones are answered at once.
struct NavigatorDialogGovernor {
    static constexpr int shownPerNavigation = 5;
    QHash<quintptr, int> counts;

    // Counts one more dialog; true when it must be suppressed.
    bool shouldSuppressDialog(quintptr webView);
    void navigationStarted(quintptr webView) { counts.insert(webView, 0); }
};

namespace NavigatorDialogPresentation {
// "example.com says:", "localhost:3000 says:" (a default port is left out),
// "This page says:" without a host.
QString originLabel(const QString& protocol, const QString& host, int port);
// The page's message, cut to 500 characters and "…".
QString message(const QString& text);
} // namespace NavigatorDialogPresentation

} // namespace orlo
