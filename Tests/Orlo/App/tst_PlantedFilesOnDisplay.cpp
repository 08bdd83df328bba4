// The real application on an X display, each start in a home of its own with
// one thing planted where Orlo or an agent keeps a file: a FIFO, a folder, a
// link to /dev/zero, a file of mode 000 or of another user (Orlo then runs as
// a second user), a settings file linked to a 2 GB one. Whatever it is, the
// window comes, answers the keyboard (Settings opens, which reads the
// agent's account file), memory stays bounded and TERM ends the run. What is
// Orlo's own and not a regular file is moved aside; what it cannot use of
// the user's (workspace.json) or of an agent's is left as it is, and a
// workspace file that cannot be read is named in the window, with no
// first-start welcome.

#include "Orlo/UI/Window/WindowSheets.h"
#include "OrloShell/Workspace/WorkspaceStore.h"
#include "Support/App/AccessibleScreen.h"
#include "Support/OnboardingRecord.h"
#include "Support/TestSupport.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orlo;
using namespace orlo::test;

namespace {

// The second user: nobody.
constexpr uid_t secondUid = 65534;
constexpr gid_t secondGid = 65534;

struct Planted {
    bool exists = false;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    uid_t owner = 0;
    bool operator==(const Planted&) const = default;
};

Planted lookAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_ino, info.st_mode, info.st_size, info.st_uid};
}

// What stands at path now: nothing, or a regular file (through a link).
bool clear(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode);
}

// The names beside path that start with its name and ".corrupt-".
QStringList setAsideCopies(const QString& path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

qint64 residentKilobytes(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool chownTree(const QString& path, uid_t uid, gid_t gid)
{
    bool done = ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
    QDirIterator it(path, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        done = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && done;
    return done;
}

} // namespace

class PlantedFilesOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void whateverIsPlantedTheWindowAnswers_data()
    {
        QTest::addColumn<QString>("file"); // where, under the home
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("secondUser");
        QTest::addColumn<bool>("setAside"); // else left exactly as it was
        QTest::addColumn<QString>("told"); // words the window shows, read as a screen reader does

        const QString index = QStringLiteral("support/index.sqlite3");
        const QString ini = QStringLiteral(".config/Orlo/Orlo.ini");
        const QString lock = ini + QStringLiteral(".lock");
        const QString workspace = QStringLiteral("support/workspace.json");
        const QString claude = QStringLiteral(".claude.json");
        QTest::newRow("index.sqlite3: FIFO") << index << "fifo" << false << true << "index.sqlite3";
        QTest::newRow("index.sqlite3-wal: FIFO") << index + "-wal" << "fifo" << false << true << "index.sqlite3-wal";
        QTest::newRow("Orlo.ini: FIFO") << ini << "fifo" << false << true << "Orlo.ini";
        QTest::newRow("Orlo.ini: link to a 2 GB file") << ini << "large" << false << true << "Orlo.ini";
        QTest::newRow("lock: FIFO") << lock << "fifo" << false << true << "Orlo.ini.lock";
        QTest::newRow("lock: folder") << lock << "folder" << false << true << "Orlo.ini.lock";
        QTest::newRow("lock: link to /dev/zero") << lock << "zero" << false << true << "Orlo.ini.lock";
        QTest::newRow("lock: mode 000") << lock << "mode000" << false << true << "Orlo.ini.lock";
        QTest::newRow("lock: another user's, in their folder") << lock << "otherUser" << true << false << "Orlo.ini.lock";
        QTest::newRow("workspace.json: FIFO") << workspace << "fifo" << false << false << "workspace.json";
        QTest::newRow("workspace.json: link to /dev/zero") << workspace << "zero" << false << false << "workspace.json";
        QTest::newRow("workspace.json: folder") << workspace << "folder" << false << false << "workspace.json";
        QTest::newRow("workspace.json: mode 000") << workspace << "mode000" << true << false << "workspace.json";
        QTest::newRow("workspace.json: another user's") << workspace << "otherUser" << true << false << "workspace.json";
        QTest::newRow(".claude.json: link to /dev/zero") << claude << "zero" << false << false << "";
        QTest::newRow(".claude.json: FIFO") << claude << "fifo" << false << false << "";
        QTest::newRow(".claude.json: another user's") << claude << "otherUser" << true << false << "";
    }

    void whateverIsPlantedTheWindowAnswers()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("whateverIsPlantedTheWindowAnswers:") + QString::fromUtf8(QTest::currentDataTag()),
                               &output, 240000),
                     output.constData());
            return;
        }
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(bool, secondUser);
        QFETCH(bool, setAside);
        QFETCH(QString, told);
        if (secondUser && ::geteuid() != 0)
            QSKIP("a second user needs root to start it");

        QTemporaryDir root;
        QVERIFY(QFile::setPermissions(root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup
                                                       | QFile::ExeGroup));
        const QString home = root.filePath(QStringLiteral("home"));
        const QString support = home + QStringLiteral("/support");
        const QString path = home + QLatin1Char('/') + file;
        QVERIFY(QDir().mkpath(support));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/Orlo")));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("ORLO_SUPPORT_DIR"), support);
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        environment.insert(QStringLiteral("ORLO_BREAK_FEED_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));

        // A workspace with a space, and the welcome done, unless the row
        // plants something there: then the welcome would show if the file
        // were taken for none.
        const bool atWorkspace = file.endsWith(QStringLiteral("workspace.json"));
        if (!atWorkspace) {
            Workspace workspace = Workspace::empty();
            Space space;
            space.id = QStringLiteral("space-work");
            space.name = QStringLiteral("Work");
            space.icon = QStringLiteral("folder");
            workspace.spaces.append(space);
            QVERIFY(WorkspaceStore::save(workspace, support + QStringLiteral("/workspace.json")));
        }
        if (!file.endsWith(QStringLiteral("Orlo.ini")))
            OnboardingRecord::writeCompleted(environment);
        if (atWorkspace)
            QFile::remove(OnboardingRecord::settingsFile(environment));

        // The thing itself.
        const QByteArray native = QFile::encodeName(path);
        if (kind == u"fifo") {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == u"zero") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == u"large") {
            const QString large = root.filePath(QStringLiteral("large.ini"));
            writeFile(large, "[General]\n");
            QCOMPARE(::truncate(QFile::encodeName(large).constData(), qint64(2) * 1024 * 1024 * 1024), 0);
            QVERIFY(QFile::link(large, path));
        } else if (kind == u"mode000") {
            writeFile(path, file.endsWith(QStringLiteral("lock")) ? QByteArray("4242\nOrlo\nhost\n")
                                                                   : WorkspaceStore::encode(Workspace::empty()));
            QCOMPARE(::chmod(native.constData(), 0), 0);
        } else {
            writeFile(path, file.endsWith(QStringLiteral("lock")) ? QByteArray("1\nOrlo\nhost\n")
                          : file.endsWith(QStringLiteral("workspace.json"))
                              ? WorkspaceStore::encode(Workspace::empty())
                              : QByteArray(R"({"oauthAccount":{"emailAddress":"root@example.com"}})"));
            QCOMPARE(::chmod(native.constData(), 0600), 0);
        }
        if (secondUser) {
            QVERIFY(chownTree(home, secondUid, secondGid));
            // Another user's: the thing (and, for a lock a killed sudo run
            // left, the folder it made) stays theirs.
            if (kind == u"otherUser") {
                QCOMPARE(::lchown(native.constData(), 0, 0), 0);
                if (file.endsWith(QStringLiteral("lock")))
                    QVERIFY(chownTree(home + QStringLiteral("/.config/Orlo"), 0, 0));
            }
        }
        const Planted before = lookAt(path);
        QVERIFY(before.exists);

        std::optional<AccessibleScreen> screen;
        if (!told.isEmpty()) {
            if (secondUser)
                screen.emplace(root.filePath(QStringLiteral("a11y")), AccessibleScreen::Owner{secondUid, secondGid});
            else
                screen.emplace(root.filePath(QStringLiteral("a11y")));
            QVERIFY(screen->isUp());
            screen->addTo(environment);
        }

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (secondUser)
            app.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(secondUid), QStringLiteral("--regid=%1").arg(secondGid),
                                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral(ORLO_APP_BINARY)});
        else
            app.start(QStringLiteral(ORLO_APP_BINARY), {});
        QVERIFY(app.waitForStarted());
        const auto stop = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.kill();
                app.waitForFinished(10000);
            }
        });

        // The window comes.
        QString window;
        QVERIFY2(QTest::qWaitFor([&] { return !(window = xdo::windowsNamed(QStringLiteral("Orlo"), true).value(0)).isEmpty(); }, 60000),
                 "no window came");
        const QString notice = WindowSheets::startupNoticeTitle;
        if (!told.isEmpty()) {
            const bool seen = QTest::qWaitFor([&] { return screen->find(told).has_value(); }, 30000);
            if (!seen)
                qWarning("the window does not name %s:\n%s", qPrintable(told), qPrintable(screen->describe()));
            QVERIFY2(seen, qPrintable(told));
            if (atWorkspace) {
                const std::optional<Accessible> banner = screen->find(told);
                QVERIFY2(banner->words().contains(QStringLiteral("not saved")), qPrintable(banner->words()));
            }
        }
        // A notice of what was moved aside, or of settings that cannot be
        // used, comes as an alert: it is read, then closed.
        const bool alerted = setAside || file.endsWith(QStringLiteral("lock"));
        if (QTest::qWaitFor([&] { return !xdo::windowsNamed(notice, true).isEmpty(); }, alerted ? 10000 : 500)) {
            // With no window manager, focus moves only by the clients' own
            // requests: one the application sent as its windows came up can
            // reach the server after the test focused the notice (a loaded
            // machine delays it), and the key then lands on the window the
            // notice blocks, which drops it; Qt hands the notice the focus
            // back afterwards. The notice is focused and the key pressed
            // again, as a user would, until it closes.
            const auto closed = [&] { return xdo::windowsNamed(notice, true).isEmpty(); };
            for (int attempt = 0; attempt < 5 && !closed(); ++attempt) {
                if (const QString shown = xdo::windowsNamed(notice, true).value(0); !shown.isEmpty()) {
                    xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), shown});
                    xdo::run({QStringLiteral("key"), QStringLiteral("Escape")});
                }
                (void)QTest::qWaitFor(closed, 2000);
            }
            QVERIFY2(closed(), "the notice stayed");
        }

        // It answers: Settings opens on its chord (and reads the agent's
        // account file for the space's usage).
        const qint64 pid = app.processId();
        const qint64 residentBefore = residentKilobytes(pid);
        QCOMPARE(xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+shift+comma")}), 0);
        QVERIFY2(QTest::qWaitFor([&] { return !xdo::windowsNamed(QStringLiteral("Settings")).isEmpty(); }, 30000),
                 "Settings did not open: the window does not answer");
        QTest::qWait(6000);
        const qint64 residentAfter = residentKilobytes(pid);
        QVERIFY2(residentAfter - residentBefore < 300 * 1024,
                 qPrintable(QStringLiteral("resident %1 kB, then %2 kB").arg(residentBefore).arg(residentAfter)));
        QCOMPARE(xdo::run({QStringLiteral("key"), QStringLiteral("Escape")}), 0);
        QVERIFY2(QTest::qWaitFor([&] { return xdo::windowsNamed(QStringLiteral("Settings")).isEmpty(); }, 10000),
                 "Settings did not close");
        // No first-start welcome over a workspace that is there.
        QVERIFY2(xdo::windowsNamed(QStringLiteral("Welcome to Orlo")).isEmpty(), "the first-start welcome came");

        // TERM ends it.
        app.terminate();
        QVERIFY2(app.waitForFinished(30000), "TERM did not end it");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);

        if (setAside) {
            QVERIFY2(clear(path), "the thing is still there");
            QVERIFY2(!setAsideCopies(path).isEmpty(), "nothing was moved aside");
        } else {
            QCOMPARE(lookAt(path), before);
        }
    }
};

QTEST_MAIN(PlantedFilesOnDisplayTest)
#include "tst_PlantedFilesOnDisplay.moc"
