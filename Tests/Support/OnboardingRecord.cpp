/*
 * Points the preferences file of a given environment at a wanted onboarding record, so that an
 * application started with that environment reads it.
 */
#include "OnboardingRecord.h"

#include <QDir>
#include <QSettings>

namespace orlo::test::OnboardingRecord {

QString settingsFile(const QProcessEnvironment& environment)
{
    QString config = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An empty or relative XDG_CONFIG_HOME is ignored; with HOME=/tmp/a the file is then
    // /tmp/a/.config/Orlo/Orlo.ini.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.config");
    return config + QStringLiteral("/Orlo/Orlo.ini");
}

void write(const QProcessEnvironment& environment, const QVariant& value)
{
    QSettings settings(settingsFile(environment), QSettings::IniFormat);
    if (value.isValid())
        settings.setValue(QStringLiteral("onboardingCompletedVersion"), value);
    else
        settings.remove(QStringLiteral("onboardingCompletedVersion"));
    settings.sync();
}

void writeCompleted(const QProcessEnvironment& environment)
{
    write(environment, 1);
}

} // namespace orlo::test::OnboardingRecord
