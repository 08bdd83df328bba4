// Throughput of the terminal model against @xterm/headless, frame time of
// the view, and the processor share of a view while agents stream.
//
//   orlo-bench-terminal          everything below
//   orlo-bench-terminal <file>   the file's bytes through the model (MB/s)
//
// Throughput: the same bytes (plain lines, colour-heavy lines, full-screen
// repaints inside synchronized-update marks) through Orlo's model and through
// @xterm/headless driven by xterm-peer.js, 200 x 60 with 10,000 lines of
// scroll-back, both pinned to one core, in 5 interleaved pairs; the medians
// and their ratio are printed, on the clock and per second of processor time
// (which other programs on a busy machine disturb less). Streaming: a shown view fed at a reply's pace
// with a full-screen redraw per piece (as Codex draws) and with a redraw of
// the last lines per piece (as Claude Code draws); processor time over wall
// time of the whole process.

#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalEmulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <sched.h>
#include <time.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orlo;

namespace {

constexpr int rows = 60;
constexpr int columns = 200;
constexpr int scrollbackLines = 10000;
constexpr qsizetype workloadBytes = 16 * 1024 * 1024;
constexpr int pairs = 5;

QByteArray asciiWorkload()
{
    QByteArray out;
    QRandomGenerator random(7);
    const QByteArray words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore ";
    while (out.size() < workloadBytes) {
        const int length = 40 + int(random.bounded(160));
        const int start = int(random.bounded(words.size() - 40));
        QByteArray line;
        while (line.size() < length)
            line += words.mid(start, 40);
        out += line.left(length);
        out += "\r\n";
    }
    return out;
}

QByteArray sgrWorkload()
{
    QByteArray out;
    QRandomGenerator random(11);
    while (out.size() < workloadBytes) {
        for (int i = 0; i < 12; ++i) {
            out += "\x1b[";
            out += QByteArray::number(30 + random.bounded(8));
            out += random.bounded(2) ? ";1m" : ";22m";
            out += "token";
            out += QByteArray::number(random.bounded(1000));
            out += "\x1b[0m ";
        }
        out += "\x1b[38;2;120;200;80mrgb text\x1b[m\r\n";
    }
    return out;
}

QByteArray repaintWorkload()
{
    // An agent's text interface: every row redrawn with cursor addressing,
    // erase-line, box-drawing characters and 256-colour runs, a frame at a
    // time inside synchronized-update marks, the cursor parked in a composer.
    QByteArray out;
    int frame = 0;
    while (out.size() < workloadBytes) {
        out += "\x1b[?2026h\x1b[H";
        for (int r = 1; r <= rows; ++r) {
            out += "\x1b[" + QByteArray::number(r) + ";1H\x1b[2K";
            out += (r % 3 == 0) ? "\x1b[38;5;244m" : "\x1b[39m";
            QByteArray text = "│ frame " + QByteArray::number(frame) + " row " + QByteArray::number(r) + " ";
            while (text.size() < columns - 4)
                text += "text ";
            out += text.left(columns - 4);
            out += "\x1b[0m";
        }
        out += "\x1b[" + QByteArray::number(rows) + ";3H\x1b[?2026l";
        ++frame;
    }
    return out;
}

// Seconds on the clock and of processor time.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double processorSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

Timing feedSeconds(const QByteArray& bytes)
{
    TerminalEmulator terminal(rows, columns, scrollbackLines);
    const double cpuStart = processorSeconds();
    QElapsedTimer timer;
    timer.start();
    constexpr qsizetype chunk = 4096;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        terminal.feed(bytes.constData() + at, size_t(std::min(chunk, bytes.size() - at)));
    return {timer.nsecsElapsed() / 1e9, processorSeconds() - cpuStart};
}

double megabytesPerSecond(const QByteArray& bytes, double seconds)
{
    return bytes.size() / 1e6 / seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The last processor this process may run on: both sides of the comparison
// run there and nowhere else.
int pinnedCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    int core = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &allowed))
            core = i;
    }
    return core;
}

void pinTo(int core)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    sched_setaffinity(0, sizeof one, &one);
}

struct Workload {
    const char* name = "";
    QByteArray bytes;
    QString file;
    std::vector<double> orlo; // MB/s per pair, on the clock
    std::vector<double> peer;
    std::vector<double> orloCpu; // MB per processor second
    std::vector<double> peerCpu;
};

// Seconds per file from one run of the peer, or none when it cannot run.
std::optional<std::vector<Timing>> runPeer(const std::vector<Workload>& workloads, int core)
{
    const QString modules = QStringLiteral(ORLO_SOURCE_DIR "/node_modules");
    const QString script = QStringLiteral(ORLO_SOURCE_DIR "/Benchmarks/orlo-bench-terminal/xterm-peer.js");
    QStringList arguments{script, modules, QString::number(rows), QString::number(columns), QString::number(scrollbackLines)};
    for (const Workload& workload : workloads)
        arguments << workload.file;
    QProcess node;
    node.setProgram(QStringLiteral("node"));
    node.setArguments(arguments);
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.setChildProcessModifier([core] { pinTo(core); });
    node.start();
    if (!node.waitForFinished(300000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        return std::nullopt;
    std::vector<Timing> seconds;
    for (const QByteArray& line : node.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3)
            seconds.push_back({fields[fields.size() - 2].toDouble(), fields.last().toDouble()});
    }
    if (seconds.size() != workloads.size())
        return std::nullopt;
    return seconds;
}

void compareWithPeer()
{
    QTemporaryDir folder;
    std::vector<Workload> workloads(3);
    workloads[0].name = "plain lines";
    workloads[0].bytes = asciiWorkload();
    workloads[1].name = "colour-heavy lines";
    workloads[1].bytes = sgrWorkload();
    workloads[2].name = "full-screen repaints";
    workloads[2].bytes = repaintWorkload();
    for (Workload& workload : workloads) {
        workload.file = folder.filePath(QString::fromLatin1(workload.name).replace(u' ', u'-'));
        QFile file(workload.file);
        if (!file.open(QIODevice::WriteOnly) || file.write(workload.bytes) != workload.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(workload.file));
            return;
        }
    }
    const int core = pinnedCore();
    pinTo(core);
    for (Workload& workload : workloads)
        feedSeconds(workload.bytes.left(1 << 20)); // warm-up, as the peer has
    bool peerRuns = true;
    for (int pair = 0; pair < pairs; ++pair) {
        auto orloSide = [&] {
            for (Workload& workload : workloads) {
                const Timing timing = feedSeconds(workload.bytes);
                workload.orlo.push_back(megabytesPerSecond(workload.bytes, timing.wall));
                workload.orloCpu.push_back(megabytesPerSecond(workload.bytes, timing.cpu));
            }
        };
        auto peerSide = [&] {
            if (!peerRuns)
                return;
            const auto seconds = runPeer(workloads, core);
            peerRuns = seconds.has_value();
            for (size_t i = 0; peerRuns && i < workloads.size(); ++i) {
                workloads[i].peer.push_back(megabytesPerSecond(workloads[i].bytes, (*seconds)[i].wall));
                workloads[i].peerCpu.push_back(megabytesPerSecond(workloads[i].bytes, (*seconds)[i].cpu));
            }
        };
        // Interleaved, each side first in turn.
        if (pair % 2 == 0) {
            orloSide();
            peerSide();
        } else {
            peerSide();
            orloSide();
        }
    }
    std::printf("model throughput, %dx%d, %d lines of scroll-back, pinned to core %d, median of %d interleaved pairs:\n", columns, rows,
                scrollbackLines, core, pairs);
    for (const Workload& workload : workloads) {
        const double orlo = median(workload.orlo);
        if (!peerRuns) {
            std::printf("  %-21s Orlo %6.1f MB/s   @xterm/headless: not available (node or node_modules missing)\n", workload.name, orlo);
            continue;
        }
        const double peer = median(workload.peer);
        const double orloCpu = median(workload.orloCpu);
        const double peerCpu = median(workload.peerCpu);
        std::printf("  %-21s Orlo %6.1f MB/s   @xterm/headless %6.1f MB/s   ratio %.2fx   "
                    "(per processor second: %.1f and %.1f MB, %.2fx)\n",
                    workload.name, orlo, peer, orlo / peer, orloCpu, peerCpu, orloCpu / peerCpu);
    }
}

double frameTime()
{
    OrloTerminalView view;
    view.setTerminalFont(QFont(QStringLiteral("monospace"), 11));
    const QSize cell = view.cellSize();
    view.resize(columns * cell.width() + 40, rows * cell.height() + 10);
    view.session().resize(rows, columns);
    view.emulator().feed(sgrWorkload().left(400000));
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    constexpr int frames = 60;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i) {
        QPainter painter(&image);
        view.paintScreen(painter, image.rect());
    }
    return timer.nsecsElapsed() / 1e6 / frames;
}

// ---------------------------------------------------------------- streaming

constexpr int streamRows = 40;
constexpr int streamColumns = 120;
constexpr int pieceMilliseconds = 25; // a word every 25 ms: 2,000 words in 50 s
constexpr int streamedPieces = 240;

QByteArray word(QRandomGenerator& random)
{
    static const QList<QByteArray> words = QByteArray("the terminal view paints only rows that changed while an agent streams its reply "
                                                      "with markdown lists code spans and long paragraphs about the change")
                                               .split(' ');
    return words[random.bounded(int(words.size()))];
}

// The reply's last lines, wrapped at the width.
QList<QByteArray> wrapped(const QList<QByteArray>& words, int width, int count)
{
    QList<QByteArray> lines{QByteArray()};
    for (const QByteArray& w : words) {
        if (lines.last().size() + w.size() + 1 > width)
            lines.append(QByteArray());
        lines.last() += (lines.last().isEmpty() ? "" : " ") + w;
    }
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

QByteArray composer(int width)
{
    QByteArray line;
    for (int i = 0; i < width - 2; ++i)
        line += "─";
    return "\x1b[38;5;244m╭" + line + "╮\r\n│ \x1b[39m>\x1b[38;5;244m" + QByteArray(width - 5, ' ') + "│\r\n╰" + line + "╯\x1b[m";
}

// Piece n of a reply drawn the way a full-screen interface draws it: the
// whole screen again inside synchronized-update marks.
QByteArray fullScreenPiece(const QList<QByteArray>& words)
{
    QByteArray out = "\x1b[?2026h\x1b[H";
    const QList<QByteArray> lines = wrapped(words, streamColumns - 4, streamRows - 5);
    for (int r = 0; r < streamRows - 5; ++r) {
        out += "\x1b[" + QByteArray::number(r + 1) + ";1H\x1b[2K";
        if (r < lines.size())
            out += "  " + lines[r];
    }
    out += "\x1b[" + QByteArray::number(streamRows - 4) + ";1H\x1b[2K\x1b[2m• Working (" + QByteArray::number(words.size()) + " words)\x1b[m\r\n";
    out += composer(streamColumns) + "\x1b[" + QByteArray::number(streamRows - 2) + ";5H\x1b[?2026l";
    return out;
}

// The same piece drawn the way an inline interface draws it: the lines below
// the finished text erased and drawn again.
QByteArray inlinePiece(const QList<QByteArray>& words, bool& started)
{
    QByteArray out;
    if (started)
        out += "\x1b[5A\r\x1b[J";
    started = true;
    const QList<QByteArray> lines = wrapped(words, streamColumns - 4, 2);
    out += "⏺ " + lines.first() + "\r\n";
    out += (lines.size() > 1 ? "  " + lines.last() : QByteArray()) + "\r\n";
    out += composer(streamColumns);
    return out;
}

double streamingShare(bool fullScreen)
{
    OrloTerminalView view(scrollbackLines);
    view.setTerminalFont(QFont(QStringLiteral("monospace"), 11));
    const QSize cell = view.cellSize();
    view.resize(streamColumns * cell.width() + 40, streamRows * cell.height() + 10);
    view.show();
    view.session().resize(streamRows, streamColumns);
    QRandomGenerator random(5);
    QList<QByteArray> words;
    bool started = false;
    QEventLoop loop;
    QTimer pieces;
    pieces.setInterval(pieceMilliseconds);
    pieces.setTimerType(Qt::PreciseTimer);
    int sent = 0;
    QObject::connect(&pieces, &QTimer::timeout, &loop, [&] {
        words.append(word(random));
        view.session().receive(fullScreen ? fullScreenPiece(words) : inlinePiece(words, started));
        if (++sent == streamedPieces)
            loop.quit();
    });
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    pieces.start();
    loop.exec();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    return 100.0 * cpu / (wall.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        const QByteArray bytes = file.readAll();
        const Timing timing = feedSeconds(bytes);
        std::printf("file: %.1f MB/s, %.1f MB per processor second\n", megabytesPerSecond(bytes, timing.wall), megabytesPerSecond(bytes, timing.cpu));
        return 0;
    }
    compareWithPeer();
    std::printf("frame (%dx%d, whole view): %.2f ms\n", columns, rows, frameTime());
    std::printf("streaming a reply, a word every %d ms, %dx%d view shown:\n", pieceMilliseconds, streamColumns, streamRows);
    std::printf("  full-screen redraw per piece: %.1f%% of a core\n", streamingShare(true));
    std::printf("  last lines redrawn per piece: %.1f%% of a core\n", streamingShare(false));
    return 0;
}
