#pragma once

#include "Orlo/UI/Chrome/GlassTreatment.h"
#include "OrloCore/Foundation/Result.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSettings;

namespace orlo {

// How much of the desktop shows through the glass theme, in four steps.
enum class GlassGraduation { frosted, tuned, showcase, crazy };

namespace GlassLevels {

struct Level {
    GlassGraduation graduation;
    QString rawValue;
    QString label;
    QString caption;
    double tint;        // the veil's opacity
    double bandBase;    // of the panel header bands
    double rimBase;     // of the card rims
    double terminalOpacity;
};

// The four levels in order.
const QList<Level>& all();
const Level& level(GlassGraduation graduation);
QString rawValue(GlassGraduation graduation);
// Exact and case-sensitive.
std::optional<GlassGraduation> fromRawValue(const QString& raw);
inline constexpr GlassGraduation defaultLevel = GlassGraduation::tuned;

} // namespace GlassLevels

// The white opacities of the panel chrome on glass: the header band's
// gradient, the veil behind a panel's body and the card rims' gradient.
struct PanelGlassChrome {
    double bandTop = 0;
    double bandBottom = 0;
    double cardTint = 0;
    double rimTop = 0;
    double rimBottom = 0;
    bool operator==(const PanelGlassChrome&) const = default;
};

// What a window derives from its theme and the glass level. Only the glass
// theme is see-through; the others are opaque whatever the level.
namespace GlassDerivation {

GlassTreatment treatment(bool glassTheme, GlassGraduation graduation);
// None for an opaque treatment.
std::optional<PanelGlassChrome> chrome(const GlassTreatment& treatment, GlassGraduation graduation);
double terminalOpacity(bool glassTheme, GlassGraduation graduation);

} // namespace GlassDerivation

// The user's glass level, kept under "appearance.glass.graduation.v1". Main
// thread; one for the process. Setting another level stores it, signals and
// calls onChange (which re-applies the theme to every window).
class GlassGraduationStore : public QObject {
    Q_OBJECT

public:
    static inline const QString preferenceKey = QStringLiteral("appearance.glass.graduation.v1");

    // Reads the stored level (a missing or unknown value is tuned; nothing is written).
    explicit GlassGraduationStore(QSettings& settings, QObject* parent = nullptr);

    GlassGraduation graduation() const { return m_graduation; }
    // Applies the level either way; the outcome says whether the settings
    // file took it.
    Status setGraduation(GlassGraduation graduation);

    std::function<void(GlassGraduation)> onChange;

signals:
    void graduationChanged(GlassGraduation graduation);

private:
    QSettings& m_settings;
    GlassGraduation m_graduation = GlassLevels::defaultLevel;
};

} // namespace orlo
