#include "Support/TestSupport.h"
#include "OrloCore/Foundation/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using orlo::test::readFile;

using namespace orlo;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

class FilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void atomicWriteCreatesFoldersAndKeepsMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/state.json"));
        QVERIFY(files::writeAtomically(path, "one").ok());
        QCOMPARE(readFile(path), QByteArray("one"));
        QCOMPARE(modeOf(path), mode_t(0644));

        ::chmod(QFile::encodeName(path).constData(), 0640);
        QVERIFY(files::writeAtomically(path, "two").ok());
        QCOMPARE(readFile(path), QByteArray("two"));
        QCOMPARE(modeOf(path), mode_t(0640));
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files).size(), 1);
    }

    void privateFilesAndFolders()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QString path = folder + QStringLiteral("/orlo.mcp.json");
        QVERIFY(files::writePrivateFile(path, "{}").ok());
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void symbolicLinksAreNeverFollowed()
    {
        QTemporaryDir dir;
        const QString victim = dir.filePath(QStringLiteral("victim"));
        QVERIFY(files::writeAtomically(victim, "keep").ok());
        const QString link = dir.filePath(QStringLiteral("private/link"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("private"))));
        QVERIFY(QFile::link(victim, link));

        QVERIFY(!files::writePrivateFile(link, "evil").ok());
        QVERIFY(!files::readNoFollow(link).ok());
        QVERIFY(!files::createExclusive(link, "evil").ok());
        QCOMPARE(readFile(victim), QByteArray("keep"));

        const QString linkedFolder = dir.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(dir.path(), linkedFolder));
        QVERIFY(!files::ensurePrivateDirectory(linkedFolder).ok());
        QVERIFY(files::isSymbolicLink(linkedFolder));
    }

    void exclusiveCreateRefusesAnExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("once"));
        QVERIFY(files::createExclusive(path, "first").ok());
        QVERIFY(!files::createExclusive(path, "second").ok());
        QCOMPARE(readFile(path), QByteArray("first"));
        QCOMPARE(*files::readNoFollow(path), QByteArray("first"));
    }

    void moveAsideNeverOverwrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("workspace.json"));
        const QDateTime time(QDate(2026, 12, 14), QTime(8, 25, 5), Qt::UTC);
        QCOMPARE(files::corruptSuffix(time), QStringLiteral(".corrupt-2026-12-14T08-25-05Z"));

        QVERIFY(files::writeAtomically(path, "bad one").ok());
        auto first = files::moveAsideCorrupt(path, time);
        QVERIFY(first.ok());
        QCOMPARE(*first, path + QStringLiteral(".corrupt-2026-12-14T08-25-05Z"));
        QVERIFY(!QFile::exists(path));

        QVERIFY(files::writeAtomically(path, "bad two").ok());
        auto second = files::moveAsideCorrupt(path, time);
        QVERIFY(second.ok());
        QCOMPARE(*second, *first + QStringLiteral("-2"));
        QCOMPARE(readFile(*first), QByteArray("bad one"));
        QCOMPARE(readFile(*second), QByteArray("bad two"));

        QVERIFY(!files::moveAsideCorrupt(dir.filePath(QStringLiteral("missing")), time).ok());
    }

    void privateTemporaryFolders()
    {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        auto first = files::makePrivateTemporaryDirectory(QStringLiteral("review"));
        auto second = files::makePrivateTemporaryDirectory(QStringLiteral("review"));
        QVERIFY(first.ok() && second.ok());
        QVERIFY(*first != *second);
        QVERIFY(first->startsWith(runtime.path() + QStringLiteral("/orlo/review-")));
        QCOMPARE(modeOf(runtime.path() + QStringLiteral("/orlo")), mode_t(0700));
        QCOMPARE(modeOf(*first), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_Files.moc"
