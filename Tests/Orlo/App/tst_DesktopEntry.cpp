// Orlo known to the desktop: the menu entry and icon that an install puts in
// place, and that scripts/run makes known for the user under $XDG_DATA_HOME
// without root; the dock badge and the notifications name that entry.

#include "Support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

const QString sourceRoot = QDir(QStringLiteral(ORLO_TEST_DATA_DIR "/../..")).absolutePath();

// The build folder of the application under test: where CMakeCache.txt is.
QString buildRoot()
{
    QDir dir = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).absoluteDir();
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    return dir.absolutePath();
}

QHash<QString, QString> entryKeys(const QString& path)
{
    QHash<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    return keys;
}

} // namespace

class DesktopEntryTest : public QObject {
    Q_OBJECT

private slots:
    // What scripts/run does after the build: the entry runs this build's
    // binary, the icon it names is there and draws, and a second run leaves
    // both alone.
    void madeKnownForTheUser()
    {
        QTemporaryDir data;
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        run.setProcessEnvironment(environment);
        run.start(sourceRoot + QStringLiteral("/scripts/desktop-entry"), {QStringLiteral(ORLO_APP_BINARY)});
        QVERIFY(run.waitForFinished(30000));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());

        const QString entry = data.filePath(QStringLiteral("applications/orlo.desktop"));
        const QString icon = data.filePath(QStringLiteral("icons/hicolor/scalable/apps/orlo.svg"));
        const QString binary = QFileInfo(QStringLiteral(ORLO_APP_BINARY)).canonicalFilePath();
        const QHash<QString, QString> keys = entryKeys(entry);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Orlo"));
        QCOMPARE(keys.value(QStringLiteral("Exec")), QLatin1Char('"') + binary + QLatin1Char('"'));
        QCOMPARE(keys.value(QStringLiteral("TryExec")), binary);
        QCOMPARE(keys.value(QStringLiteral("Icon")), QFileInfo(icon).completeBaseName());
        QVERIFY(QSvgRenderer(icon).isValid());
        // The names the badge and the notifications use.
        QCOMPARE(QFileInfo(entry).fileName(), QStringLiteral("orlo.desktop"));
        if (const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")); !validate.isEmpty())
            QCOMPARE(QProcess::execute(validate, {entry}), 0);

        const QDateTime written = QFileInfo(entry).lastModified();
        QTest::qWait(1100);
        run.start(sourceRoot + QStringLiteral("/scripts/desktop-entry"), {QStringLiteral(ORLO_APP_BINARY)});
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(QFileInfo(entry).lastModified(), written);
    }

    // An install puts the program, its entry and its icon where the desktop
    // looks for them.
    void installedWithTheProgram()
    {
        QTemporaryDir prefix;
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), buildRoot(), QStringLiteral("--prefix"),
                                                prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/Orlo"))).isExecutable());
        const QHash<QString, QString> keys = entryKeys(prefix.filePath(QStringLiteral("share/applications/orlo.desktop")));
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("Orlo"));
        QVERIFY(QSvgRenderer(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/")
                                             + keys.value(QStringLiteral("Icon")) + QStringLiteral(".svg")))
                    .isValid());
    }
};

QTEST_MAIN(DesktopEntryTest)
#include "tst_DesktopEntry.moc"
