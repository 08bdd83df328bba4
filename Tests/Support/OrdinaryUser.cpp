/*
 * Starts the running test executable again as an unprivileged user, limited to one test function,
 * and judges the result from its exit state and its printed log. The caller has to be root, since
 * both the chown and the switch of user need it.
 */
#include "OrdinaryUser.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <unistd.h>

namespace orlo::test {

namespace {

constexpr uid_t nobody = 65534;

} // namespace

bool isRoot()
{
    return ::geteuid() == 0;
}

OrdinaryUserRun rerunAsOrdinaryUser(const QString& testFunction)
{
    QTemporaryDir home;
    // The temporary directory is open to its owner alone, so the child could not use it as home
    // without this.
    if (!home.isValid() || ::chown(QFile::encodeName(home.path()).constData(), nobody, nobody) != 0)
        return {false, QStringLiteral("Could not make a home for the user nobody.")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    // Inherited XDG paths would take precedence over the new HOME.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CACHE_HOME"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // setpriv executes the test in its own place, so the exit code below is the test's.
    process.start(QStringLiteral("/usr/bin/setpriv"),
                  {QStringLiteral("--reuid=%1").arg(nobody), QStringLiteral("--regid=%1").arg(nobody),
                   QStringLiteral("--clear-groups"), QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                   testFunction});
    if (!process.waitForStarted(30000))
        return {false, QStringLiteral("setpriv did not start: ") + process.errorString()};
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished(10000);
        return {false, QStringLiteral("The run as nobody did not end within four minutes:\n")
                           + QString::fromUtf8(process.readAll())};
    }
    const QString output = QString::fromUtf8(process.readAll());
    // A data tag is cut off: "opens:empty" gives "opens", which matches "::opens(" in the PASS
    // line of any row.
    const QString function = testFunction.section(u':', 0, 0);
    bool ranAndPassed = false;
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(QStringLiteral("PASS   : ")) && line.contains(QStringLiteral("::%1(").arg(function)))
            ranAndPassed = true;
    // Exit code 0 alone is not enough, because a skipped test also exits with 0.
    const bool passed = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && ranAndPassed
        && !output.contains(QStringLiteral("SKIP   : "));
    return {passed, output};
}

} // namespace orlo::test
