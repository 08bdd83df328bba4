#pragma once

#include <QString>

#include <variant>

namespace orlo {

// The glass variant a surface uses when it is not frosted.
enum class GlassMaterial { regular, clear };

inline QString rawValue(GlassMaterial material)
{
    return material == GlassMaterial::clear ? QStringLiteral("clear") : QStringLiteral("regular");
}

// How a glazed surface draws its background: see-through, with a veil of
// `tint` over a frosted backing (frost) or over the plain glass effect; or
// opaque, in its own colour.
struct GlassTreatment {
    struct Glass {
        GlassMaterial material = GlassMaterial::regular;
        double tint = 0;
        bool frost = true;

        bool operator==(const Glass&) const = default;
    };
    struct Opaque {
        bool operator==(const Opaque&) const = default;
    };

    std::variant<Glass, Opaque> value = Opaque{};

    static GlassTreatment glass(GlassMaterial material, double tint, bool frost) { return {Glass{material, tint, frost}}; }
    static GlassTreatment opaque() { return {Opaque{}}; }

    bool isOpaque() const { return std::holds_alternative<Opaque>(value); }
    const Glass* glassValue() const { return std::get_if<Glass>(&value); }

    bool operator==(const GlassTreatment&) const = default;
};

} // namespace orlo
