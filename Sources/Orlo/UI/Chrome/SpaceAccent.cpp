/*
 * Holds a fixed, ordered table of tones and turns an optional id into a colour, choosing the light
 * or dark variant by the given or current appearance and falling back to the system accent.
 */
#include "Orlo/UI/Chrome/SpaceAccent.h"

#include "Orlo/UI/Chrome/ChromeColours.h"

namespace orlo {

const QList<SpaceAccent::Tone>& SpaceAccent::all()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<Tone> tones{
        {QStringLiteral("blue"), QStringLiteral("Blue"), QColor(47, 111, 235), QColor(110, 155, 255)},
        {QStringLiteral("teal"), QStringLiteral("Teal"), QColor(15, 118, 110), QColor(78, 205, 196)},
        {QStringLiteral("green"), QStringLiteral("Green"), QColor(47, 138, 75), QColor(107, 203, 119)},
        {QStringLiteral("amber"), QStringLiteral("Amber"), QColor(178, 116, 10), QColor(227, 168, 59)},
        {QStringLiteral("rust"), QStringLiteral("Rust"), QColor(180, 85, 43), QColor(224, 133, 83)},
        {QStringLiteral("rose"), QStringLiteral("Rose"), QColor(192, 65, 107), QColor(238, 123, 162)},
        {QStringLiteral("violet"), QStringLiteral("Violet"), QColor(122, 79, 209), QColor(174, 141, 245)},
        {QStringLiteral("slate"), QStringLiteral("Slate"), QColor(83, 97, 111), QColor(154, 167, 180)},
    };
    return tones;
}

Appearance SpaceAccent::current()
{
    return DesktopAppearance::effective().value_or(Appearance::light);
}

QColor SpaceAccent::colour(const std::optional<QString>& id, std::optional<Appearance> appearance)
{
    // Tested first because `*id` below must not be read from an empty optional.
    if (!id)
        return ChromeColours::systemAccent();
    for (const Tone& tone : all()) {
        // Case counts: "Teal" finds no tone, while "teal" with dark given yields (78, 205, 196).
        if (tone.id == *id)
            return appearance.value_or(current()) == Appearance::dark ? tone.onDark : tone.onLight;
    }
    return ChromeColours::systemAccent();
}

} // namespace orlo
