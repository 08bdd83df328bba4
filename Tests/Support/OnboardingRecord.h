#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

namespace orlo::test {

// The first-start welcome covers the screen when the application starts on a
// workspace without a space, unless the user's preferences record it as
// completed. A test that starts the application for something else writes
// the record first, into the preferences file the started application reads
// (XDG_CONFIG_HOME, else HOME/.config, of the environment it is given).
namespace OnboardingRecord {
QString settingsFile(const QProcessEnvironment& environment);
void writeCompleted(const QProcessEnvironment& environment);
// Writes any value (a test of bad records); an invalid value removes it.
void write(const QProcessEnvironment& environment, const QVariant& value);
} // namespace OnboardingRecord

} // namespace orlo::test
