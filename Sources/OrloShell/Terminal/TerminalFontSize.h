#pragma once

#include "OrloCore/Foundation/Result.h"

#include <QObject>

#include <optional>

class QSettings;

namespace orlo {

// The terminal font size shared by all panels, kept in the preferences under
// "terminalFontPoints". Every change also sets the theme's font size, which
// views pick up the next time the theme is applied to them.
class TerminalFontSize : public QObject {
    Q_OBJECT
public:
    static constexpr double standard = 13;
    static constexpr double smallest = 9;
    static constexpr double largest = 24;
    static inline const char* const preferenceKey = "terminalFontPoints";

    // Reads the stored size (13 when missing or not a number), clamped. Writes
    // nothing. The settings object must outlive this one.
    explicit TerminalFontSize(QSettings* defaults, QObject* parent = nullptr);

    static double clamp(double points);

    double points() const { return m_points; }
    QSettings* defaults() const { return m_defaults; }

    // Adds the step (clamped): whether the settings file took the new size;
    // nothing, with nothing written, when that changes nothing.
    std::optional<Status> nudge(double step);
    // Back to 13, as nudge(); nothing when already there.
    std::optional<Status> reset();

signals:
    void pointsChanged(double points);

private:
    Status setPoints(double points);

    double m_points = standard;
    QSettings* m_defaults;
};

} // namespace orlo
