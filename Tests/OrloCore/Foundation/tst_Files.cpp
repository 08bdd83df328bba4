/*
 * Exercises the file helpers against a real file system, with permissions, symbolic links, FIFOs
 * and a device in play. Every test works in its own temporary folder, which goes away when the
 * test ends. Results are checked from outside the helpers, by reading the file back or asking for
 * its mode, so a call that reports failure but still changed something is noticed. The bounded
 * readers and the check that goes with them are run over one table of file kinds and must agree on
 * what they refuse.
 */
#include "Support/FifoRescue.h"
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

// Uses lstat, so for a symbolic link the mode is that of the link and not of its target. The mask
// drops the file type and keeps the permission bits with setuid, setgid and sticky. A path that
// cannot be examined gives 0, which equals none of the modes expected here.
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
        // Neither a nor b exists yet, so the write has to create both folders.
        QVERIFY(files::writeAtomically(path, "one").ok());
        QCOMPARE(readFile(path), QByteArray("one"));
        QCOMPARE(modeOf(path), mode_t(0644));

        ::chmod(QFile::encodeName(path).constData(), 0640);
        // Mode 0640 differs from the 0644 a new file was given above. If replacing the file gave
        // it the default mode again, the check after this write would show it.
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
        // The folder was made and set to 0755 beforehand, so the check for 0700 proves that
        // writing a private file also tightens a parent folder that already exists.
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

        // All three calls meet a link whose target exists and can be written. Reading the target
        // afterwards matters as much as the failures, since a call could follow the link, write,
        // and only then report an error.
        QVERIFY(!files::writePrivateFile(link, "evil").ok());
        QVERIFY(!files::readNoFollow(link).ok());
        QVERIFY(!files::createExclusive(link, "evil").ok());
        QCOMPARE(readFile(victim), QByteArray("keep"));

        const QString linkedFolder = dir.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(dir.path(), linkedFolder));
        // The link leads to a real folder, so it is refused for being a link and not for lack of a
        // folder behind it.
        QVERIFY(!files::ensurePrivateDirectory(linkedFolder).ok());
        QVERIFY(files::isSymbolicLink(linkedFolder));
    }

    // The one bounded reader: what stands under the name decides, never a
    // wait (a FIFO) and never more than the cap (a device, a large file). A
    // link is read through only when asked; a file over the cap gives its
    // start to a reader of prefixes. The check made before a library that
    // waits opens a file agrees with the reader.
    void boundedReads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<QByteArray>("expected"); // empty: a failure
        QTest::addColumn<QString>("reason");
        QTest::newRow("regular") << "regular" << false << false << QByteArray("0123456789") << QString();
        // The large file holds 13 bytes against a cap of 10. Asked for a prefix, the same file
        // gives its first 10 bytes and no error.
        QTest::newRow("over the cap") << "large" << false << false << QByteArray() << "larger than 10 bytes";
        QTest::newRow("over the cap, prefix") << "large" << false << true << QByteArray("0123456789") << QString();
        QTest::newRow("FIFO") << "fifo" << true << false << QByteArray() << "is a FIFO";
        QTest::newRow("folder") << "folder" << true << false << QByteArray() << "is a folder";
        // Neither following links nor settling for a prefix makes a device readable: the refusal
        // rests on what the link leads to.
        QTest::newRow("link to /dev/zero") << "zero" << true << true << QByteArray() << "is a device";
        QTest::newRow("link to a file, refused") << "link" << false << false << QByteArray() << "is a symbolic link";
        QTest::newRow("link to a file, followed") << "link" << true << false << QByteArray("0123456789") << QString();
        QTest::newRow("link to a FIFO, followed") << "fifoLink" << true << false << QByteArray() << "is a FIFO";
    }

    void boundedReads()
    {
        QFETCH(QString, kind);
        QFETCH(bool, follow);
        QFETCH(bool, prefix);
        QFETCH(QByteArray, expected);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        const QString target = dir.filePath(QStringLiteral("target"));
        // Written for every kind, though only the link rows point at it.
        QVERIFY(files::writeAtomically(target, "0123456789").ok());
        if (kind == u"regular") {
            QVERIFY(files::writeAtomically(path, "0123456789").ok());
        } else if (kind == u"large") {
            QVERIFY(files::writeAtomically(path, "0123456789abc").ok());
        } else if (kind == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == u"zero") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == u"link") {
            QVERIFY(QFile::link(target, path));
        } else {
            // The remaining kind is fifoLink: the FIFO stands beside the target under its own
            // name, and the path is a link to it.
            QCOMPARE(::mkfifo(QFile::encodeName(target + QStringLiteral(".fifo")).constData(), 0600), 0);
            QVERIFY(QFile::link(target + QStringLiteral(".fifo"), path));
        }
        const files::Links links = follow ? files::Links::follow : files::Links::refuse;
        // Set up before the reads, because a read that opened the FIFO and waited would never get
        // to a later line. In rows without a FIFO the name given here does not exist.
        test::FifoRescue rescue(kind == u"fifo" ? path : target + QStringLiteral(".fifo"), std::chrono::seconds(5), false);
        const Result<QByteArray> read =
            prefix ? files::readRegularFilePrefix(path, 10, links) : files::readRegularFile(path, 10, links);
        // Takes the same path, cap and link rule as the read, so the two answers can be compared.
        const std::optional<QString> refused = files::notRegularReason(path, 10, links);
        QVERIFY2(!rescue.finish(), "the read waited on the FIFO");
        if (expected.isEmpty()) {
            QVERIFY(!read.ok());
            QVERIFY2(read.reason().contains(reason), qPrintable(read.reason()));
            // The check has no prefix form, so its refusal is compared only with that of the
            // whole-file reader.
            if (!prefix) {
                QVERIFY(refused);
                QVERIFY2(refused->contains(reason), qPrintable(*refused));
            }
        } else {
            QVERIFY2(read.ok(), qPrintable(read.reason()));
            QCOMPARE(*read, expected);
            // Among the rows that succeed, large appears only as a prefix read. There the two
            // differ on purpose: the reader returns the first 10 bytes while the check still
            // reports a file over the cap.
            QCOMPARE(refused.has_value(), kind == u"large");
        }
    }

    void exclusiveCreateRefusesAnExistingFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("once"));
        QVERIFY(files::createExclusive(path, "first").ok());
        // The second create must fail and leave the first content in place, which the two reads
        // below confirm.
        QVERIFY(!files::createExclusive(path, "second").ok());
        QCOMPARE(readFile(path), QByteArray("first"));
        QCOMPARE(*files::readNoFollow(path), QByteArray("first"));
    }

    void moveAsideNeverOverwrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("workspace.json"));
        const QDateTime time(QDate(2026, 12, 14), QTime(8, 25, 5), Qt::UTC);
        // The time is written in UTC with hyphens in place of the colons, so 08:25:05 becomes
        // 08-25-05Z.
        QCOMPARE(files::corruptSuffix(time), QStringLiteral(".corrupt-2026-12-14T08-25-05Z"));

        QVERIFY(files::writeAtomically(path, "bad one").ok());
        auto first = files::moveAsideCorrupt(path, time);
        QVERIFY(first.ok());
        QCOMPARE(*first, path + QStringLiteral(".corrupt-2026-12-14T08-25-05Z"));
        QVERIFY(!QFile::exists(path));

        QVERIFY(files::writeAtomically(path, "bad two").ok());
        // Passing the same time again forces a clash of names. The second file gets "-2" after the
        // full suffix, and both contents survive.
        auto second = files::moveAsideCorrupt(path, time);
        QVERIFY(second.ok());
        QCOMPARE(*second, *first + QStringLiteral("-2"));
        QCOMPARE(readFile(*first), QByteArray("bad one"));
        QCOMPARE(readFile(*second), QByteArray("bad two"));

        // With nothing to move the call reports a failure, not a quiet success.
        QVERIFY(!files::moveAsideCorrupt(dir.filePath(QStringLiteral("missing")), time).ok());
    }

    void privateTemporaryFolders()
    {
        QTemporaryDir runtime;
        // Points the helper at a folder of this test. The variable stays set for the rest of the
        // process, and this slot runs last, so a test added below it would inherit the path of a
        // folder that has been removed.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        auto first = files::makePrivateTemporaryDirectory(QStringLiteral("review"));
        auto second = files::makePrivateTemporaryDirectory(QStringLiteral("review"));
        QVERIFY(first.ok() && second.ok());
        QVERIFY(*first != *second);
        QVERIFY(first->startsWith(runtime.path() + QStringLiteral("/orlo/review-")));
        // The shared orlo folder has to be private too, not just the folder made inside it for
        // each call.
        QCOMPARE(modeOf(runtime.path() + QStringLiteral("/orlo")), mode_t(0700));
        QCOMPARE(modeOf(*first), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_Files.moc"
