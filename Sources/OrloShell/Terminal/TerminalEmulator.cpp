#include "OrloShell/Terminal/TerminalEmulator.h"

#include "OrloShell/Terminal/TerminalCsiArguments.h"

#include "OrloShell/Terminal/TerminalLineFinder.h"
#include "OrloShell/Terminal/TerminalText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orlo {

namespace {

// ASCII in G2 and G3, which libvterm leaves without a character set.
constexpr std::string_view designations = "\x1b*B\x1b+B";
constexpr std::string_view resetSequence = "\x1b" "c\x1b*B\x1b+B";

// Runs of printable ASCII at least this long are written straight into the
// screen; shorter ones are not worth the cursor move that follows.
constexpr int directRunMinimum = 8;

inline bool printable(char c)
{
    return uint8_t(c) >= 0x20 && uint8_t(c) < 0x7f;
}

// The end of the run of printable ASCII that starts at p, sixteen bytes at a
// time where it can.
const char* printableRunEnd(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i belowSpace = _mm_set1_epi8(0x1f);
    const __m128i del = _mm_set1_epi8(0x7f);
    while (end - p >= 16) {
        // As signed bytes, printable ASCII lies between 0x1f and 0x7f; bytes
        // above 0x7f are negative.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi8(bytes, belowSpace), _mm_cmplt_epi8(bytes, del));
        const unsigned mask = unsigned(_mm_movemask_epi8(inRange));
        if (mask != 0xffff)
            return p + std::countr_one(mask);
        p += 16;
    }
#endif
    while (p < end && printable(*p))
        ++p;
    return p;
}

// CSI <count> C: moves libvterm's cursor right past cells written directly.
size_t cursorForward(char (&out)[16], int count)
{
    char digits[12];
    int length = 0;
    do {
        digits[length++] = char('0' + count % 10);
        count /= 10;
    } while (count > 0);
    size_t at = 0;
    out[at++] = '\x1b';
    out[at++] = '[';
    while (length > 0)
        out[at++] = digits[--length];
    out[at++] = 'C';
    return at;
}

QString colorReply(int code, const QColor& color)
{
    auto hex = [](int component) { return QString::asprintf("%04x", component * 257); };
    return QStringLiteral("\x1b]%1;rgb:%2/%3/%4\x1b\\").arg(code).arg(hex(color.red()), hex(color.green()), hex(color.blue()));
}

} // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns, int scrollbackLines)
    : m_vt(vterm_new(std::max(1, rows), std::max(1, columns))), m_screen(rows, columns, scrollbackLines), m_selection(m_screen),
      m_input(m_vt, onOutput)
{
    m_changedAt.start();
    vterm_set_utf8(m_vt, 1);
    vterm_output_set_callback(m_vt, &TerminalEmulator::cbOutput, this);
    m_state = vterm_obtain_state(m_vt);

    static const VTermStateCallbacks callbacks = {
        &TerminalEmulator::cbPutGlyph,
        &TerminalEmulator::cbMoveCursor,
        &TerminalEmulator::cbScrollRect,
        &TerminalEmulator::cbMoveRect,
        &TerminalEmulator::cbErase,
        &TerminalEmulator::cbInitPen,
        &TerminalEmulator::cbSetPenAttr,
        &TerminalEmulator::cbSetTermProp,
        &TerminalEmulator::cbBell,
        &TerminalEmulator::cbResize,
        &TerminalEmulator::cbSetLineInfo,
    };
    static const VTermParserCallbacks fallbacks = {
        nullptr,
        &TerminalEmulator::cbFallbackControl,
        nullptr,
        &TerminalEmulator::cbFallbackCsi,
        &TerminalEmulator::cbFallbackOther,
        &TerminalEmulator::cbFallbackOther,
        nullptr,
    };
    vterm_state_set_callbacks(m_state, &callbacks, this);
    vterm_state_set_unrecognised_fallbacks(m_state, &fallbacks, this);
    vterm_state_reset(m_state, 1);
    feedVterm(designations.data(), size_t(designations.size()));
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(m_vt);
}

// ---------------------------------------------------------------- program output

void TerminalEmulator::feed(const char* data, size_t size)
{
    m_scanner.feed(data, size, *this);
    flush();
    checkSelection();
}

void TerminalEmulator::checkSelection()
{
    if (!m_selection.active() || !m_selection.dropIfChanged())
        return;
    changed();
    if (onSelectionChanged)
        onSelectionChanged();
}

void TerminalEmulator::flush()
{
    if (m_passStart != m_passEnd)
        feedVterm(m_passStart, size_t(m_passEnd - m_passStart));
    m_passStart = m_passEnd = nullptr;
}

void TerminalEmulator::feedVterm(const char* data, size_t size)
{
    // libvterm decodes a write's text into a buffer on the stack as long as
    // the write: keep every write small.
    constexpr size_t chunk = 1024;
    for (size_t at = 0; at < size; at += chunk)
        vterm_input_write(m_vt, data + at, std::min(chunk, size - at));
    changed();
}

void TerminalEmulator::text(const char* data, size_t size, bool followed)
{
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        const char* run = p;
        for (; run < end && !printable(*run); ++run) {
            // Shift out and in choose the character set of what follows.
            if (*run == 0x0e)
                m_textModes.shift = 1;
            else if (*run == 0x0f)
                m_textModes.shift = 0;
        }
        const char* runEnd = printableRunEnd(run, end);
        // Next to bytes above ASCII (UTF-8, perhaps malformed) a run is safe
        // to cut too: its first character goes to libvterm in one write with
        // the bytes before it, which leaves libvterm's decoders as reading
        // the whole would (printable ASCII ends any unfinished UTF-8
        // sequence), and its last character goes with the bytes after it.
        if (m_directText && followed && runEnd - run >= directRunMinimum && m_textModes.plainAscii()) {
            pass(p, size_t(run - p));
            p = run;
            writeDirect(p, runEnd);
        }
        pass(p, size_t(runEnd - p));
        p = runEnd;
    }
}

// Writes a run of printable ASCII in steps: one character through libvterm
// (which wraps it, and whose cursor and memory of the last character, to which
// a combining mark would attach, stay its own), then the characters that fit
// before the last column straight into the screen, and libvterm's cursor moved
// past them. Advances `p` over what was written.
void TerminalEmulator::writeDirect(const char*& p, const char* runEnd)
{
    while (runEnd - p >= directRunMinimum) {
        pass(p, 1);
        flush();
        ++p;
        if (m_screen.wrapPending())
            continue; // the next character starts the next line
        const int row = m_screen.cursorRow();
        const int column = m_screen.cursorColumn();
        const int count = std::min(int(runEnd - p) - 1, m_screen.columns() - 1 - column);
        if (count <= 0 || column < 1)
            return;
        // The style is that of the character libvterm just wrote.
        const TerminalCell style = m_screen.row(row).cells[size_t(column - 1)];
        m_screen.writeAscii(row, column, p, count, style);
        char move[16];
        feedVterm(move, cursorForward(move, count));
        p += count;
    }
}

void TerminalEmulator::sequence(const char* data, size_t size)
{
    // Controls inside a sequence act at once in libvterm, shifts included.
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x0e)
            m_textModes.shift = 1;
        else if (data[i] == 0x0f)
            m_textModes.shift = 0;
    }
    pass(data, size);
}

bool TerminalEmulator::escape(QByteArrayView intermediates, char final)
{
    if (intermediates.size() == 1) {
        // Designations of G0..G3: libvterm knows DEC graphics, UK and ASCII.
        const auto set = qsizetype(QByteArrayView("()*+").indexOf(intermediates[0]));
        if (set >= 0 && (final == '0' || final == 'A' || final == 'B'))
            m_textModes.charsets[size_t(set)] = final;
        return false;
    }
    if (!intermediates.isEmpty())
        return false;
    switch (final) {
    case 'n': // LS2
        m_textModes.shift = 2;
        break;
    case 'o': // LS3
        m_textModes.shift = 3;
        break;
    case 'c':
        // RIS; libvterm's reset clears the pen, and leaves G2 and G3 without
        // a character set (text shifted to them would read memory never
        // written), so they are designated as ASCII again.
        cut();
        feedVterm(resetSequence.data(), size_t(resetSequence.size()));
        resetModes();
        return true;
    case '7': // DECSC
        m_savedExtraAttrs = m_screen.pen().attrs & (TerminalAttr::faint | TerminalAttr::concealed);
        break;
    case '8': // DECRC
        flush();
        setExtraAttrs(m_savedExtraAttrs);
        break;
    default:
        break;
    }
    return false;
}

void TerminalEmulator::resetModes()
{
    m_textModes = TextModes{};
    m_synchronizedUpdate = false;
}

void TerminalEmulator::setExtraAttrs(uint16_t attrs)
{
    constexpr uint16_t extra = TerminalAttr::faint | TerminalAttr::concealed;
    TerminalCell& pen = m_screen.pen();
    pen.attrs = uint16_t((pen.attrs & ~extra) | (attrs & extra));
}

void TerminalEmulator::cut()
{
    flush();
    feedVterm("\x18", 1);
}

// Takes out the sequences libvterm mishandles: REP (which can loop forever),
// scroll regions that do not fit, CSI with a "<" or "=" leader (which it drops;
// the kitty keyboard protocol uses them) and colour lists longer than it holds.
bool TerminalEmulator::csi(const TerminalCsi& csi)
{
    const bool plain = csi.leader.isEmpty() && !csi.intermediate;
    if (plain && csi.final == 'm' && !csi.overlong)
        return sgr(csi);
    if (modeCsi(csi))
        return true;
    if (csi.overlong) {
        if (plain && csi.final == 'm')
            splitLongSgr(csi.params);
        return true;
    }
    if (plain && csi.final == 'r') {
        cut();
        setScrollRegion(csi.params);
        return true;
    }
    if (plain && csi.final == 'b') {
        cut();
        repeatLastCharacter(csi.params);
        return true;
    }
    if (csi.leader.size() == 1 && (csi.leader[0] == '<' || csi.leader[0] == '=')) {
        cut();
        if (csi.final == 'u' && !csi.intermediate) {
            TerminalCsiArguments::Argument args[2];
            const int count = TerminalCsiArguments::read(csi.params, args, 2);
            kittyKeyboard(csi.leader[0], args[0].value, count > 1 ? args[1].value : -1);
        }
        return true;
    }
    return false;
}

// Follows the modes that matter to the screen and the view: insertion, origin
// mode, left and right margins, synchronized output (answered when asked), the cursor's
// saved faint and concealed attributes, the soft reset; takes out the erasing
// of the scroll-back, which libvterm ignores.
bool TerminalEmulator::modeCsi(const TerminalCsi& csi)
{
    const bool setOrReset = csi.final == 'h' || csi.final == 'l';
    const bool set = csi.final == 'h';
    if (csi.leader.isEmpty() && !csi.intermediate) {
        if (setOrReset && TerminalCsiArguments::first(csi.params) == 4)
            m_textModes.insert = set;
        if (csi.final == 'J' && TerminalCsiArguments::first(csi.params) == 3) {
            cut();
            m_screen.clearScrollback();
            changed();
            return true;
        }
        return false;
    }
    if (csi.leader == "?" && !csi.intermediate && setOrReset) {
        TerminalCsiArguments::Argument args[TerminalStreamScanner::maxCsiArguments];
        const int count = TerminalCsiArguments::read(csi.params, args, TerminalStreamScanner::maxCsiArguments);
        if (args[0].value == 69)
            m_textModes.leftRightMargins = set;
        if (args[0].value == 6)
            m_textModes.origin = set;
        if (args[0].value == 1048 || args[0].value == 1049) {
            if (set) {
                m_savedExtraAttrs = m_screen.pen().attrs & (TerminalAttr::faint | TerminalAttr::concealed);
            } else {
                flush();
                setExtraAttrs(m_savedExtraAttrs);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (args[i].value == 2026) {
                m_synchronizedUpdate = set;
                changed();
            }
        }
        return false;
    }
    if (csi.leader == "?" && csi.intermediate == '$' && csi.final == 'p' && TerminalCsiArguments::first(csi.params) == 2026) {
        // DECRQM: 1 while a frame is open, 2 otherwise.
        cut();
        reply(QByteArray("\x1b[?2026;") + (m_synchronizedUpdate ? "1" : "2") + "$y");
        return true;
    }
    if (csi.leader.isEmpty() && csi.intermediate == '!' && csi.final == 'p') {
        // DECSTR: libvterm resets its pen (not our attributes); it keeps
        // insertion and the character sets.
        flush();
        m_synchronizedUpdate = false;
        setExtraAttrs(0);
    }
    return false;
}

// Faint (2, 22) and concealed (8, 28) are ours to keep: an SGR that changes
// them is handed to libvterm on its own and they are set after it.
bool TerminalEmulator::sgr(const TerminalCsi& csi)
{
    const uint16_t before = m_screen.pen().attrs & (TerminalAttr::faint | TerminalAttr::concealed);
    const uint16_t after = TerminalCsiArguments::extraAttrsAfterSgr(csi.params, before);
    if (after == before)
        return false;
    cut();
    feedVterm(csi.raw.data(), size_t(csi.raw.size()));
    setExtraAttrs(after);
    return true;
}

void TerminalEmulator::controlString(char type, const QByteArray& body)
{
    switch (type) {
    case ']':
        handleOsc(body);
        break;
    case 'P':
        // Short device control strings (status requests) go to libvterm whole,
        // with their terminator in the same write.
        if (body.size() <= 256) {
            QByteArray whole = QByteArrayLiteral("\x1bP") + body + QByteArrayLiteral("\x1b\\");
            feedVterm(whole.constData(), size_t(whole.size()));
        }
        break;
    default:
        break; // APC, PM and SOS are ignored
    }
}

void TerminalEmulator::handleOsc(const QByteArray& body)
{
    const qsizetype semicolon = body.indexOf(';');
    const QByteArray command = semicolon < 0 ? body : body.left(semicolon);
    const QByteArray rest = semicolon < 0 ? QByteArray() : body.mid(semicolon + 1);
    bool isNumber = false;
    const int code = command.toInt(&isNumber);
    if (!isNumber)
        return;
    switch (code) {
    case 0:
    case 2: {
        QString title = QString::fromUtf8(rest);
        title.erase(std::remove_if(title.begin(), title.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }), title.end());
        m_title = title;
        changed();
        if (onTitleChanged)
            onTitleChanged(m_title);
        break;
    }
    case 8: {
        const qsizetype uriStart = rest.indexOf(';');
        const QByteArray uri = uriStart < 0 ? QByteArray() : rest.mid(uriStart + 1);
        m_screen.pen().link = uri.isEmpty() ? 0 : internLink(QString::fromUtf8(uri));
        break;
    }
    case 10:
    case 11:
        if (rest == "?")
            reply(colorReply(code, code == 10 ? m_defaultForeground : m_defaultBackground).toLatin1());
        break;
    default:
        // 52 (clipboard) is never read or written; 50 (font) and every other
        // query goes unanswered.
        break;
    }
}

uint16_t TerminalEmulator::internLink(const QString& uri)
{
    if (const auto found = m_linkIds.constFind(uri); found != m_linkIds.cend())
        return *found;
    if (m_links.size() >= 65534)
        return 0;
    m_links.append(uri);
    const auto id = uint16_t(m_links.size());
    m_linkIds.insert(uri, id);
    return id;
}

QString TerminalEmulator::hyperlink(uint16_t id) const
{
    if (id == 0 || id > m_links.size())
        return {};
    return m_links.at(id - 1);
}

void TerminalEmulator::reply(const QByteArray& bytes)
{
    m_input.write(bytes.constData(), size_t(bytes.size()));
}

void TerminalEmulator::cbOutput(const char* data, size_t size, void* user)
{
    static_cast<TerminalEmulator*>(user)->m_input.write(data, size);
}

void TerminalEmulator::setDefaultColors(QColor foreground, QColor background)
{
    m_defaultForeground = foreground;
    m_defaultBackground = background;
}

void TerminalEmulator::repeatLastCharacter(QByteArrayView params)
{
    const char32_t last = m_screen.lastCharacter();
    if (last == 0)
        return;
    const long count = TerminalCsiArguments::repeatCount(params, long(rows()) * long(columns()));
    const QByteArray one = QString::fromUcs4(&last, 1).toUtf8();
    feedVterm(one.repeated(qsizetype(count)).constData(), size_t(one.size()) * size_t(count));
}

void TerminalEmulator::setScrollRegion(QByteArrayView params)
{
    // libvterm takes a region that does not fit the screen and later moves
    // memory by a negative length: only regions that fit get through.
    const auto region = TerminalCsiArguments::scrollRegion(params, rows());
    if (!region)
        return;
    const auto [top, bottom] = *region;
    m_scrollRegion = (top == 1 && bottom == rows()) ? std::nullopt : region;
    const QByteArray sequence = "\x1b[" + QByteArray::number(top) + ';' + QByteArray::number(bottom) + 'r';
    feedVterm(sequence.constData(), size_t(sequence.size()));
}

void TerminalEmulator::splitLongSgr(QByteArrayView params)
{
    // libvterm keeps 16 arguments: a long list goes as several sequences.
    for (const QByteArray& list : TerminalCsiArguments::splitSgr(params, TerminalStreamScanner::maxCsiArguments)) {
        const QByteArray sequence = "\x1b[" + list + 'm';
        feedVterm(sequence.constData(), size_t(sequence.size()));
        setExtraAttrs(TerminalCsiArguments::extraAttrsAfterSgr(list, m_screen.pen().attrs));
    }
}

void TerminalEmulator::kittyKeyboard(char leader, int first, int second)
{
    QByteArray answer;
    m_kittyKeyboard.apply(leader, first, second, altScreen(), answer);
    if (!answer.isEmpty())
        reply(answer);
}

// ---------------------------------------------------------------- size

void TerminalEmulator::resize(int newRows, int newColumns)
{
    newRows = std::clamp(newRows, 1, 1000);
    newColumns = std::clamp(newColumns, 1, 1000);
    if (newRows == rows() && newColumns == columns())
        return;
    vterm_set_size(m_vt, newRows, newColumns);
    if (m_scrollRegion && m_scrollRegion->second > newRows) {
        // A region that no longer fits is reset, keeping the cursor where it is.
        m_scrollRegion.reset();
        feedVterm("\x1b" "7\x1b[r\x1b" "8", 7);
    }
    // libvterm only reports the change when it has its own callbacks' resize;
    // make sure the buffers follow in every case.
    if (rows() != newRows || columns() != newColumns) {
        VTermPos delta{0, 0};
        cbResize(newRows, newColumns, &delta, this);
    }
    m_screen.moveCursor(std::clamp(cursorRow(), 0, rows() - 1), std::clamp(cursorColumn(), 0, columns() - 1));
    checkSelection();
}

// ---------------------------------------------------------------- lines and text

const TerminalRow& TerminalEmulator::screenRow(int r) const
{
    return m_screen.row(std::clamp(r, 0, rows() - 1));
}

QString TerminalEmulator::rowText(const TerminalRow& row)
{
    return TerminalText::row(row);
}

QString TerminalEmulator::lineText(long long lineId) const
{
    return TerminalText::row(line(lineId));
}

QString TerminalEmulator::screenText() const
{
    if (m_screenText && m_screenText->first == m_changes)
        return m_screenText->second;
    QString text;
    for (int r = 0; r < rows(); ++r) {
        if (r > 0)
            text.append(u'\n');
        text.append(TerminalText::row(m_screen.row(r)));
    }
    text.replace(QChar(u'\0'), QChar(u' '));
    m_screenText.emplace(m_changes, text);
    return text;
}

// ---------------------------------------------------------------- selection, search, links

void TerminalEmulator::setSelection(TerminalPosition anchor, TerminalPosition head, TerminalSelectionMode mode)
{
    m_selection.set(anchor, head, mode);
    changed();
    if (onSelectionChanged)
        onSelectionChanged();
}

void TerminalEmulator::selectAll()
{
    setSelection({firstLine(), 0}, {endLine() - 1, columns() - 1}, TerminalSelectionMode::line);
}

void TerminalEmulator::clearSelection()
{
    if (!m_selection.clear())
        return;
    changed();
    if (onSelectionChanged)
        onSelectionChanged();
}

std::vector<TerminalSearchMatch> TerminalEmulator::find(const QString& needle, Qt::CaseSensitivity sensitivity) const
{
    return TerminalLineFinder::find(m_screen, needle, sensitivity);
}

std::optional<TerminalLink> TerminalEmulator::linkAt(TerminalPosition position) const
{
    return TerminalLineFinder::linkAt(m_screen, position, [this](uint16_t id) { return hyperlink(id); });
}

// ---------------------------------------------------------------- input

bool TerminalEmulator::sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text)
{
    return m_input.sendKey(qtKey, modifiers, text, kittyKeyboardFlags());
}

void TerminalEmulator::sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (m_mouseMode == TerminalMouseMode::none)
        return;
    m_input.sendMouseMove(std::clamp(row, 0, rows() - 1), std::clamp(column, 0, columns() - 1), modifiers);
}

void TerminalEmulator::sendMouseButton(int button, bool pressed, int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (m_mouseMode == TerminalMouseMode::none)
        return;
    m_input.sendMouseButton(button, pressed, std::clamp(row, 0, rows() - 1), std::clamp(column, 0, columns() - 1), modifiers);
}

} // namespace orlo
