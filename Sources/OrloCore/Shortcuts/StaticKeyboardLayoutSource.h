#pragma once

#include "OrloCore/Shortcuts/KeyboardLayoutSource.h"

#include <QHash>

namespace orlo {

// A layout given by a fixed table of legends. The three reference layouts
// (U.S., French and German) are built once, on first use.
class StaticKeyboardLayoutSource final : public KeyboardLayoutSource {
public:
    StaticKeyboardLayoutSource(QString displayName, KeyboardGeometry geometry, QHash<QString, KeyLegend> legends,
                               bool altGr = false);

    QString displayName() const override { return m_displayName; }
    const KeyboardGeometry& geometry() const override { return m_geometry; }
    std::optional<KeyLegend> legend(const PhysicalKey& key) const override;
    bool hasAltGr() const override { return m_altGr; }

    const QHash<QString, KeyLegend>& legends() const { return m_legends; }

    static const StaticKeyboardLayoutSource& usQWERTY();
    static const StaticKeyboardLayoutSource& frenchAZERTY();
    static const StaticKeyboardLayoutSource& germanQWERTZ();

private:
    QString m_displayName;
    KeyboardGeometry m_geometry;
    QHash<QString, KeyLegend> m_legends;
    bool m_altGr = false;
};

} // namespace orlo
