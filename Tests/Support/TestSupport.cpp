#include "TestSupport.h"

namespace orlo::test {

QString fixturePath(const QString& relative)
{
    return QStringLiteral(ORLO_FIXTURES_DIR "/") + relative;
}

QString dataPath(const QString& relative)
{
    return QStringLiteral(ORLO_TEST_DATA_DIR "/") + relative;
}

} // namespace orlo::test
