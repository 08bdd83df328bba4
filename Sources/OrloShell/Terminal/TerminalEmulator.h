#pragma once

#include "OrloShell/Terminal/TerminalCell.h"
#include "OrloShell/Terminal/TerminalInputEncoder.h"
#include "OrloShell/Terminal/TerminalKittyKeyboard.h"
#include "OrloShell/Terminal/TerminalPosition.h"
#include "OrloShell/Terminal/TerminalScreenBuffer.h"
#include "OrloShell/Terminal/TerminalScrollback.h"
#include "OrloShell/Terminal/TerminalSelection.h"
#include "OrloShell/Terminal/TerminalStreamScanner.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vterm.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace orlo {

enum class TerminalMouseMode { none, click, drag, move };

enum class TerminalCursorShape { block, underline, bar };

// The headless terminal: the program's output goes through a stream scanner
// (which takes control strings and a few sequences out) into libvterm's state
// layer, whose callbacks write a screen of our own (a ring of rows, so a scroll
// moves no cells) with a packed scroll-back. Keys, mouse and paste are encoded
// for the program; the selection and the finders (search, links) read the
// lines. It holds the title, hyperlinks and the kitty keyboard flags. No
// display is needed; everything runs on the caller's thread.
//
// Control strings (OSC, DCS, APC, PM, SOS) are each capped at
// `maxStringBytes`: the title, hyperlinks and colour queries are served; title
// and font queries are never answered and the clipboard is never read.
class TerminalEmulator : private TerminalStreamScanner::Sink {
public:
    static constexpr int defaultScrollbackLines = 10000;
    static constexpr size_t maxStringBytes = TerminalStreamScanner::maxStringBytes;

    TerminalEmulator(int rows, int columns, int scrollbackLines = defaultScrollbackLines);
    ~TerminalEmulator() override;
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // --- program output
    void feed(const char* data, size_t size);
    void feed(const QByteArray& data) { feed(data.constData(), size_t(data.size())); }
    void resize(int rows, int columns);

    // --- screen
    int rows() const { return m_screen.rows(); }
    int columns() const { return m_screen.columns(); }
    const TerminalRow& screenRow(int row) const;
    int cursorRow() const { return m_screen.cursorRow(); }
    int cursorColumn() const { return m_screen.cursorColumn(); }
    bool cursorVisible() const { return m_cursorVisible; }
    bool cursorBlinks() const { return m_cursorBlink; }
    TerminalCursorShape cursorShape() const { return m_cursorShape; }
    bool altScreen() const { return m_screen.altScreen(); }
    bool reverseVideo() const { return m_reverseVideo; }
    TerminalMouseMode mouseMode() const { return m_mouseMode; }
    const QString& title() const { return m_title; }
    // The address of a hyperlink id held by cells (empty for 0 or unknown).
    QString hyperlink(uint16_t id) const;

    // --- scroll-back and whole-text lines
    const TerminalScrollback& scrollback() const { return m_screen.scrollback(); }
    int scrollbackCount() const { return m_screen.scrollback().count(); }
    // Id of the oldest line still held, and one past the last screen line.
    long long firstLine() const { return m_screen.firstLine(); }
    long long endLine() const { return m_screen.endLine(); }
    long long screenTopLine() const { return m_screen.screenTopLine(); }
    TerminalRow line(long long lineId) const { return m_screen.line(lineId); }
    // The text of a line from its first column, trailing blanks removed,
    // unwritten cells read as spaces.
    QString lineText(long long lineId) const;
    static QString rowText(const TerminalRow& row);
    // The visible screen as text, one line per row.
    QString screenText() const;

    // --- selection
    void setSelection(TerminalPosition anchor, TerminalPosition head, TerminalSelectionMode mode = TerminalSelectionMode::character);
    void selectAll();
    void clearSelection();
    bool hasSelection() const { return m_selection.active(); }
    // Ordered bounds of the selection, start inclusive, end exclusive.
    std::optional<std::pair<TerminalPosition, TerminalPosition>> selectionBounds() const { return m_selection.bounds(); }
    bool isSelected(long long lineId, int column) const { return m_selection.contains(lineId, column); }
    QString selectedText() const { return m_selection.text(); }

    // --- search: every match on single lines, oldest first
    std::vector<TerminalSearchMatch> find(const QString& needle, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive) const;

    // --- links
    std::optional<TerminalLink> linkAt(TerminalPosition position) const;

    // --- input to the program (reported through onOutput with userInput true)
    // A key press as Qt reports it; false when the key produced nothing.
    bool sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
    // Text as typed.
    void sendText(const QString& text) { m_input.sendText(text); }
    // Pasted text: line breaks become carriage returns, and inside a bracketed
    // paste the escape character is removed so the paste cannot end itself.
    void paste(const QString& text) { m_input.paste(text); }
    // The bytes of such a paste, for the owner to send as its own.
    QByteArray pasted(const QString& text) { return m_input.pasted(text); }
    void sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers);
    // button: 1 left, 2 middle, 3 right, 4/5 wheel up/down.
    void sendMouseButton(int button, bool pressed, int row, int column, Qt::KeyboardModifiers modifiers);
    void focusIn() { m_input.focusIn(); }
    void focusOut() { m_input.focusOut(); }
    bool bracketedPaste() const { return m_input.bracketedPaste(); }

    // --- kitty keyboard protocol: the current progressive-enhancement flags
    uint32_t kittyKeyboardFlags() const { return m_kittyKeyboard.flags(altScreen()); }

    // --- colours the program may ask for (OSC 10 and 11)
    void setDefaultColors(QColor foreground, QColor background);

    // --- callbacks
    // Bytes for the program. userInput tells keys, text, paste and mouse
    // reports apart from the terminal's own replies to queries.
    std::function<void(const char* data, size_t size, bool userInput)> onOutput;
    std::function<void(const QString& title)> onTitleChanged;
    std::function<void()> onBell;
    std::function<void()> onSelectionChanged;

    // Counts every change of what is shown, so a view can skip idle frames.
    quint64 changeCount() const { return m_changes; }
    // Milliseconds since the last change (since the start before any).
    qint64 stillMilliseconds() const { return m_changedAt.elapsed(); }

    // The program is drawing a frame it marked as one update (synchronized
    // output, mode 2026): a view holds its painting until the frame ends.
    bool synchronizedUpdate() const { return m_synchronizedUpdate; }

    // Runs of printable ASCII are written straight into the screen where
    // libvterm would only put each byte in the next cell (the default); off,
    // every byte goes through libvterm. Tests compare the two.
    void setDirectText(bool enabled) { m_directText = enabled; }

private:
    // --- what the stream scanner hands over
    void text(const char* data, size_t size, bool followed) override;
    void sequence(const char* data, size_t size) override;
    bool escape(QByteArrayView intermediates, char final) override;
    bool csi(const TerminalCsi& csi) override;
    bool modeCsi(const TerminalCsi& csi);
    bool sgr(const TerminalCsi& csi);
    void resetModes();
    void controlString(char type, const QByteArray& body) override;
    void cut() override;
    void release() override { flush(); }

    // Bytes for libvterm, gathered while they lie side by side in the input.
    void pass(const char* data, size_t size)
    {
        if (size == 0)
            return;
        if (data != m_passEnd) {
            flush();
            m_passStart = data;
        }
        m_passEnd = data + size;
    }
    void flush();
    void writeDirect(const char*& p, const char* runEnd);
    void setExtraAttrs(uint16_t attrs);
    void checkSelection();
    void feedVterm(const char* data, size_t size);
    void handleOsc(const QByteArray& body);
    void reply(const QByteArray& bytes);
    void changed()
    {
        ++m_changes;
        m_changedAt.start();
    }
    uint16_t internLink(const QString& uri);
    void kittyKeyboard(char leader, int first, int second);
    void repeatLastCharacter(QByteArrayView params);
    void splitLongSgr(QByteArrayView params);
    void setScrollRegion(QByteArrayView params);

    // libvterm state callbacks
    static int cbPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user);
    static int cbMoveCursor(VTermPos pos, VTermPos oldPos, int visible, void* user);
    static int cbScrollRect(VTermRect rect, int downward, int rightward, void* user);
    static int cbMoveRect(VTermRect dest, VTermRect src, void* user);
    static int cbErase(VTermRect rect, int selective, void* user);
    static int cbInitPen(void* user);
    static int cbSetPenAttr(VTermAttr attr, VTermValue* value, void* user);
    static int cbSetTermProp(VTermProp prop, VTermValue* value, void* user);
    static int cbBell(void* user);
    static int cbResize(int rows, int columns, VTermPos* delta, void* user);
    static int cbSetLineInfo(int row, const VTermLineInfo* newInfo, const VTermLineInfo* oldInfo, void* user);
    static int cbFallbackCsi(const char* leader, const long args[], int argCount, const char* intermed, char command, void* user);
    static int cbFallbackOther(const char*, size_t, void*);
    static int cbFallbackControl(unsigned char, void*);
    static void cbOutput(const char* data, size_t size, void* user);

    VTerm* m_vt = nullptr;
    VTermState* m_state = nullptr;
    TerminalScreenBuffer m_screen;
    TerminalStreamScanner m_scanner;
    TerminalSelection m_selection;
    TerminalInputEncoder m_input;
    bool m_cursorVisible = true;
    bool m_cursorBlink = true;
    TerminalCursorShape m_cursorShape = TerminalCursorShape::block;
    bool m_reverseVideo = false;
    TerminalMouseMode m_mouseMode = TerminalMouseMode::none;
    QString m_title;
    quint64 m_changes = 0;
    QElapsedTimer m_changedAt;
    // The screen's text as of a change count: asked every second while idle.
    mutable std::optional<std::pair<quint64, QString>> m_screenText;
    std::optional<std::pair<int, int>> m_scrollRegion; // 1-based, as last set

    // Bytes for libvterm not yet written: [m_passStart, m_passEnd) of the input.
    const char* m_passStart = nullptr;
    const char* m_passEnd = nullptr;

    // What libvterm does with printable ASCII, followed from the stream so
    // runs of it can be written straight into the screen.
    struct TextModes {
        bool insert = false; // IRM
        bool leftRightMargins = false; // DECLRMM
        // DECOM: libvterm then holds the cursor inside the scroll region on
        // every sequence, also the move after a run written straight.
        bool origin = false;
        std::array<char, 4> charsets{'B', 'B', 'B', 'B'}; // designated to G0..G3
        int shift = 0; // the set invoked into GL
        bool plainAscii() const { return !insert && !leftRightMargins && !origin && charsets[size_t(shift)] == 'B'; }
    };
    TextModes m_textModes;
    bool m_directText = true;
    // Faint and concealed as saved with the cursor (DECSC and mode 1048).
    uint16_t m_savedExtraAttrs = 0;
    bool m_synchronizedUpdate = false;

    TerminalKittyKeyboard m_kittyKeyboard;

    // hyperlinks
    QStringList m_links;
    QHash<QString, uint16_t> m_linkIds;

    QColor m_defaultForeground{0xde, 0xde, 0xe3};
    QColor m_defaultBackground{0x1e, 0x1e, 0x1e};
};

} // namespace orlo
