#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orlo {

// A browser page closed recently in a project, kept so it can be reopened.
struct ClosedBrowserPage {
    QString url{};
    std::optional<QString> title{};
    QDateTime closedAt{};

    bool operator==(const ClosedBrowserPage&) const = default;
};

} // namespace orlo
