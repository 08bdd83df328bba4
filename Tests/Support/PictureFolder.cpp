/*
 * Picks the folder on the first path() call and hands out the same one afterwards; what becomes of
 * a temporary one is settled in the destructor, from what noteResult() recorded.
 */
#include "PictureFolder.h"

#include <QDir>
#include <QTest>

namespace orlo::test {

PictureFolder::~PictureFolder()
{
    if (!m_temporary)
        return;
    if (m_keep) {
        m_temporary->setAutoRemove(false);
        qInfo("Pictures of the failed test are kept in %s", qPrintable(m_folder));
    }
}

QString PictureFolder::path(const QString& fileName)
{
    if (m_folder.isEmpty()) {
        if (const QString chosen = qEnvironmentVariable("ORLO_RENDER_DIR"); !chosen.isEmpty()) {
            m_folder = chosen;
            QDir().mkpath(m_folder);
        } else {
            m_temporary = std::make_unique<QTemporaryDir>();
            m_folder = m_temporary->path();
        }
    }
    return m_folder + QLatin1Char('/') + fileName;
}

void PictureFolder::noteResult()
{
    // Only ever set, so a later passing test cannot undo an earlier failure.
    if (QTest::currentTestFailed())
        m_keep = true;
}

} // namespace orlo::test
