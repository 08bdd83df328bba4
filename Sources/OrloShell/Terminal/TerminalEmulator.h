#pragma once

#include "OrloShell/Terminal/TerminalCell.h"
#include "OrloShell/Terminal/TerminalScrollback.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vterm.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace orlo {

// A position in the terminal's whole text: `line` counts every line the
// terminal has shown since it started (scroll-back first, then the screen),
// so a position stays put while the output scrolls.
struct TerminalPosition {
    long long line = 0;
    int column = 0;
    bool operator==(const TerminalPosition&) const = default;
    auto operator<=>(const TerminalPosition&) const = default;
};

struct TerminalSearchMatch {
    TerminalPosition start;
    int length = 0; // in columns, on one line
    bool operator==(const TerminalSearchMatch&) const = default;
};

// A link found at a position: its text (the address of a hyperlink, a web
// address, or the words from the clicked word to the end of the line) and the
// columns it covers on that line.
struct TerminalLink {
    QString text;
    long long line = 0;
    int startColumn = 0;
    int endColumn = 0; // exclusive
    bool explicitHyperlink = false;
    bool operator==(const TerminalLink&) const = default;
};

enum class TerminalSelectionMode { character, word, line };

enum class TerminalMouseMode { none, click, drag, move };

enum class TerminalCursorShape { block, underline, bar };

// The headless terminal: feeds the program's output through libvterm's state
// layer into a screen of its own (a ring of rows, so a scroll moves no cells)
// with a packed scroll-back, and encodes keys, mouse and paste for the program.
// It owns the selection, search and links, the title and the kitty keyboard
// flags. No display is needed; everything runs on the caller's thread.
//
// Strings of the control protocol (OSC, DCS, APC, PM, SOS) are taken out of
// the stream before libvterm sees it and handled here, each capped at
// `maxStringBytes`: the title, hyperlinks and colour queries are served; title
// and font queries are never answered and the clipboard is never read.
class TerminalEmulator {
public:
    static constexpr int defaultScrollbackLines = 10000;
    static constexpr size_t maxStringBytes = 64 * 1024;
    static constexpr int maxKittyStack = 32;

    TerminalEmulator(int rows, int columns, int scrollbackLines = defaultScrollbackLines);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // --- program output
    void feed(const char* data, size_t size);
    void feed(const QByteArray& data) { feed(data.constData(), size_t(data.size())); }
    void resize(int rows, int columns);

    // --- screen
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    const TerminalRow& screenRow(int row) const;
    int cursorRow() const { return m_cursorRow; }
    int cursorColumn() const { return m_cursorColumn; }
    bool cursorVisible() const { return m_cursorVisible; }
    bool cursorBlinks() const { return m_cursorBlink; }
    TerminalCursorShape cursorShape() const { return m_cursorShape; }
    bool altScreen() const { return m_altScreen; }
    bool reverseVideo() const { return m_reverseVideo; }
    TerminalMouseMode mouseMode() const { return m_mouseMode; }
    const QString& title() const { return m_title; }
    // The address of a hyperlink id held by cells (empty for 0 or unknown).
    QString hyperlink(uint16_t id) const;

    // --- scroll-back and whole-text lines
    const TerminalScrollback& scrollback() const { return m_scrollback; }
    int scrollbackCount() const { return m_scrollback.count(); }
    // Id of the oldest line still held, and one past the last screen line.
    long long firstLine() const { return m_scrollback.dropped(); }
    long long endLine() const { return firstLine() + m_scrollback.count() + m_rows; }
    long long screenTopLine() const { return firstLine() + m_scrollback.count(); }
    TerminalRow line(long long lineId) const;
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
    bool hasSelection() const { return m_selection.has_value(); }
    // Ordered bounds of the selection, start inclusive, end exclusive.
    std::optional<std::pair<TerminalPosition, TerminalPosition>> selectionBounds() const;
    bool isSelected(long long lineId, int column) const;
    QString selectedText() const;

    // --- search: every match on single lines, oldest first
    std::vector<TerminalSearchMatch> find(const QString& needle, Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive) const;

    // --- links
    std::optional<TerminalLink> linkAt(TerminalPosition position) const;

    // --- input to the program (reported through onOutput with userInput true)
    // A key press as Qt reports it; false when the key produced nothing.
    bool sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
    // Text as typed.
    void sendText(const QString& text);
    // Pasted text: line breaks become carriage returns, and inside a bracketed
    // paste the escape character is removed so the paste cannot end itself.
    void paste(const QString& text);
    void sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers);
    // button: 1 left, 2 middle, 3 right, 4/5 wheel up/down.
    void sendMouseButton(int button, bool pressed, int row, int column, Qt::KeyboardModifiers modifiers);
    void focusIn();
    void focusOut();
    bool bracketedPaste() const { return m_bracketedPaste; }

    // --- kitty keyboard protocol: the current progressive-enhancement flags
    uint32_t kittyKeyboardFlags() const { return m_kittyCurrent[m_altScreen ? 1 : 0]; }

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

private:
    struct Screen {
        std::vector<TerminalRow> rows;
        int top = 0; // ring start
    };
    enum class Scan { ground, string, stringEscape };

    // The ring index of screen row r; a compare instead of a division, as
    // this runs for every character written.
    int ringIndex(const Screen& s, int r) const
    {
        int index = s.top + r;
        if (index >= m_rows)
            index -= m_rows;
        if (index < 0 || index >= m_rows) [[unlikely]]
            index = ((s.top + r) % m_rows + m_rows) % m_rows;
        return index;
    }
    TerminalRow& row(int r) { Screen& s = current(); return s.rows[size_t(ringIndex(s, r))]; }
    const TerminalRow& row(int r) const { const Screen& s = current(); return s.rows[size_t(ringIndex(s, r))]; }
    Screen& current() { return m_screens[m_altScreen ? 1 : 0]; }
    const Screen& current() const { return m_screens[m_altScreen ? 1 : 0]; }
    TerminalCell blankCell() const;
    void clearRow(TerminalRow& row, int from, int to, bool selective = false);
    void resizeScreen(Screen& screen, int newRows, int newColumns, bool primary, int* cursorDelta);
    void normalize(Screen& screen);

    void feedVterm(const char* data, size_t size);
    void finishString();
    void handleOsc(const QByteArray& body);
    void reply(const QByteArray& bytes);
    void emitOutput(const char* data, size_t size);
    void changed() { ++m_changes; }
    uint16_t internLink(const QString& uri);
    bool handleKittyCsi(const char* leader, const long args[], int argCount, char command);
    void scan(const char* data, size_t size);
    void kittyCsi(char leader, const QByteArray& params);
    void repeatLastCharacter(const QByteArray& params);
    void splitLongSgr(const QByteArray& params);
    void setScrollRegion(const QByteArray& params);

    // libvterm state callbacks
    static int cbPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user);
    [[gnu::noinline]] static int putGlyphGeneral(TerminalEmulator* self, VTermGlyphInfo* info, VTermPos pos);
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

    void scrollRect(int top, int bottom, int left, int right, int downward, int rightward);

    VTerm* m_vt = nullptr;
    VTermState* m_state = nullptr;
    int m_rows;
    int m_columns;
    std::array<Screen, 2> m_screens;
    TerminalScrollback m_scrollback;
    // The pen as a ready cell (colours, attributes, hyperlink; no character),
    // so writing a character is one store.
    TerminalCell m_pen;
    int m_cursorRow = 0;
    int m_cursorColumn = 0;
    bool m_cursorVisible = true;
    bool m_cursorBlink = true;
    TerminalCursorShape m_cursorShape = TerminalCursorShape::block;
    bool m_altScreen = false;
    bool m_reverseVideo = false;
    TerminalMouseMode m_mouseMode = TerminalMouseMode::none;
    bool m_bracketedPaste = false;
    QString m_title;
    quint64 m_changes = 0;

    // wrap detection: the last glyph ended at the right margin
    std::optional<std::pair<int, int>> m_scrollRegion; // 1-based, as last set
    char32_t m_lastCharacter = 0; // for REP, which libvterm loops on without one
    bool m_wrapPending = false;
    int m_wrapRow = -1;

    // the stream scanner that takes control strings out
    Scan m_scan = Scan::ground;
    char m_stringType = 0;
    QByteArray m_pendingEscape; // a sequence split by the end of a read
    QByteArray m_string;
    bool m_stringOverflow = false;

    // the output side
    int m_userInputDepth = 0;
    QByteArray* m_capture = nullptr;

    // kitty keyboard flags per screen (main, alternate)
    std::array<uint32_t, 2> m_kittyCurrent{0, 0};
    std::array<std::vector<uint32_t>, 2> m_kittyStack;

    // hyperlinks
    QStringList m_links;
    QHash<QString, uint16_t> m_linkIds;

    QColor m_defaultForeground{0xde, 0xde, 0xe3};
    QColor m_defaultBackground{0x1e, 0x1e, 0x1e};

    struct Selection {
        TerminalPosition anchor;
        TerminalPosition head;
        TerminalSelectionMode mode;
    };
    std::optional<Selection> m_selection;
};

} // namespace orlo
