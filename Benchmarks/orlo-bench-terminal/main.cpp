// Throughput of the terminal model and frame time of the view.
//
//   orlo-bench-terminal          ascii, sgr, repaint (MB/s) and frame (ms)
//   orlo-bench-terminal <file>   the file's bytes through the model (MB/s)

#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalEmulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <cstdio>

using namespace orlo;

namespace {

constexpr int rows = 60;
constexpr int columns = 200;

QByteArray asciiWorkload()
{
    QByteArray out;
    QRandomGenerator random(7);
    const QByteArray words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore ";
    while (out.size() < 32 * 1024 * 1024) {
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
    while (out.size() < 32 * 1024 * 1024) {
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
    // An agent's text interface: home, then every row redrawn with a few
    // colours, a status line and the cursor parked in a composer.
    QByteArray out;
    int frame = 0;
    while (out.size() < 32 * 1024 * 1024) {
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

double throughput(const QByteArray& bytes)
{
    TerminalEmulator terminal(rows, columns);
    QElapsedTimer timer;
    timer.start();
    constexpr qsizetype chunk = 4096;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        terminal.feed(bytes.constData() + at, size_t(std::min(chunk, bytes.size() - at)));
    const double seconds = timer.nsecsElapsed() / 1e9;
    return bytes.size() / 1e6 / seconds;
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
        std::printf("file: %.1f MB/s\n", throughput(file.readAll()));
        return 0;
    }
    std::printf("ascii: %.1f MB/s\n", throughput(asciiWorkload()));
    std::printf("sgr: %.1f MB/s\n", throughput(sgrWorkload()));
    std::printf("repaint: %.1f MB/s\n", throughput(repaintWorkload()));
    std::printf("frame: %.2f ms\n", frameTime());

    TerminalEmulator full(rows, columns);
    const QByteArray filled = asciiWorkload().left(8 * 1024 * 1024);
    full.feed(filled);
    std::fprintf(stderr, "scroll-back: %d lines in %.1f MB\n", full.scrollbackCount(), full.scrollback().storedBytes() / 1e6);
    return 0;
}
