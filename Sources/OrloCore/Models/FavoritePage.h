#pragma once

#include <QString>

#include <optional>

namespace orlo {

// A favourite browser page of a project.
struct FavoritePage {
    QString url{};
    std::optional<QString> title{};

    bool operator==(const FavoritePage&) const = default;
};

} // namespace orlo
