/*
 * Defines the four glass levels, derives a window's look from one of them and stores the user's
 * choice. The numbers start in the table in all(); GlassDerivation turns a row into a treatment,
 * the panel chrome and the terminal opacity. GlassGraduationStore reads the saved name once at
 * construction, and later changes go through setGraduation, which saves before it notifies.
 */
#include "Orlo/UI/Chrome/GlassGraduation.h"

#include "OrloCore/Foundation/SettingsFile.h"

#include <QSettings>

#include <algorithm>

namespace orlo {

const QList<GlassLevels::Level>& GlassLevels::all()
{
    // Rows must stay in the order of the enum, because level() uses the enum's value as the index.
    // The second string of a row is what the settings store, so renaming it would make saved
    // choices fall back to the default.
    static const QList<Level> levels{
        {GlassGraduation::frosted, QStringLiteral("frosted"), QStringLiteral("Frosted"),
         QStringLiteral("Chrome frosts; the terminal stays nearly solid."), 0.14, 0.12, 0.35, 0.72},
        {GlassGraduation::tuned, QStringLiteral("tuned"), QStringLiteral("Tuned"),
         QStringLiteral("The default. Desktop reads through as colour, text keeps its ground."), 0.08, 0.12, 0.35, 0.55},
        {GlassGraduation::showcase, QStringLiteral("showcase"), QStringLiteral("Showcase"),
         QStringLiteral("Clearly glass. Judge it against the wallpaper you actually use."), 0.05, 0.14, 0.38, 0.42},
        {GlassGraduation::crazy, QStringLiteral("crazy"), QStringLiteral("Crazy"),
         QStringLiteral("Barely there. Readability now depends on your desktop picture."), 0.02, 0.16, 0.40, 0.22},
    };
    return levels;
}

const GlassLevels::Level& GlassLevels::level(GlassGraduation graduation)
{
    return all()[int(graduation)];
}

QString GlassLevels::rawValue(GlassGraduation graduation)
{
    return level(graduation).rawValue;
}

std::optional<GlassGraduation> GlassLevels::fromRawValue(const QString& raw)
{
    for (const Level& level : all()) {
        if (level.rawValue == raw)
            return level.graduation;
    }
    return std::nullopt;
}

GlassTreatment GlassDerivation::treatment(bool glassTheme, GlassGraduation graduation)
{
    if (!glassTheme)
        return GlassTreatment::opaque();
    return GlassTreatment::glass(GlassMaterial::regular, GlassLevels::level(graduation).tint, true);
}

std::optional<PanelGlassChrome> GlassDerivation::chrome(const GlassTreatment& treatment, GlassGraduation graduation)
{
    const GlassTreatment::Glass* glass = treatment.glassValue();
    if (!glass)
        return std::nullopt;
    // The tint comes from the treatment but the bases from the level, so both arguments should
    // describe the same level. Tuned has t 0.08, b 0.12 and r 0.35, which gives a band from 0.296
    // to 0.1116, a card tint of 0.02 and a rim from 0.47 to 0.04. The caps at 1.0 keep the sums
    // valid as opacities.
    const double t = glass->tint;
    const double b = GlassLevels::level(graduation).bandBase;
    const double r = GlassLevels::level(graduation).rimBase;
    return PanelGlassChrome{std::min(1.0, b + 2.2 * t), std::min(1.0, 0.33 * b + 0.9 * t), 0.25 * t,
                            std::min(1.0, 1.5 * t + r), 0.5 * t};
}

double GlassDerivation::terminalOpacity(bool glassTheme, GlassGraduation graduation)
{
    return glassTheme ? GlassLevels::level(graduation).terminalOpacity : 1.0;
}

GlassGraduationStore::GlassGraduationStore(QSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    const QVariant stored = settings.value(preferenceKey);
    // A value of another type is passed over and leaves the default in place.
    if (stored.typeId() == QMetaType::QString)
        m_graduation = GlassLevels::fromRawValue(stored.toString()).value_or(GlassLevels::defaultLevel);
}

Status GlassGraduationStore::setGraduation(GlassGraduation graduation)
{
    // Choosing the current level again writes nothing and signals nobody.
    if (graduation == m_graduation)
        return Status::success();
    // Changed before the signal, so that a listener asking graduation() sees the new level.
    m_graduation = graduation;
    m_settings.setValue(preferenceKey, GlassLevels::rawValue(graduation));
    Status saved = SettingsFile::syncLogged(m_settings, QStringLiteral("save the glass level"));
    emit graduationChanged(graduation);
    if (onChange)
        onChange(graduation);
    return saved;
}

} // namespace orlo
