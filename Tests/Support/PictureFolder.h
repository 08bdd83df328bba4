#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orlo::test {

// Where a test program saves the pictures it draws for a look: a folder of
// its own (ORLO_RENDER_DIR when set, else a new temporary folder), never a
// shared one. A temporary folder is removed when the program ends, unless a
// test failed: then it is kept and its path printed. Tell it of each test's
// result from the test object's cleanup().
class PictureFolder {
public:
    PictureFolder() = default;
    ~PictureFolder();
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // The path for a picture of that file name (the folder is made at first use).
    QString path(const QString& fileName);
    // Keeps the folder when the current test failed.
    void noteResult();

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_folder;
    bool m_keep = false;
};

} // namespace orlo::test
