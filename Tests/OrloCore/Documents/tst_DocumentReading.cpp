// Reading a document for the reader: what each kind of file comes to, and
// the header texts of its location.

#include "OrloCore/Documents/DocumentReaderHeader.h"
#include "OrloCore/Documents/DocumentReaderState.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orlo;
using namespace orlo::test;

// Lets the test table store and fetch Kind values through Qt's meta-type system. The macro has to
// stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(orlo::DocumentReaderState::Kind)

class DocumentReadingTest : public QObject {
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // written to doc.md; "-" writes nothing
        QTest::addColumn<QString>("relative"); // what is read
        QTest::addColumn<DocumentReaderState::Kind>("kind");

        const auto ascii = [](qsizetype size) { return QByteArray(size, 'a'); };
        // The limit is inclusive: maxBytes bytes still load, and the next row shows that a single
        // byte more does not.
        QTest::newRow("exactly the limit") << ascii(DocumentReaderState::maxBytes) << "doc.md"
                                           << DocumentReaderState::Kind::loaded;
        QTest::newRow("one byte over") << ascii(DocumentReaderState::maxBytes + 1) << "doc.md"
                                       << DocumentReaderState::Kind::unreadable;
        QTest::newRow("empty") << QByteArray() << "doc.md" << DocumentReaderState::Kind::loaded;
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF# Title\n") << "doc.md"
                                         << DocumentReaderState::Kind::loaded;
        // The byte FF never occurs in UTF-8, and one bad byte refuses the whole file instead of
        // being replaced. The letter after the escape must not be a hex digit, or the compiler
        // would read it as part of the escape.
        QTest::newRow("invalid byte in the middle") << QByteArray("# a\xFFz\n") << "doc.md"
                                                     << DocumentReaderState::Kind::unreadable;
        // C3 opens a two-byte sequence whose second byte is absent, so a decoder that merely waits
        // for more input would miss the error.
        QTest::newRow("sequence cut at the end") << QByteArray("caf\xC3") << "doc.md"
                                                  << DocumentReaderState::Kind::unreadable;
        QTest::newRow("deleted") << QByteArray("-") << "gone.md" << DocumentReaderState::Kind::missing;
        // doc.md is a file here, so nothing can exist below it; that counts as missing, not
        // unreadable.
        QTest::newRow("under a file") << QByteArray("x") << "doc.md/b.md" << DocumentReaderState::Kind::missing;
        // Something does exist at this path, so a folder is unreadable, not missing.
        QTest::newRow("folder") << QByteArray("-") << "folder" << DocumentReaderState::Kind::unreadable;
    }

    void read()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, relative);
        QFETCH(DocumentReaderState::Kind, kind);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
        // An empty array is not the "-" marker, so the "empty" row really writes a file of zero
        // bytes.
        if (bytes != "-")
            writeFile(dir.filePath(QStringLiteral("doc.md")), bytes);
        const DocumentReaderState state = DocumentReaderState::read(dir.filePath(relative));
        QCOMPARE(state.kind, kind);
        // The mark is dropped from the text; left in, it would stand before the "#" and keep the
        // line from being a heading.
        if (kind == DocumentReaderState::Kind::loaded && bytes.startsWith("\xEF\xBB\xBF"))
            QCOMPARE(state.markdown, QStringLiteral("# Title\n"));
    }

    // Opening a named pipe must not wait for a writer.
    void namedPipeIsUnreadableAtOnce()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("pipe.md"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(DocumentReaderState::read(fifo).kind, DocumentReaderState::Kind::unreadable);
        // Catches a read that gives up only after a delay; one that waits for a writer without end
        // would never get here.
        QVERIFY(timer.elapsed() < 1000);
    }

    void fileWithoutPermissionIsUnreadable()
    {
        // Permission bits don't stop root from reading, so the file below would load and the check
        // would fail.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("secret.md"));
        writeFile(path, "# x");
        // Leaves the owner write permission alone, so the file exists but opening it for reading
        // fails.
        QFile::setPermissions(path, QFile::WriteOwner);
        QCOMPARE(DocumentReaderState::read(path).kind, DocumentReaderState::Kind::unreadable);
    }

    void header_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("displayPath");
        QTest::newRow("below home") << "/home/ann/docs/plan.md" << "plan.md" << "docs" << "~/docs/plan.md";
        // Shares its first characters with /home/ann but isn't below it, so it must not be
        // shortened to "~a/x.md".
        QTest::newRow("a neighbour of home") << "/home/anna/x.md" << "x.md" << "anna" << "/home/anna/x.md";
        // Only the display path is shortened; the file and folder names still come from the real
        // path.
        QTest::newRow("home itself") << "/home/ann" << "ann" << "home" << "~";
        QTest::newRow("in the root") << "/notes.md" << "notes.md" << "/" << "/notes.md";
    }

    void header()
    {
        QFETCH(QString, path);
        QFETCH(QString, fileName);
        QFETCH(QString, folderName);
        QFETCH(QString, displayPath);
        // Home is passed in, so the expected texts hold whoever runs the test.
        const DocumentReaderHeader header = DocumentReaderHeader::make(path, QStringLiteral("/home/ann"));
        QCOMPARE(header, (DocumentReaderHeader{fileName, folderName, displayPath}));
    }

    void unreadableMessageNamesTheLimit()
    {
        // The message needs just the file name, so an empty home will do. The size is spelled out
        // in the expected text and has to be changed here if the message changes.
        QCOMPARE(DocumentReaderHeader::make(QStringLiteral("/r/README.md"), QString()).unreadableMessage(),
                 QStringLiteral("README.md can't be shown: it isn't UTF-8 text, 2 MB or smaller."));
    }
};

QTEST_GUILESS_MAIN(DocumentReadingTest)
#include "tst_DocumentReading.moc"
