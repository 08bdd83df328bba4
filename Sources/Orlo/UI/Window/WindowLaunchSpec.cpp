/*
 * Makes window identities, converts them to and from JSON and hashes them in line with their
 * member-wise equality. Reading is strict about the id and lenient about the project: a project
 * value that isn't a string counts as none.
 */
#include "Orlo/UI/Window/WindowLaunchSpec.h"

#include <QHash>

namespace orlo {

WindowLaunchSpec WindowLaunchSpec::make(std::optional<QString> initialProjectId)
{
    return {QUuid::createUuid(), std::move(initialProjectId)};
}

QJsonObject WindowLaunchSpec::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()}};
    if (initialProjectId)
        object.insert(QStringLiteral("initialProjectId"), *initialProjectId);
    return object;
}

std::optional<WindowLaunchSpec> WindowLaunchSpec::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(id.toString());
    // fromString returns the null UUID for text it can't parse, so malformed ids end here.
    if (uuid.isNull())
        return std::nullopt;
    WindowLaunchSpec spec{uuid, std::nullopt};
    const QJsonValue project = object.value(QStringLiteral("initialProjectId"));
    if (project.isString())
        spec.initialProjectId = project.toString();
    return spec;
}

size_t qHash(const WindowLaunchSpec& spec, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, qHash(spec.id));
    // Presence is mixed in on its own because a spec without a project and one with an empty
    // project id compare unequal.
    seed = combine(seed, spec.initialProjectId.has_value());
    if (spec.initialProjectId)
        seed = combine(seed, qHash(*spec.initialProjectId));
    return seed;
}

} // namespace orlo
