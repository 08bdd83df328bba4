// The application's own processor share while its terminal panels show
// output, side by side with xterm showing the same output, on a private Xvfb
// (or DISPLAY when it names one):
//
//  - a streaming Codex answer: the real Codex (node_modules) against the model
//    stand-in is recorded once with script(1) while it writes a long answer,
//    then the recording is replayed at its own pace (scriptreplay) in one
//    panel and in one xterm, over and over; the titles Codex sets (a
//    spinner) are rewritten so that the panel keeps its title, as a Codex
//    panel does (see asAgentPanelShowsIt);
//  - printing shells: four panels and four xterms, each showing a program
//    that prints a line every 5 ms;
//  - each of those again after a page (a break's feed) has shown in the
//    window and closed: a web view must leave the window's painting as it
//    found it.
//
// Each panel is a shell panel opened from the Panel menu (xdotool) whose
// shell ($SHELL) is the output's program, so only the terminal and what the
// application does beside it are measured, not the program. Processor time
// is read from /proc: the application's process alone (its children not),
// the xterms' processes alone. Each side runs on its own, in turns.
//
//   orlo-bench-terminal-cpu [--seconds 20] [--rounds 3] [--recording DIR] [--only codex|shells] [--orlo PROGRAM]
//     --orlo PROGRAM   the application to measure (another build of it);
//                      by default the one built beside this benchmark
//     --recording DIR  replay DIR/codex.out and DIR/codex.timing instead of
//                      recording Codex afresh (a recording is kept in DIR
//                      when DIR names an empty folder)

#include "Support/AgentHome.h"
#include "Support/BenchmarkMeasures.h"
#include "Support/ModelApiStandIn.h"
#include "Support/Shell/BenchmarkUserFolder.h"
#include "Support/XdotoolDriving.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <signal.h>
#include <unistd.h>
#include <vector>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int streamRows = 40;
constexpr int streamColumns = 120;

int option(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

QString textOption(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}

// The processes below pid (children, grandchildren ...) whose program is `name`.
int descendantsNamed(qint64 pid, const QByteArray& name)
{
    QHash<qint64, qint64> parents;
    QHash<qint64, QByteArray> names;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qint64 id = entry.toLongLong();
        names.insert(id, text.mid(text.indexOf('(') + 1, text.lastIndexOf(')') - text.indexOf('(') - 1));
        parents.insert(id, text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong());
    }
    int count = 0;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() != name)
            continue;
        for (qint64 up = parents.value(it.key()); up > 1; up = parents.value(up)) {
            if (up == pid) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Every process with its parent, for a failure.
QString processList()
{
    QProcess ps;
    ps.start(QStringLiteral("ps"), {QStringLiteral("-eo"), QStringLiteral("pid,ppid,comm,args")});
    ps.waitForFinished(5000);
    QStringList kept;
    for (const QString& line : QString::fromLocal8Bit(ps.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("Orlo")) || line.contains(QLatin1String("replay")) || line.contains(QLatin1String("printer"))
            || line.contains(QLatin1String("python3")) || line.contains(QLatin1String(" sh ")))
            kept << line.left(200);
    return kept.join(QLatin1Char('\n'));
}

// Percent of one core the processes used over `seconds`.
double share(const QList<qint64>& pids, int seconds)
{
    const long hz = ::sysconf(_SC_CLK_TCK);
    qint64 before = 0;
    for (const qint64 pid : pids)
        before += bench::processTicks(pid);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(seconds * 1000);
    qint64 after = 0;
    for (const qint64 pid : pids)
        after += bench::processTicks(pid);
    return 100.0 * double(after - before) / double(hz) / (wall.nsecsElapsed() / 1e9);
}

// A long answer in markdown: paragraphs, lists and code.
QString longAnswer()
{
    QString text = QStringLiteral("Here is a walk through the change, file by file.\n\n");
    for (int section = 1; section <= 12; ++section) {
        text += QStringLiteral("## Part %1: the terminal's frame loop\n\n").arg(section);
        text += QStringLiteral("The view takes a frame from the emulator at most once per display refresh, compares it with the "
                               "frame it shows row by row, and repaints only the rows that differ. Section %1 explains why the "
                               "damage is coalesced before painting and how the scroll-back keeps its lines.\n\n")
                    .arg(section);
        for (int item = 1; item <= 4; ++item)
            text += QStringLiteral("- Point %1.%2: `TerminalFrame::capture` copies the visible rows, and the painter draws runs of "
                                   "cells that share a style.\n")
                        .arg(section)
                        .arg(item);
        text += QStringLiteral("\n```cpp\nfor (int row = 0; row < rows; ++row) {\n    if (next.rows[row] != shown.rows[row])\n"
                               "        dirty += rowRect(row);\n}\n```\n\n");
    }
    return text + QStringLiteral("That is all of it. END-OF-ANSWER");
}

// Records the real Codex writing the long answer into dir/codex.out and
// dir/codex.timing; false when it could not.
bool recordCodex(const QString& dir)
{
    const QString codex = AgentHome::program(AgentID::codex);
    if (codex.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(AgentHome::missingProgramMessage(AgentID::codex)));
        return false;
    }
    ModelApiStandIn model;
    if (!model.listen())
        return false;
    // A word every 20 ms, as a model writes.
    model.setFallback(ModelApiStandIn::Reply::message(longAnswer()).wordByWord(20));
    AgentHome home(AgentID::codex, model.baseUrl());
    if (!home.isValid())
        return false;
    QProcessEnvironment env;
    const QMap<QString, QString> agentEnvironment = home.environment();
    for (auto it = agentEnvironment.cbegin(); it != agentEnvironment.cend(); ++it)
        env.insert(it.key(), it.value());
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    QProcess script;
    script.setProcessEnvironment(env);
    script.setWorkingDirectory(home.projectDir());
    const QString command = QStringLiteral("stty rows %1 cols %2; exec '%3' 'Explain the terminal frame loop at length.'")
                                .arg(streamRows)
                                .arg(streamColumns)
                                .arg(codex);
    script.start(QStringLiteral("script"), {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("--log-out"), dir + QStringLiteral("/codex.out"),
                                            QStringLiteral("--log-timing"), dir + QStringLiteral("/codex.timing"),
                                            QStringLiteral("-c"), command});
    if (!script.waitForStarted(10000))
        return false;
    // Done once the answer's last words are on the screen and it has settled.
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    while (clock.elapsed() < 180000 && script.state() == QProcess::Running) {
        QTest::qWait(500);
        QFile out(dir + QStringLiteral("/codex.out"));
        if (out.open(QIODevice::ReadOnly) && out.readAll().contains("END-OF-ANSWER")) {
            ended = true;
            break;
        }
    }
    if (ended)
        QTest::qWait(3000);
    ::kill(pid_t(script.processId()), SIGHUP);
    if (!script.waitForFinished(5000)) {
        script.kill();
        script.waitForFinished(5000);
    }
    if (!ended)
        std::fprintf(stderr, "Codex never wrote the whole answer; it said:\n%s\n%s\n", script.readAll().right(3000).constData(),
                     qPrintable(home.processReport()));
    return ended;
}

// The recording as an agent panel shows it, into dir: the panel here is a
// shell panel, whose title follows what the program sets, where an agent
// panel's title stays its agent's name whatever Codex sets (a spinner, ten
// times a second). Each title Codex set is kept, its spinner first, with the
// rest as a shell's "<name>: <folder>", which a shell panel shows as the
// folder's name: the titles still come, the panel's title stays.
bool asAgentPanelShowsIt(const QString& from, const QString& dir)
{
    QFile out(from + QStringLiteral("/codex.out"));
    QFile timing(from + QStringLiteral("/codex.timing"));
    if (!out.open(QIODevice::ReadOnly) || !timing.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = out.readAll();
    qsizetype at = bytes.indexOf('\n') + 1; // script's own first line
    QByteArray newOut = bytes.left(at);
    QByteArray newTiming;
    for (const QByteArray& line : timing.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            continue;
        QByteArray chunk = bytes.mid(at, fields[1].toLongLong());
        at += fields[1].toLongLong();
        for (qsizetype title = chunk.indexOf("\x1b]0;"); title >= 0; title = chunk.indexOf("\x1b]0;", title + 1)) {
            const qsizetype end = chunk.indexOf('\x07', title);
            if (end < 0)
                break;
            const QByteArray text = chunk.mid(title + 4, end - title - 4);
            const QByteArray spinner = text.left(text.indexOf(' '));
            chunk.replace(title + 4, end - title - 4, spinner + " codex: ~/project");
        }
        newOut += chunk;
        newTiming += fields[0] + ' ' + QByteArray::number(chunk.size()) + '\n';
    }
    return writeFile(dir + QStringLiteral("/codex.out"), newOut) && writeFile(dir + QStringLiteral("/codex.timing"), newTiming);
}

// A user's home and support folder with one project of no panels, and the
// programs the panels' shells are.
struct Setup : bench::BenchmarkUserFolder {
    QString recording;
    QString program(const QString& name) const { return dir.filePath(name); }

    bool prepare()
    {
        if (!BenchmarkUserFolder::prepare())
            return false;
        // A shell asked to run a command (the application's probes of the
        // login shell) is the real one; a panel's shell is the output.
        const QByteArray probe = "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -*c*) exec /bin/sh \"$@\";; esac; done\n";
        const QByteArray replay = probe + "stty rows " + QByteArray::number(streamRows) + " cols " + QByteArray::number(streamColumns)
            + " 2>/dev/null\nwhile :; do scriptreplay -t '" + recording.toUtf8() + "/codex.timing' -s '" + recording.toUtf8()
            + "/codex.out'; printf '\\033[m\\033[H\\033[2J'; done\n";
        const QByteArray printer = probe
            + "exec python3 -c 'import sys, time\n"
              "n = 0\n"
              "while True:\n"
              "    n += 1\n"
              "    sys.stdout.write(\"%6d  compiling src/module_%d.c -> build/module_%d.o  [ok] warnings: 0  elapsed %.3f s\\n\" % (n, n % 97, n % 97, time.time() % 1000))\n"
              "    sys.stdout.flush()\n"
              "    time.sleep(0.005)\n'\n";
        return writeFile(program(QStringLiteral("codex-replay")), replay, true)
            && writeFile(program(QStringLiteral("printer")), printer, true);
    }
};

// The application with `panels` panels showing `shell`: its share over
// `seconds`, or a negative number when it could not be measured.
double applicationShare(const Setup& setup, const QString& display, const QString& shell, const QByteArray& shellName, int panels,
                        int seconds, bool afterPage)
{
    QString orlo = textOption(QCoreApplication::arguments(), QStringLiteral("--orlo"));
    if (orlo.isEmpty())
        orlo = QCoreApplication::applicationDirPath() + QStringLiteral("/../Sources/Orlo/Orlo");
    // A fresh workspace each time: the panels of the last run are not restored.
    QFile::remove(setup.support() + QStringLiteral("/runtime.json"));
    QProcess process;
    process.setProcessEnvironment(setup.environment(display, shell));
    QByteArray said;
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { said += process.readAllStandardError(); });
    process.start(orlo, {});
    if (!process.waitForStarted(10000))
        return -1;
    double result = -1;
    if (xdo::waitToSee([&] { return said.contains("window ready"); }, 60000)) {
        QTest::qWait(2000);
        // The window is named for its project once a panel shows, before that for the application.
        QString window = xdo::windowsNamed(QStringLiteral("project \u2014 Orlo")).value(0);
        if (window.isEmpty())
            window = xdo::visibleWindowTitled(QStringLiteral("Orlo"));
        if (afterPage && !window.isEmpty()) {
            // A page shown in the window first (a break's feed), then closed.
            xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            xdo::pressKeys({QStringLiteral("ctrl+shift+b")}, 150);
            QTest::qWait(5000);
            xdo::pressKeys({QStringLiteral("Escape")}, 150);
            QTest::qWait(2000);
            // A window whose painting went over to OpenGL was made anew.
            window = xdo::windowsNamed(QStringLiteral("project \u2014 Orlo")).value(0);
            if (window.isEmpty())
                window = xdo::visibleWindowTitled(QStringLiteral("Orlo"));
        }
        for (int i = 0; i < panels && !window.isEmpty(); ++i) {
            xdo::chooseFromMenu(window, MenuCommand::Menu::panel, xdo::newShellPanelFromBottom);
            QTest::qWait(500);
        }
        QTest::qWait(5000); // the programs start, the window settles
        const int running = descendantsNamed(process.processId(), shellName);
        if (running == panels)
            result = share({process.processId()}, seconds);
        else
            std::fprintf(stderr, "%d of %d panels run %s; the processes:\n%s\n", running, panels, shellName.constData(),
                         qPrintable(processList()));
    } else {
        std::fprintf(stderr, "the application never showed its window; it said:\n%s\n", said.right(3000).constData());
    }
    process.terminate();
    if (!process.waitForFinished(30000))
        process.kill();
    return result;
}

// `count` xterms of the panels' size showing `shell`.
double xtermShare(const QString& display, const QString& shell, int count, int seconds)
{
    std::vector<std::unique_ptr<QProcess>> terminals;
    QList<qint64> pids;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    for (int i = 0; i < count; ++i) {
        auto xterm = std::make_unique<QProcess>();
        xterm->setProcessEnvironment(env);
        xterm->start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("%1x%2").arg(streamColumns).arg(streamRows),
                                               QStringLiteral("-fa"), QStringLiteral("Monospace"), QStringLiteral("-fs"),
                                               QStringLiteral("11"), QStringLiteral("-sl"), QStringLiteral("10000"),
                                               QStringLiteral("-e"), shell});
        if (!xterm->waitForStarted(10000)) {
            std::fprintf(stderr, "xterm did not start (run scripts/setup)\n");
            return -1;
        }
        pids.append(xterm->processId());
        terminals.push_back(std::move(xterm));
    }
    QTest::qWait(5000);
    double result = share(pids, seconds);
    for (auto& xterm : terminals) {
        if (xterm->state() != QProcess::Running)
            result = -1;
        xterm->terminate();
        if (!xterm->waitForFinished(10000))
            xterm->kill();
    }
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString listed(const std::vector<double>& values)
{
    QStringList parts;
    for (const double value : values)
        parts << QString::number(value, 'f', 2);
    return parts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv)
{
    // This process only lays out a menu bar to find its titles.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int seconds = option(args, QStringLiteral("--seconds"), 20);
    const int rounds = option(args, QStringLiteral("--rounds"), 3);
    const QString only = textOption(args, QStringLiteral("--only"));
    QString recording = textOption(args, QStringLiteral("--recording"));

    bench::PrivateDisplay display;
    if (!display.start(true)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    qputenv("DISPLAY", display.name.toUtf8());

    Setup setup;
    QTemporaryDir recorded;
    if (only.isEmpty() || only == u"codex") {
        if (recording.isEmpty() || !QFile::exists(recording + QStringLiteral("/codex.out"))) {
            if (recording.isEmpty())
                recording = recorded.path();
            if (!recordCodex(recording))
                return 1;
        }
        QFile out(recording + QStringLiteral("/codex.out"));
        QFile timing(recording + QStringLiteral("/codex.timing"));
        out.open(QIODevice::ReadOnly);
        timing.open(QIODevice::ReadOnly);
        double length = 0;
        for (const QByteArray& line : timing.readAll().split('\n'))
            length += line.split(' ').value(0).toDouble();
        std::printf("Codex's answer: %lld bytes of terminal output over %.1f s, replayed in turns\n", out.size(), length);
    }
    setup.recording = setup.dir.filePath(QStringLiteral("replayed"));
    QDir().mkpath(setup.recording);
    if ((only.isEmpty() || only == u"codex") && !asAgentPanelShowsIt(recording, setup.recording)) {
        std::fprintf(stderr, "could not read the recording in %s\n", qPrintable(recording));
        return 1;
    }
    if (!setup.prepare()) {
        std::fprintf(stderr, "could not prepare the project\n");
        return 1;
    }
    struct Case {
        const char* name;
        QString shell;
        QByteArray shellName;
        int panels;
        bool afterPage = false;
    };
    std::vector<Case> cases;
    if (only.isEmpty() || only == u"codex") {
        cases.push_back({"a streaming Codex answer, one panel", setup.program(QStringLiteral("codex-replay")), "scriptreplay", 1});
        cases.push_back({"a streaming Codex answer, one panel, after a page showed", setup.program(QStringLiteral("codex-replay")),
                         "scriptreplay", 1, true});
    }
    if (only.isEmpty() || only == u"shells") {
        cases.push_back({"four shells printing a line every 5 ms", setup.program(QStringLiteral("printer")), "python3", 4});
        cases.push_back({"four shells printing a line every 5 ms, after a page showed", setup.program(QStringLiteral("printer")),
                         "python3", 4, true});
    }
    for (const Case& each : cases) {
        std::vector<double> orlo, xterm;
        for (int round = 0; round < rounds; ++round) {
            const double a = applicationShare(setup, display.name, each.shell, each.shellName, each.panels, seconds, each.afterPage);
            const double b = xtermShare(display.name, each.shell, each.panels, seconds);
            if (a >= 0)
                orlo.push_back(a);
            if (b >= 0)
                xterm.push_back(b);
        }
        const double a = median(orlo);
        const double b = median(xterm);
        std::printf("%s, %d s a round: Orlo %.2f%% of a core (%s), xterm %.2f%% (%s), ratio %.2f\n", each.name, seconds, a,
                    qPrintable(listed(orlo)), b, qPrintable(listed(xterm)), b > 0 ? a / b : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
