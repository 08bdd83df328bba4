#pragma once

#include "OrloCore/Shortcuts/StaticKeyboardLayoutSource.h"

#include <QTest>

#include <memory>
#include <optional>

namespace orlo::test {

// The reference layout named "us", "fr" or "de".
inline const StaticKeyboardLayoutSource& referenceLayout(const QString& name)
{
    if (name == u"fr")
        return StaticKeyboardLayoutSource::frenchAZERTY();
    if (name == u"de")
        return StaticKeyboardLayoutSource::germanQWERTZ();
    return StaticKeyboardLayoutSource::usQWERTY();
}

// A layout that outlives the test, handed over as the application shares its
// layouts; the pointer does not own it.
inline std::shared_ptr<const KeyboardLayoutSource> borrowed(const KeyboardLayoutSource& layout)
{
    return std::shared_ptr<const KeyboardLayoutSource>(&layout, [](const KeyboardLayoutSource*) {});
}

// Compares a key's legend with the expected texts; no unshifted text means no legend.
inline bool legendIs(const std::optional<KeyLegend>& legend, const std::optional<QString>& unshifted,
                     const std::optional<QString>& shifted)
{
    if (!QTest::qCompare(legend.has_value(), unshifted.has_value(), "has legend", "expected", __FILE__, __LINE__))
        return false;
    return !legend
        || (QTest::qCompare(legend->unshifted, *unshifted, "unshifted", "expected", __FILE__, __LINE__)
            && QTest::qCompare(legend->shifted, shifted, "shifted", "expected", __FILE__, __LINE__));
}

} // namespace orlo::test
