// Feeds arbitrary program output through the terminal model: the stream is
// cut into reads of varying length (so sequences and control strings are split
// at every point), with resizes, selection, search, links and key encoding in
// between. A second terminal that leaves every byte of text to libvterm reads
// the same stream; for streams of ASCII and controls the two screens must
// agree (libvterm itself reads outside its buffers on some malformed UTF-8 and
// combining marks, which makes those streams' outcome vary from run to run).

#include "OrloShell/Terminal/TerminalEmulator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int rows = 1 + data[0] % 40;
    const int columns = 1 + data[1] % 120;
    TerminalEmulator terminal(rows, columns, 200);
    TerminalEmulator reference(rows, columns, 200);
    reference.setDirectText(false);
    size_t produced = 0;
    terminal.onOutput = [&produced](const char*, size_t length, bool) { produced += length; };
    terminal.onTitleChanged = [](const QString&) {};

    size_t at = 2;
    while (at < size) {
        const uint8_t control = data[at++];
        const size_t length = std::min(size - at, size_t(control % 97) + 1);
        terminal.feed(reinterpret_cast<const char*>(data + at), length);
        reference.feed(reinterpret_cast<const char*>(data + at), length);
        at += length;
        switch (control % 23) {
        case 0:
            terminal.resize(1 + (control / 23) % 30, 1 + (control * 7) % 100);
            reference.resize(1 + (control / 23) % 30, 1 + (control * 7) % 100);
            break;
        case 1:
            terminal.setSelection({terminal.firstLine(), 0}, {terminal.endLine() - 1, terminal.columns() - 1},
                                  TerminalSelectionMode(control % 3));
            (void)terminal.selectedText();
            break;
        case 2:
            (void)terminal.find(QStringLiteral("a"));
            break;
        case 3:
            (void)terminal.linkAt({terminal.screenTopLine() + control % terminal.rows(), control % terminal.columns()});
            break;
        case 4:
            terminal.sendKey(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
            terminal.paste(QStringLiteral("x\ny"));
            break;
        case 5:
            (void)terminal.screenText();
            break;
        default:
            break;
        }
    }
    (void)terminal.screenText();
    if (std::any_of(data + 2, data + size, [](uint8_t b) { return b >= 0x80; }))
        return 0;
    for (long long line = terminal.firstLine(); line < terminal.endLine(); ++line) {
        if (terminal.line(line) != reference.line(line))
            std::abort();
    }
    if (terminal.cursorRow() != reference.cursorRow() || terminal.cursorColumn() != reference.cursorColumn())
        std::abort();
    return 0;
}
