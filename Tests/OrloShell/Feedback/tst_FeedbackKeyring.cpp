/*
 * Checks that a token goes into the desktop keyring, and stays in memory where there is none,
 * using a session bus and a home folder of the test's own. The program has two roles: main() runs
 * the tests, or a single save, load or clear when ORLO_KEYRING_STEP is set. The tests start the
 * same executable again for each step and compare the lines it prints. What one step leaves for
 * the next must therefore have passed through the keyring.
 */
#include "OrloShell/Feedback/KeychainFeedbackTokenStore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace orlo;

namespace {

// A session bus of the test's own, with no services to start on demand, so a
// secret service runs only when the test starts one.
class PrivateBus {
public:
    // The folder must exist, as both the config file and the bus socket go into it. On failure the
    // address stays empty, which the callers check.
    explicit PrivateBus(const QString& folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(folder)
                       .toUtf8());
        // Closing writes the buffered text out, so the daemon finds a complete file.
        file.close();
        // Without --nofork the daemon would leave this process, and the destructor would have
        // nothing to kill.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address")});
        if (m_daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        // Waits for the end, so the QProcess is not destroyed while its program still runs.
        m_daemon.waitForFinished(3000);
    }
    QString address;

private:
    QProcess m_daemon;
};

// Starts from the real environment so that programs are still found, then redirects what would
// lead to the user's own keyring, files and bus.
QProcessEnvironment environmentFor(const QString& home, const QString& bus)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return environment;
}

// Gives nothing both when no token is stored and when no answer comes within 20 s.
std::optional<QString> loadNow(KeychainFeedbackTokenStore& store)
{
    // The outer optional says that the answer came, the inner one whether it held a token. An
    // empty answer thus ends the wait as well.
    std::optional<std::optional<QString>> loaded;
    store.load([&](std::optional<QString> token) { loaded = token; });
    if (!QTest::qWaitFor([&] { return loaded.has_value(); }, 20000))
        return std::nullopt;
    return *loaded;
}

// Whether any file below the folder holds the text.
bool anyFileHolds(const QString& folder, const QByteArray& text)
{
    // Hidden entries must be included, as the data and config folders under the home begin with a
    // dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// One step against the keyring in a process of its own (a desktop bus
// connection lives as long as its process): "save:<token>" prints
// "remembered" or "in memory" and then what a load answers; "load" prints the
// token; "clear" clears.
int runStep(const QString& step)
{
    KeychainFeedbackTokenStore store;
    if (step.startsWith(QLatin1String("save:"))) {
        std::optional<bool> saved;
        // Drops the five characters of "save:", so "save:gho_first" saves "gho_first".
        store.save(step.mid(5), [&](bool remembered) { saved = remembered; });
        if (!QTest::qWaitFor([&] { return saved.has_value(); }, 20000))
            return 2;
        std::printf("%s\n", *saved ? "remembered" : "in memory");
        // A missing token prints an empty line, which step() drops, so the test sees an empty
        // list.
        std::printf("%s\n", qPrintable(loadNow(store).value_or(QString())));
        return 0;
    }
    if (step == QLatin1String("load")) {
        std::printf("%s\n", qPrintable(loadNow(store).value_or(QString())));
        return 0;
    }
    // Any other step ends up here and clears.
    bool cleared = false;
    store.clear([&] { cleared = true; });
    return QTest::qWaitFor([&] { return cleared; }, 20000) ? 0 : 2;
}

} // namespace

class FeedbackKeyringTest : public QObject {
    Q_OBJECT

private:
    // Both tests share this folder and the home in it, so each saves a token text of its own to
    // search for.
    QTemporaryDir m_folder;
    QString m_home;

    // Returns the printed lines without the empty ones. The exit code is not looked at, so a step
    // that gave up shows only by its missing lines.
    QStringList step(const QProcessEnvironment& environment, const QString& what, qint64* elapsed = nullptr)
    {
        QProcess child;
        QProcessEnvironment withStep = environment;
        withStep.insert(QStringLiteral("ORLO_KEYRING_STEP"), what);
        child.setProcessEnvironment(withStep);
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {});
        child.waitForFinished(30000);
        if (elapsed)
            *elapsed = timer.elapsed();
        return QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_home = m_folder.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/run")));
        // A runtime directory is expected to belong to its owner alone.
        QFile::setPermissions(m_home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void tokenLivesInTheKeyring()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            QSKIP("gnome-keyring is not installed (scripts/setup installs it)");
        const QString busFolder = m_folder.filePath(QStringLiteral("bus"));
        QDir().mkpath(busFolder);
        // Declared before the keyring process, so the bus is the last to go even when a check
        // fails and leaves the test early.
        PrivateBus bus(busFolder);
        QVERIFY(!bus.address.isEmpty());
        const QProcessEnvironment environment = environmentFor(m_home, bus.address);
        QProcess keyring;
        keyring.setProcessEnvironment(environment);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY(keyring.waitForStarted(10000));
        // With --unlock the daemon reads the password from its input up to the end, so the channel
        // has to be closed before it goes on.
        keyring.write("pass");
        keyring.closeWriteChannel();
        // The secret service is up once it owns its name on the bus.
        QProcess probe;
        probe.setProcessEnvironment(environment);
        QVERIFY(QTest::qWaitFor(
            [&] {
                probe.start(QStringLiteral("dbus-send"),
                            {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                             QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                             QStringLiteral("string:org.freedesktop.secrets")});
                // The probe must have finished before the next round can start it again.
                probe.waitForFinished(5000);
                return probe.readAllStandardOutput().contains("boolean true");
            },
            15000));

        QCOMPARE(step(environment, QStringLiteral("save:gho_first")), (QStringList{"remembered", "gho_first"}));
        QCOMPARE(step(environment, QStringLiteral("save:gho_kept_in_keyring")), (QStringList{"remembered", "gho_kept_in_keyring"}));
        // A third process finds the second token, so it came from the keyring and replaced the
        // first.
        QCOMPARE(step(environment, QStringLiteral("load")), QStringList{QStringLiteral("gho_kept_in_keyring")});
        // One item under the application's service.
        probe.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), KeychainFeedbackTokenStore::service});
        probe.waitForFinished(10000);
        // Joins both streams, so it does not matter on which one a line was printed.
        const QByteArray listed = probe.readAllStandardOutput() + probe.readAllStandardError();
        // The keyring library keeps the bytes in base64.
        QVERIFY2(listed.count("secret = " + QByteArray("gho_kept_in_keyring").toBase64()) == 1, listed.constData());
        QVERIFY(listed.contains("attribute.user = github-user-token"));
        // Two saves have left one item, so the second did not add another beside the first.
        QCOMPARE(listed.count("secret = "), 1);
        // Nothing of it in a plain file of the home folder (the keyring's own
        // file is encrypted).
        QVERIFY(!anyFileHolds(m_home, "gho_kept_in_keyring"));

        QCOMPARE(step(environment, QStringLiteral("clear")), QStringList());
        // Clearing prints nothing whether it worked or not. Only this load shows that the token is
        // gone.
        QCOMPARE(step(environment, QStringLiteral("load")), QStringList());
        keyring.kill();
        keyring.waitForFinished(3000);
    }

    void withoutAKeyringTheTokenStaysInMemory()
    {
        const QString busFolder = m_folder.filePath(QStringLiteral("bare-bus"));
        QDir().mkpath(busFolder);
        PrivateBus bus(busFolder);
        QVERIFY(!bus.address.isEmpty());
        const QProcessEnvironment environment = environmentFor(m_home, bus.address);
        qint64 elapsed = 0;
        // The save reports that nothing was remembered, yet a load in the same process still finds
        // the token.
        QCOMPARE(step(environment, QStringLiteral("save:gho_only_in_memory"), &elapsed),
                 (QStringList{"in memory", "gho_only_in_memory"}));
        // The time covers starting the process, the save and the load. The limit is half the 20 s
        // after which a step gives up.
        QVERIFY2(elapsed < 10000, "the save waited for a keyring that is not there");
        QVERIFY(!anyFileHolds(m_home, "gho_only_in_memory"));
        // Another process does not have it.
        QCOMPARE(step(environment, QStringLiteral("load")), QStringList());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must be asked before the tests run. Otherwise each child would run them too and start
    // children of its own.
    if (qEnvironmentVariableIsSet("ORLO_KEYRING_STEP"))
        return runStep(qEnvironmentVariable("ORLO_KEYRING_STEP"));
    FeedbackKeyringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_FeedbackKeyring.moc"
