#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace orlo {

// What identifies a workspace window and the project it shows first. Stored
// as {"id": "<uuid>", "initialProjectId": "<id>"}; the project is written only
// when present.
struct WindowLaunchSpec {
    QUuid id;
    std::optional<QString> initialProjectId;

    bool operator==(const WindowLaunchSpec&) const = default;

    // A new window with a fresh id.
    static WindowLaunchSpec make(std::optional<QString> initialProjectId = std::nullopt);
    QJsonObject toJson() const;
    // None when "id" is missing or not a UUID; a missing or null project is none.
    static std::optional<WindowLaunchSpec> fromJson(const QJsonObject& object);
};

size_t qHash(const WindowLaunchSpec& spec, size_t seed = 0);

} // namespace orlo
