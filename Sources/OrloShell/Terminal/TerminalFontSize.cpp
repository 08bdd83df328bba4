/*
 * Holds one size in points, read from the settings at construction and passed on to TerminalTheme
 * at once. nudge() and reset() only work out a target; setPoints() is where a changed size is
 * stored, saved and announced. The constructor bypasses it, so loading neither writes nor emits.
 */
#include "OrloShell/Terminal/TerminalFontSize.h"

#include "OrloCore/Foundation/SettingsFile.h"
#include "OrloShell/Terminal/TerminalTheme.h"

#include <QSettings>

#include <cmath>

namespace orlo {

TerminalFontSize::TerminalFontSize(QSettings* defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    double stored = standard;
    if (m_defaults) {
        const QVariant value = m_defaults->value(QLatin1String(preferenceKey));
        // Only a number counts; INI files hand numbers back as text, so a text
        // that reads fully as a number is accepted as one.
        bool ok = false;
        double number = 0;
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float || value.typeId() == QMetaType::Int
            || value.typeId() == QMetaType::LongLong) {
            number = value.toDouble(&ok);
        } else if (value.typeId() == QMetaType::QString) {
            number = value.toString().trimmed().toDouble(&ok);
        }
        if (ok && std::isfinite(number))
            stored = number;
    }
    m_points = clamp(stored);
    TerminalTheme::setFontPoints(m_points);
}

double TerminalFontSize::clamp(double points)
{
    // Written as a negation so that NaN, which fails every comparison, ends at the smallest size
    // instead of passing through.
    if (!(points > smallest))
        return smallest;
    if (points > largest)
        return largest;
    return points;
}

std::optional<Status> TerminalFontSize::nudge(double step)
{
    // Clamping before the comparison makes a step at a limit no change: 24 + 1 gives 24 again.
    const double next = clamp(m_points + step);
    if (next == m_points)
        return std::nullopt;
    return setPoints(next);
}

std::optional<Status> TerminalFontSize::reset()
{
    if (m_points == standard)
        return std::nullopt;
    return setPoints(standard);
}

Status TerminalFontSize::setPoints(double points)
{
    // Member and theme change before the signal, so a slot reading either sees the new size, even
    // when saving failed.
    m_points = points;
    TerminalTheme::setFontPoints(points);
    Status saved;
    if (m_defaults) {
        m_defaults->setValue(QLatin1String(preferenceKey), points);
        saved = SettingsFile::syncLogged(*m_defaults, QStringLiteral("save the terminal font size"));
    }
    emit pointsChanged(points);
    return saved;
}

} // namespace orlo
