#pragma once

#include <QString>

namespace orlo::test {

// A path below the shared recorded fixtures (transcripts, agent config files).
QString fixturePath(const QString& relative);
// A path below Tests/Data.
QString dataPath(const QString& relative);

} // namespace orlo::test
