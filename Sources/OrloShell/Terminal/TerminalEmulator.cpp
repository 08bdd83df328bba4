#include "OrloShell/Terminal/TerminalEmulator.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace orlo {

namespace {

struct DepthGuard {
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    int& m_depth;
};

bool isWordSeparator(char32_t c)
{
    if (c == 0 || c == U' ' || c == U'\t')
        return true;
    switch (c) {
    case U'(': case U')': case U'[': case U']': case U'{': case U'}': case U'<': case U'>':
    case U'\'': case U'"': case U'`': case U'|': case U';': case U',':
        return true;
    default:
        return false;
    }
}

QString colorReply(int code, const QColor& color)
{
    auto hex = [](int component) { return QString::asprintf("%04x", component * 257); };
    return QStringLiteral("\x1b]%1;rgb:%2/%3/%4\x1b\\").arg(code).arg(hex(color.red()), hex(color.green()), hex(color.blue()));
}

int kittyModifiers(Qt::KeyboardModifiers modifiers)
{
    int value = 0;
    if (modifiers & Qt::ShiftModifier)
        value |= 1;
    if (modifiers & Qt::AltModifier)
        value |= 2;
    if (modifiers & Qt::ControlModifier)
        value |= 4;
    if (modifiers & Qt::MetaModifier)
        value |= 8;
    return value + 1;
}

} // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns, int scrollbackLines)
    : m_rows(std::max(1, rows)), m_columns(std::max(1, columns)), m_scrollback(scrollbackLines)
{
    for (Screen& screen : m_screens) {
        screen.rows.resize(size_t(m_rows));
        for (TerminalRow& r : screen.rows)
            r.cells.resize(size_t(m_columns));
    }

    m_vt = vterm_new(m_rows, m_columns);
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
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(m_vt);
}

// ---------------------------------------------------------------- stream scan

namespace {

// Bytes libvterm acts on inside an escape sequence without leaving it: C0
// controls other than CAN, SUB and ESC, and NUL and DEL.
inline bool passesThroughSequences(uint8_t b)
{
    return (b < 0x20 && b != 0x18 && b != 0x1a && b != 0x1b) || b == 0x7f;
}

inline bool startsControlString(uint8_t b)
{
    return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';
}

constexpr qsizetype maxHeldSequence = 256;
constexpr int maxCsiArguments = 16;

} // namespace

void TerminalEmulator::feed(const char* data, size_t size)
{
    if (!m_pendingEscape.isEmpty() && m_scan == Scan::ground) {
        // A sequence the previous read split: read it again with what follows.
        const QByteArray joined = std::exchange(m_pendingEscape, QByteArray()) + QByteArray(data, qsizetype(size));
        scan(joined.constData(), size_t(joined.size()));
        return;
    }
    scan(data, size);
}

// Takes control strings (OSC, DCS, APC, PM, SOS) and the sequences libvterm
// mishandles (REP, which can loop forever, and CSI with a "<" or "=" leader,
// which it drops) out of the stream; everything else reaches libvterm in runs.
// The scan mirrors libvterm's parser, so libvterm itself never enters a string.
void TerminalEmulator::scan(const char* data, size_t size)
{
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        if (m_scan == Scan::string) {
            const char* run = p;
            auto appendRun = [this, &run](const char* upTo) {
                const size_t length = size_t(upTo - run);
                if (length == 0)
                    return;
                if (size_t(m_string.size()) + length > maxStringBytes)
                    m_stringOverflow = true;
                else
                    m_string.append(run, qsizetype(length));
            };
            while (p < end) {
                const auto c = uint8_t(*p);
                if (c >= 0x20 && c != 0x7f) {
                    ++p;
                    continue;
                }
                appendRun(p);
                ++p;
                run = p;
                if (c == 0x07) {
                    finishString();
                    m_scan = Scan::ground;
                    break;
                }
                if (c == 0x1b) {
                    m_scan = Scan::stringEscape;
                    break;
                }
                if (c == 0x18 || c == 0x1a) {
                    m_string.clear();
                    m_scan = Scan::ground;
                    break;
                }
                // other controls inside a string are ignored
            }
            if (m_scan == Scan::string)
                appendRun(p);
            continue;
        }
        if (m_scan == Scan::stringEscape) {
            if (*p == '\\') {
                finishString();
                m_scan = Scan::ground;
                ++p;
                continue;
            }
            // ESC followed by anything else ends the string and starts a new
            // sequence with that ESC.
            m_string.clear();
            m_scan = Scan::ground;
            const QByteArray rest = QByteArray(1, '\x1b') + QByteArray(p, qsizetype(end - p));
            scan(rest.constData(), size_t(rest.size()));
            return;
        }

        // Ground: hand runs to libvterm, cutting only where needed.
        const char* search = p;
        // Hands libvterm the run up to a sequence taken out of the stream and
        // then CAN, so a sequence the run left open (one that the escape at
        // the cut would have broken off) ends there too.
        auto cutBefore = [&](const char* esc) {
            if (esc > p)
                feedVterm(p, size_t(esc - p));
            feedVterm("\x18", 1);
        };
        auto hold = [&](const char* esc) {
            if (esc > p)
                feedVterm(p, size_t(esc - p));
            if (end - esc > maxHeldSequence) {
                // Too long to be real: dropped.
                feedVterm("\x18", 1);
            } else {
                m_pendingEscape = QByteArray(esc, qsizetype(end - esc));
            }
            p = end;
        };
        while (true) {
            const auto* esc = static_cast<const char*>(std::memchr(search, 0x1b, size_t(end - search)));
            if (!esc) {
                feedVterm(p, size_t(end - p));
                p = end;
                break;
            }
            // libvterm stays in its escape state over intermediates, controls
            // and bytes above 0x7e.
            const char* q = esc + 1;
            while (q < end && (passesThroughSequences(uint8_t(*q)) || (uint8_t(*q) >= 0x20 && uint8_t(*q) <= 0x2f) || uint8_t(*q) >= 0x80))
                ++q;
            if (q >= end) {
                hold(esc);
                break;
            }
            const auto c = uint8_t(*q);
            if (c == 0x1b) {
                search = q;
                continue;
            }
            if (startsControlString(c)) {
                cutBefore(esc);
                m_stringType = char(c);
                m_string.clear();
                m_stringOverflow = false;
                m_scan = Scan::string;
                p = q + 1;
                break;
            }
            if (c >= '3' && c <= '6' && std::find(esc + 1, q, '#') != q) {
                // Double-height and double-width lines (DECDHL, DECDWL, DECSWL)
                // are drawn as ordinary lines; libvterm's line bookkeeping for
                // them breaks its resize, so they are taken out.
                cutBefore(esc);
                p = q + 1;
                break;
            }
            if (c != '[') {
                search = q + 1;
                continue;
            }
            // A CSI sequence: leader, parameters, intermediates, final byte.
            // Kept on the stack: this runs for every sequence.
            char leaderBytes[4];
            int leaderLength = 0;
            char paramBytes[192];
            int paramLength = 0;
            int separators = 0;
            bool intermediates = false;
            const char* r = q + 1;
            while (r < end && (passesThroughSequences(uint8_t(*r)) || (uint8_t(*r) >= 0x3c && uint8_t(*r) <= 0x3f))) {
                if (!passesThroughSequences(uint8_t(*r)) && leaderLength < 3)
                    leaderBytes[leaderLength++] = *r;
                ++r;
            }
            while (r < end && (passesThroughSequences(uint8_t(*r)) || (*r >= '0' && *r <= '9') || *r == ':' || *r == ';')) {
                if (!passesThroughSequences(uint8_t(*r))) {
                    if (*r == ':' || *r == ';')
                        ++separators;
                    if (paramLength < int(sizeof(paramBytes)))
                        paramBytes[paramLength++] = *r;
                }
                ++r;
            }
            while (r < end && (passesThroughSequences(uint8_t(*r)) || (uint8_t(*r) >= 0x20 && uint8_t(*r) <= 0x2f))) {
                if (!passesThroughSequences(uint8_t(*r)))
                    intermediates = true;
                ++r;
            }
            const QByteArray leader = QByteArray::fromRawData(leaderBytes, leaderLength);
            const QByteArray params = QByteArray::fromRawData(paramBytes, paramLength);
            if (r >= end) {
                hold(esc);
                break;
            }
            const auto final = uint8_t(*r);
            const bool complete = final >= 0x40 && final <= 0x7e;
            if (1 + separators > maxCsiArguments) {
                // libvterm keeps 16 arguments and writes past them when given
                // more: long colour lists are cut into several sequences and
                // anything else that long is dropped.
                cutBefore(esc);
                if (complete && leader.isEmpty() && !intermediates && final == 'm')
                    splitLongSgr(params);
                p = (complete || (final != 0x1b && final != 0x18 && final != 0x1a)) ? r + 1 : r;
                break;
            }
            if (!complete) {
                search = r; // libvterm drops the broken sequence the same way
                continue;
            }
            if (leader.isEmpty() && !intermediates && final == 'r') {
                // DECSTBM: libvterm takes a region that does not fit the
                // screen and later moves memory by a negative length. Only
                // regions that fit get through.
                cutBefore(esc);
                setScrollRegion(params);
                p = r + 1;
                break;
            }
            if (leader.isEmpty() && !intermediates && final == 'b') {
                cutBefore(esc);
                repeatLastCharacter(params);
                p = r + 1;
                break;
            }
            if (leaderLength == 1 && (leaderBytes[0] == '<' || leaderBytes[0] == '=')) {
                // libvterm ignores these leaders without telling anyone; the
                // kitty keyboard protocol uses them.
                cutBefore(esc);
                if (final == 'u' && !intermediates)
                    kittyCsi(leader.at(0), params);
                p = r + 1;
                break;
            }
            search = r + 1;
        }
    }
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

void TerminalEmulator::finishString()
{
    QByteArray body = std::exchange(m_string, QByteArray());
    if (body.capacity() < 4096)
        m_string = QByteArray(); // keep small buffers cheap
    if (m_stringOverflow) {
        m_stringOverflow = false;
        return;
    }
    switch (m_stringType) {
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
        m_pen.link = uri.isEmpty() ? 0 : internLink(QString::fromUtf8(uri));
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
    emitOutput(bytes.constData(), size_t(bytes.size()));
}

void TerminalEmulator::emitOutput(const char* data, size_t size)
{
    if (m_capture) {
        m_capture->append(data, qsizetype(size));
        return;
    }
    if (onOutput)
        onOutput(data, size, m_userInputDepth > 0);
}

void TerminalEmulator::cbOutput(const char* data, size_t size, void* user)
{
    static_cast<TerminalEmulator*>(user)->emitOutput(data, size);
}

void TerminalEmulator::setDefaultColors(QColor foreground, QColor background)
{
    m_defaultForeground = foreground;
    m_defaultBackground = background;
}

// ---------------------------------------------------------------- screen

TerminalCell TerminalEmulator::blankCell() const
{
    TerminalCell cell;
    cell.bg = m_pen.bg;
    return cell;
}

void TerminalEmulator::clearRow(TerminalRow& r, int from, int to, bool selective)
{
    const TerminalCell blank = blankCell();
    from = std::max(0, from);
    to = std::min(to, int(r.cells.size()));
    if (!selective) {
        if (from < to)
            std::fill(r.cells.begin() + from, r.cells.begin() + to, blank);
        r.clearCombining(from, to);
        return;
    }
    for (int c = from; c < to; ++c) {
        TerminalCell& cell = r.cells[size_t(c)];
        if (selective && (cell.attrs & TerminalAttr::protectedCell))
            continue;
        cell = blank;
    }
    r.clearCombining(from, to);
}

const TerminalRow& TerminalEmulator::screenRow(int r) const
{
    return row(std::clamp(r, 0, m_rows - 1));
}

// Runs for every character: the common case (a narrow character over a narrow
// cell, away from the right margin, nothing pending) is kept small enough to
// need no stack frame; everything else goes to putGlyphGeneral.
int TerminalEmulator::cbPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    const auto rowIndex = unsigned(pos.row);
    const auto column = unsigned(pos.col);
    if (rowIndex < unsigned(self->m_rows) && column + 1 < unsigned(self->m_columns) && info->width == 1 && !info->chars[1]
        && !self->m_wrapPending) [[likely]] {
        Screen& screen = self->current();
        TerminalRow& r = screen.rows[size_t(self->ringIndex(screen, int(rowIndex)))];
        TerminalCell* cell = r.cells.data() + column;
        if (!(cell->attrs & (TerminalAttr::wide | TerminalAttr::wideContinuation)) && r.combining.empty()) [[likely]] {
            TerminalCell written = self->m_pen;
            written.ch = info->chars[0];
            if (info->protected_cell)
                written.attrs |= TerminalAttr::protectedCell;
            *cell = written;
            self->m_lastCharacter = written.ch;
            return 1;
        }
    }
    return putGlyphGeneral(self, info, pos);
}

int TerminalEmulator::putGlyphGeneral(TerminalEmulator* self, VTermGlyphInfo* info, VTermPos pos)
{
    if (pos.row < 0 || pos.row >= self->m_rows || pos.col < 0 || pos.col >= self->m_columns)
        return 1;
    TerminalRow& r = self->row(pos.row);
    if (self->m_wrapPending && pos.col == 0 && (pos.row == self->m_wrapRow + 1 || pos.row == self->m_wrapRow))
        r.continuation = true;
    self->m_wrapPending = false;

    auto& cells = r.cells;
    const int width = std::max(1, info->width);
    const int col = pos.col;
    if (width == 1 && !info->chars[1] && !(cells[size_t(col)].attrs & (TerminalAttr::wide | TerminalAttr::wideContinuation))) {
        // The common case: one narrow character over a narrow cell.
        self->m_lastCharacter = info->chars[0];
        TerminalCell cell = self->m_pen;
        cell.ch = info->chars[0];
        if (info->protected_cell)
            cell.attrs |= TerminalAttr::protectedCell;
        cells[size_t(col)] = cell;
        if (!r.combining.empty())
            r.clearCombining(col, col + 1);
        if (col + 1 >= self->m_columns) {
            self->m_wrapPending = true;
            self->m_wrapRow = pos.row;
        }
        return 1;
    }
    // Overwriting half of a double-width character blanks the other half.
    if (cells[size_t(col)].attrs & TerminalAttr::wideContinuation && col > 0)
        cells[size_t(col - 1)] = self->blankCell();
    const int last = std::min(col + width, self->m_columns) - 1;
    if (last + 1 < self->m_columns && (cells[size_t(last)].attrs & TerminalAttr::wide))
        cells[size_t(last + 1)] = self->blankCell();

    self->m_lastCharacter = info->chars[0];
    TerminalCell cell = self->m_pen;
    cell.ch = info->chars[0];
    if (info->protected_cell)
        cell.attrs |= TerminalAttr::protectedCell;
    if (width == 2 && col + 1 < self->m_columns) {
        cell.attrs |= TerminalAttr::wide;
        TerminalCell continuation = cell;
        continuation.ch = 0;
        continuation.attrs = uint16_t((cell.attrs & ~TerminalAttr::wide) | TerminalAttr::wideContinuation);
        cells[size_t(col)] = cell;
        cells[size_t(col + 1)] = continuation;
    } else {
        cells[size_t(col)] = cell;
    }
    r.clearCombining(col, col + width);
    if (info->chars[0] && info->chars[1]) {
        std::u32string marks;
        for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i)
            marks.push_back(info->chars[i]);
        r.combining.emplace_back(uint16_t(col), std::move(marks));
    }
    if (col + width >= self->m_columns) {
        self->m_wrapPending = true;
        self->m_wrapRow = pos.row;
    }
    return 1;
}

int TerminalEmulator::cbMoveCursor(VTermPos pos, VTermPos, int visible, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    if (self->m_wrapPending && !(pos.row == self->m_wrapRow && pos.col >= self->m_columns - 2))
        self->m_wrapPending = false;
    self->m_cursorRow = pos.row;
    self->m_cursorColumn = pos.col;
    self->m_cursorVisible = visible;
    return 1;
}

void TerminalEmulator::scrollRect(int top, int bottom, int left, int right, int downward, int rightward)
{
    top = std::max(0, top);
    bottom = std::min(bottom, m_rows);
    left = std::max(0, left);
    right = std::min(right, m_columns);
    const int height = bottom - top;
    const int width = right - left;
    if (height <= 0 || width <= 0)
        return;
    const bool fullWidth = left == 0 && right == m_columns;
    const bool keepsHistory = !m_altScreen && top == 0 && fullWidth && downward > 0;

    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        for (int r = top; r < bottom; ++r) {
            if (keepsHistory)
                m_scrollback.push(row(r));
            clearRow(row(r), left, right);
            if (fullWidth)
                row(r).continuation = false;
        }
        return;
    }

    if (rightward == 0 && fullWidth) {
        Screen& screen = current();
        if (downward > 0) {
            if (keepsHistory) {
                for (int i = 0; i < downward; ++i)
                    m_scrollback.push(row(top + i));
            }
            if (top == 0 && bottom == m_rows) {
                screen.top = (screen.top + downward) % m_rows;
            } else {
                for (int r = top; r < bottom - downward; ++r)
                    std::swap(row(r), row(r + downward));
            }
            for (int r = bottom - downward; r < bottom; ++r) {
                clearRow(row(r), 0, m_columns);
                row(r).continuation = false;
            }
        } else {
            const int d = -downward;
            if (top == 0 && bottom == m_rows) {
                screen.top = (screen.top - d + m_rows) % m_rows;
            } else {
                for (int r = bottom - 1; r >= top + d; --r)
                    std::swap(row(r), row(r - d));
            }
            for (int r = top; r < top + d; ++r) {
                clearRow(row(r), 0, m_columns);
                row(r).continuation = false;
            }
        }
        return;
    }

    // Part of the width: copy cells, visiting rows so no source is overwritten
    // before it is read.
    std::vector<TerminalCell> source(static_cast<size_t>(width));
    auto copyRow = [&](int destRow) {
        const int srcRow = destRow + downward;
        TerminalRow& dest = row(destRow);
        if (srcRow < top || srcRow >= bottom) {
            clearRow(dest, left, right);
            return;
        }
        const TerminalRow& src = row(srcRow);
        std::copy(src.cells.begin() + left, src.cells.begin() + right, source.begin());
        const TerminalCell blank = blankCell();
        for (int c = left; c < right; ++c) {
            const int srcCol = c + rightward;
            dest.cells[size_t(c)] = (srcCol >= left && srcCol < right) ? source[size_t(srcCol - left)] : blank;
        }
        dest.clearCombining(left, right);
    };
    if (downward >= 0) {
        for (int r = top; r < bottom; ++r)
            copyRow(r);
    } else {
        for (int r = bottom - 1; r >= top; --r)
            copyRow(r);
    }
}

int TerminalEmulator::cbScrollRect(VTermRect rect, int downward, int rightward, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    self->scrollRect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
    return 1;
}

int TerminalEmulator::cbMoveRect(VTermRect dest, VTermRect src, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    const int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
    const int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
    if (height <= 0 || width <= 0)
        return 1;
    std::vector<std::vector<TerminalCell>> copy(static_cast<size_t>(height));
    for (int i = 0; i < height; ++i) {
        const int r = src.start_row + i;
        if (r < 0 || r >= self->m_rows)
            continue;
        const auto& cells = self->row(r).cells;
        for (int c = 0; c < width; ++c) {
            const int sc = src.start_col + c;
            copy[size_t(i)].push_back(sc >= 0 && sc < self->m_columns ? cells[size_t(sc)] : TerminalCell{});
        }
    }
    for (int i = 0; i < height; ++i) {
        const int r = dest.start_row + i;
        if (r < 0 || r >= self->m_rows || copy[size_t(i)].empty())
            continue;
        auto& cells = self->row(r).cells;
        for (int c = 0; c < width; ++c) {
            const int dc = dest.start_col + c;
            if (dc >= 0 && dc < self->m_columns)
                cells[size_t(dc)] = copy[size_t(i)][size_t(c)];
        }
    }
    return 1;
}

int TerminalEmulator::cbErase(VTermRect rect, int selective, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(rect.end_row, self->m_rows);
    for (int r = top; r < bottom; ++r) {
        TerminalRow& target = self->row(r);
        self->clearRow(target, rect.start_col, rect.end_col, selective);
        if (rect.start_col <= 0 && rect.end_col >= self->m_columns)
            target.continuation = false;
    }
    return 1;
}

int TerminalEmulator::cbInitPen(void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    // The hyperlink is not part of the SGR pen: a reset keeps it.
    const uint16_t link = self->m_pen.link;
    self->m_pen = TerminalCell{};
    self->m_pen.link = link;
    return 1;
}

int TerminalEmulator::cbSetPenAttr(VTermAttr attr, VTermValue* value, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    TerminalCell& pen = self->m_pen;
    auto setBit = [&pen](uint16_t bit, bool on) { pen.attrs = on ? uint16_t(pen.attrs | bit) : uint16_t(pen.attrs & ~bit); };
    auto color = [](const VTermColor& c, bool foreground) -> uint32_t {
        if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
            return TerminalColor::defaultColor;
        if (VTERM_COLOR_IS_INDEXED(&c))
            return TerminalColor::indexed(c.indexed.idx);
        return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
    };
    switch (attr) {
    case VTERM_ATTR_BOLD:
        setBit(TerminalAttr::bold, value->boolean);
        break;
    case VTERM_ATTR_UNDERLINE:
        setBit(TerminalAttr::anyUnderline, false);
        if (value->number == 1)
            setBit(TerminalAttr::underline, true);
        else if (value->number == 2)
            setBit(TerminalAttr::doubleUnderline, true);
        else if (value->number == 3)
            setBit(TerminalAttr::curlyUnderline, true);
        break;
    case VTERM_ATTR_ITALIC:
        setBit(TerminalAttr::italic, value->boolean);
        break;
    case VTERM_ATTR_BLINK:
        setBit(TerminalAttr::blink, value->boolean);
        break;
    case VTERM_ATTR_REVERSE:
        setBit(TerminalAttr::reverse, value->boolean);
        break;
    case VTERM_ATTR_STRIKE:
        setBit(TerminalAttr::strike, value->boolean);
        break;
    case VTERM_ATTR_FOREGROUND:
        pen.fg = color(value->color, true);
        break;
    case VTERM_ATTR_BACKGROUND:
        pen.bg = color(value->color, false);
        break;
    default:
        break;
    }
    return 1;
}

int TerminalEmulator::cbSetTermProp(VTermProp prop, VTermValue* value, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self->m_cursorVisible = value->boolean;
        break;
    case VTERM_PROP_CURSORBLINK:
        self->m_cursorBlink = value->boolean;
        break;
    case VTERM_PROP_ALTSCREEN: {
        const bool alt = value->boolean;
        if (alt == self->m_altScreen)
            break;
        self->m_altScreen = alt;
        if (alt) {
            Screen& screen = self->m_screens[1];
            screen.top = 0;
            for (TerminalRow& r : screen.rows) {
                std::fill(r.cells.begin(), r.cells.end(), TerminalCell{});
                r.combining.clear();
                r.continuation = false;
            }
        }
        self->m_wrapPending = false;
        break;
    }
    case VTERM_PROP_REVERSE:
        self->m_reverseVideo = value->boolean;
        break;
    case VTERM_PROP_CURSORSHAPE:
        self->m_cursorShape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? TerminalCursorShape::underline
            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT                  ? TerminalCursorShape::bar
                                                                                : TerminalCursorShape::block;
        break;
    case VTERM_PROP_MOUSE:
        self->m_mouseMode = value->number == VTERM_PROP_MOUSE_CLICK ? TerminalMouseMode::click
            : value->number == VTERM_PROP_MOUSE_DRAG                ? TerminalMouseMode::drag
            : value->number == VTERM_PROP_MOUSE_MOVE                ? TerminalMouseMode::move
                                                                    : TerminalMouseMode::none;
        break;
    default:
        break; // titles come from our own string handling
    }
    self->changed();
    return 1;
}

int TerminalEmulator::cbBell(void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    if (self->onBell)
        self->onBell();
    return 1;
}

void TerminalEmulator::normalize(Screen& screen)
{
    if (screen.top != 0) {
        std::rotate(screen.rows.begin(), screen.rows.begin() + screen.top, screen.rows.end());
        screen.top = 0;
    }
}

void TerminalEmulator::resizeScreen(Screen& screen, int newRows, int newColumns, bool primary, int* cursorDelta)
{
    normalize(screen);
    auto& rows = screen.rows;
    const int oldRows = int(rows.size());
    if (newRows < oldRows) {
        int excess = oldRows - newRows;
        if (cursorDelta) {
            while (excess > 0 && int(rows.size()) - 1 > m_cursorRow
                   && std::all_of(rows.back().cells.begin(), rows.back().cells.end(), [](const TerminalCell& c) { return c.isBlank(); })) {
                rows.pop_back();
                --excess;
            }
            if (excess > 0) {
                for (int i = 0; i < excess; ++i) {
                    if (primary)
                        m_scrollback.push(rows[size_t(i)]);
                }
                rows.erase(rows.begin(), rows.begin() + excess);
                *cursorDelta = -excess;
            }
        }
        rows.resize(size_t(newRows));
    } else if (newRows > oldRows) {
        int add = newRows - oldRows;
        if (cursorDelta && primary) {
            const int pull = std::min(add, m_scrollback.count());
            std::vector<TerminalRow> pulled;
            for (int i = 0; i < pull; ++i)
                pulled.push_back(m_scrollback.popNewest(newColumns));
            std::reverse(pulled.begin(), pulled.end());
            rows.insert(rows.begin(), std::make_move_iterator(pulled.begin()), std::make_move_iterator(pulled.end()));
            *cursorDelta = pull;
            add -= pull;
        }
        rows.resize(rows.size() + size_t(add));
    }
    for (TerminalRow& r : rows) {
        const int oldColumns = int(r.cells.size());
        r.cells.resize(size_t(newColumns));
        if (newColumns < oldColumns) {
            r.clearCombining(newColumns, 1 << 16);
            if (r.cells.back().attrs & TerminalAttr::wide)
                r.cells.back() = TerminalCell{};
        }
    }
}

int TerminalEmulator::cbResize(int rows, int columns, VTermPos* delta, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    int cursorDelta = 0;
    const int active = self->m_altScreen ? 1 : 0;
    for (int i = 0; i < 2; ++i)
        self->resizeScreen(self->m_screens[size_t(i)], rows, columns, i == 0, i == active ? &cursorDelta : nullptr);
    self->m_rows = rows;
    self->m_columns = columns;
    self->m_wrapPending = false;
    if (delta)
        delta->row = cursorDelta;
    self->changed();
    return 1;
}

int TerminalEmulator::cbSetLineInfo(int, const VTermLineInfo*, const VTermLineInfo*, void*)
{
    return 1; // double-width and double-height lines are drawn as ordinary lines
}

void TerminalEmulator::resize(int rows, int columns)
{
    rows = std::clamp(rows, 1, 1000);
    columns = std::clamp(columns, 1, 1000);
    if (rows == m_rows && columns == m_columns)
        return;
    vterm_set_size(m_vt, rows, columns);
    if (m_scrollRegion && m_scrollRegion->second > rows) {
        // A region that no longer fits is reset, keeping the cursor where it is.
        m_scrollRegion.reset();
        feedVterm("\x1b" "7\x1b[r\x1b" "8", 7);
    }
    // libvterm only reports the change when it has its own callbacks' resize;
    // make sure the buffers follow in every case.
    if (m_rows != rows || m_columns != columns) {
        VTermPos delta{0, 0};
        cbResize(rows, columns, &delta, this);
    }
    m_cursorRow = std::clamp(m_cursorRow, 0, m_rows - 1);
    m_cursorColumn = std::clamp(m_cursorColumn, 0, m_columns - 1);
}

// ---------------------------------------------------------------- fallbacks

int TerminalEmulator::cbFallbackCsi(const char* leader, const long args[], int argCount, const char* intermed, char command, void* user)
{
    auto* self = static_cast<TerminalEmulator*>(user);
    if (!intermed && command == 'u' && self->handleKittyCsi(leader, args, argCount, command))
        return 1;
    // Window reports (title, icon label, sizes) are never answered.
    if (command == 't')
        return 1;
    return 1;
}

void TerminalEmulator::repeatLastCharacter(const QByteArray& params)
{
    if (m_lastCharacter == 0)
        return;
    long count = 0;
    for (char digit : params) {
        if (digit < '0' || digit > '9')
            break;
        count = std::min(count * 10 + (digit - '0'), 1L << 20);
    }
    count = std::clamp(count, 1L, long(m_rows) * long(m_columns));
    const QByteArray one = QString::fromUcs4(&m_lastCharacter, 1).toUtf8();
    feedVterm(one.repeated(qsizetype(count)).constData(), size_t(one.size()) * size_t(count));
}

void TerminalEmulator::setScrollRegion(const QByteArray& params)
{
    const QList<QByteArray> parts = params.split(';');
    auto number = [&parts](int index, int fallback) {
        if (index >= parts.size())
            return fallback;
        bool ok = false;
        const int value = parts[index].split(':').constFirst().toInt(&ok);
        return ok && value > 0 ? value : fallback;
    };
    const int top = number(0, 1);
    const int bottom = std::min(number(1, m_rows), m_rows);
    if (top >= bottom)
        return; // ignored, as xterm does
    m_scrollRegion = (top == 1 && bottom == m_rows) ? std::nullopt : std::optional<std::pair<int, int>>({top, bottom});
    const QByteArray sequence = "\x1b[" + QByteArray::number(top) + ';' + QByteArray::number(bottom) + 'r';
    feedVterm(sequence.constData(), size_t(sequence.size()));
}

void TerminalEmulator::splitLongSgr(const QByteArray& params)
{
    const QList<QByteArray> items = params.split(';');
    QList<QByteArray> chunk;
    int chunkArguments = 0;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        const QByteArray sequence = "\x1b[" + chunk.join(';') + 'm';
        feedVterm(sequence.constData(), size_t(sequence.size()));
        chunk.clear();
        chunkArguments = 0;
    };
    for (qsizetype i = 0; i < items.size();) {
        // One attribute with its own arguments stays in one sequence.
        qsizetype take = 1;
        const QByteArray& item = items[i];
        if (!item.contains(':') && (item == "38" || item == "48" || item == "58") && i + 1 < items.size())
            take = items[i + 1] == "5" ? 3 : items[i + 1] == "2" ? 5 : 1;
        take = std::min(take, items.size() - i);
        int arguments = 0;
        for (qsizetype k = i; k < i + take; ++k)
            arguments += 1 + int(items[k].count(':'));
        if (arguments <= maxCsiArguments) {
            if (chunkArguments + arguments > maxCsiArguments)
                flush();
            for (qsizetype k = i; k < i + take; ++k)
                chunk.append(items[k]);
            chunkArguments += arguments;
        }
        i += take;
    }
    flush();
}

void TerminalEmulator::kittyCsi(char leader, const QByteArray& params)
{
    const char leaderText[2] = {leader, 0};
    long args[16];
    int count = 0;
    for (const QByteArray& part : params.split(';')) {
        if (count == 16)
            break;
        bool ok = false;
        const long value = part.toLong(&ok);
        args[count++] = ok ? value : long(CSI_ARG_MISSING);
    }
    handleKittyCsi(leaderText, args, count, 'u');
}

int TerminalEmulator::cbFallbackOther(const char*, size_t, void*)
{
    return 1;
}

int TerminalEmulator::cbFallbackControl(unsigned char, void*)
{
    return 1;
}

bool TerminalEmulator::handleKittyCsi(const char* leader, const long args[], int argCount, char)
{
    if (!leader || !leader[0] || leader[1])
        return false;
    const int screen = m_altScreen ? 1 : 0;
    auto arg = [&](int i, long fallback) -> long {
        if (i >= argCount || CSI_ARG_IS_MISSING(args[i]))
            return fallback;
        return CSI_ARG(args[i]);
    };
    uint32_t& current = m_kittyCurrent[size_t(screen)];
    auto& stack = m_kittyStack[size_t(screen)];
    switch (leader[0]) {
    case '>': {
        if (int(stack.size()) >= maxKittyStack)
            stack.erase(stack.begin());
        stack.push_back(current);
        current = uint32_t(arg(0, 0)) & 0x1f;
        return true;
    }
    case '<': {
        long count = std::max(1L, arg(0, 1));
        while (count-- > 0) {
            if (stack.empty()) {
                current = 0;
                break;
            }
            current = stack.back();
            stack.pop_back();
        }
        return true;
    }
    case '?':
        reply(QByteArray("\x1b[?") + QByteArray::number(current) + "u");
        return true;
    case '=': {
        const auto flags = uint32_t(arg(0, 0)) & 0x1f;
        const long mode = arg(1, 1);
        if (mode == 1)
            current = flags;
        else if (mode == 2)
            current |= flags;
        else if (mode == 3)
            current &= ~flags;
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- lines and text

TerminalRow TerminalEmulator::line(long long lineId) const
{
    const long long first = firstLine();
    const long long screenTop = screenTopLine();
    if (lineId >= screenTop && lineId < screenTop + m_rows)
        return row(int(lineId - screenTop));
    if (lineId >= first && lineId < screenTop)
        return m_scrollback.line(int(lineId - first), m_columns);
    TerminalRow empty;
    empty.cells.resize(size_t(m_columns));
    return empty;
}

namespace {

// Text of cells [from, to) and, when asked, the column of each UTF-16 unit.
QString cellsText(const TerminalRow& row, int from, int to, std::vector<int>* columns = nullptr)
{
    QString text;
    to = std::min(to, int(row.cells.size()));
    text.reserve(std::max(0, to - from));
    auto append = [&](char32_t c, int column) {
        if (QChar::requiresSurrogates(c)) {
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
            if (columns) {
                columns->push_back(column);
                columns->push_back(column);
            }
        } else {
            text.append(QChar(char16_t(c)));
            if (columns)
                columns->push_back(column);
        }
    };
    for (int c = std::max(0, from); c < to; ++c) {
        const TerminalCell& cell = row.cells[size_t(c)];
        if (cell.attrs & TerminalAttr::wideContinuation)
            continue;
        append(cell.ch == 0 ? U' ' : cell.ch, c);
        if (!row.combining.empty()) {
            if (const auto* marks = row.combiningAt(c)) {
                for (char32_t mark : *marks)
                    append(mark, c);
            }
        }
    }
    return text;
}

void trimTrailingSpaces(QString& text, std::vector<int>* columns = nullptr)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    text.truncate(end);
    if (columns)
        columns->resize(size_t(end));
}

} // namespace

QString TerminalEmulator::rowText(const TerminalRow& row)
{
    QString text = cellsText(row, 0, int(row.cells.size()));
    trimTrailingSpaces(text);
    return text;
}

QString TerminalEmulator::lineText(long long lineId) const
{
    return rowText(line(lineId));
}

QString TerminalEmulator::screenText() const
{
    QString text;
    for (int r = 0; r < m_rows; ++r) {
        if (r > 0)
            text.append(u'\n');
        text.append(rowText(row(r)));
    }
    text.replace(QChar(u'\0'), QChar(u' '));
    return text;
}

// ---------------------------------------------------------------- selection

void TerminalEmulator::setSelection(TerminalPosition anchor, TerminalPosition head, TerminalSelectionMode mode)
{
    m_selection = Selection{anchor, head, mode};
    changed();
    if (onSelectionChanged)
        onSelectionChanged();
}

void TerminalEmulator::selectAll()
{
    setSelection({firstLine(), 0}, {endLine() - 1, m_columns - 1}, TerminalSelectionMode::line);
}

void TerminalEmulator::clearSelection()
{
    if (!m_selection)
        return;
    m_selection.reset();
    changed();
    if (onSelectionChanged)
        onSelectionChanged();
}

std::optional<std::pair<TerminalPosition, TerminalPosition>> TerminalEmulator::selectionBounds() const
{
    if (!m_selection)
        return std::nullopt;
    TerminalPosition a = std::min(m_selection->anchor, m_selection->head);
    TerminalPosition b = std::max(m_selection->anchor, m_selection->head);
    a.line = std::clamp(a.line, firstLine(), endLine() - 1);
    b.line = std::clamp(b.line, firstLine(), endLine() - 1);
    a.column = std::clamp(a.column, 0, m_columns - 1);
    b.column = std::clamp(b.column, 0, m_columns - 1);
    switch (m_selection->mode) {
    case TerminalSelectionMode::character:
        return std::make_pair(a, TerminalPosition{b.line, b.column + 1});
    case TerminalSelectionMode::line:
        return std::make_pair(TerminalPosition{a.line, 0}, TerminalPosition{b.line, m_columns});
    case TerminalSelectionMode::word: {
        const TerminalRow first = line(a.line);
        const TerminalRow last = line(b.line);
        int start = a.column;
        if (!isWordSeparator(first.cells[size_t(start)].ch)) {
            while (start > 0 && !isWordSeparator(first.cells[size_t(start - 1)].ch))
                --start;
        }
        int end = b.column + 1;
        if (!isWordSeparator(last.cells[size_t(b.column)].ch)) {
            while (end < m_columns && !isWordSeparator(last.cells[size_t(end)].ch))
                ++end;
        }
        return std::make_pair(TerminalPosition{a.line, start}, TerminalPosition{b.line, end});
    }
    }
    return std::nullopt;
}

bool TerminalEmulator::isSelected(long long lineId, int column) const
{
    const auto bounds = selectionBounds();
    if (!bounds)
        return false;
    const TerminalPosition p{lineId, column};
    return !(p < bounds->first) && p < bounds->second;
}

QString TerminalEmulator::selectedText() const
{
    const auto bounds = selectionBounds();
    if (!bounds)
        return {};
    const auto [start, end] = *bounds;
    QString text;
    for (long long id = start.line; id <= end.line; ++id) {
        const TerminalRow r = line(id);
        const int from = id == start.line ? start.column : 0;
        const int to = id == end.line ? end.column : m_columns;
        if (id > start.line && !r.continuation)
            text.append(u'\n');
        QString part = cellsText(r, from, to);
        const bool runsOn = id < end.line && line(id + 1).continuation && to >= m_columns;
        if (!runsOn)
            trimTrailingSpaces(part);
        text.append(part);
    }
    return text;
}

// ---------------------------------------------------------------- search

std::vector<TerminalSearchMatch> TerminalEmulator::find(const QString& needle, Qt::CaseSensitivity sensitivity) const
{
    std::vector<TerminalSearchMatch> matches;
    if (needle.isEmpty())
        return matches;
    for (long long id = firstLine(); id < endLine(); ++id) {
        const TerminalRow r = line(id);
        std::vector<int> columns;
        QString text = cellsText(r, 0, int(r.cells.size()), &columns);
        trimTrailingSpaces(text, &columns);
        qsizetype from = 0;
        while ((from = text.indexOf(needle, from, sensitivity)) >= 0) {
            const int startColumn = columns[size_t(from)];
            const int lastColumn = columns[size_t(from + needle.size() - 1)];
            const bool lastWide = r.cells[size_t(lastColumn)].attrs & TerminalAttr::wide;
            matches.push_back({{id, startColumn}, lastColumn - startColumn + (lastWide ? 2 : 1)});
            from += needle.size();
        }
    }
    return matches;
}

// ---------------------------------------------------------------- links

std::optional<TerminalLink> TerminalEmulator::linkAt(TerminalPosition position) const
{
    if (position.line < firstLine() || position.line >= endLine() || position.column < 0 || position.column >= m_columns)
        return std::nullopt;
    const TerminalRow r = line(position.line);
    int column = position.column;
    if ((r.cells[size_t(column)].attrs & TerminalAttr::wideContinuation) && column > 0)
        --column;
    const TerminalCell& cell = r.cells[size_t(column)];
    if (cell.link) {
        int start = column;
        while (start > 0 && r.cells[size_t(start - 1)].link == cell.link)
            --start;
        int end = column + 1;
        while (end < m_columns && r.cells[size_t(end)].link == cell.link)
            ++end;
        return TerminalLink{hyperlink(cell.link), position.line, start, end, true};
    }

    std::vector<int> columns;
    QString text = cellsText(r, 0, m_columns, &columns);
    trimTrailingSpaces(text, &columns);
    if (text.isEmpty())
        return std::nullopt;

    static const QRegularExpression urlPattern(QStringLiteral(R"((?:https?|ftp|file|mailto|ssh):[^\s<>"'`]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    auto it = urlPattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        QString url = match.captured();
        // Trailing punctuation belongs to the sentence, not the address; a
        // closing bracket stays when the address opened one.
        while (!url.isEmpty()) {
            const QChar last = url.back();
            if (QStringLiteral(".,;:!?").contains(last)) {
                url.chop(1);
            } else if ((last == u')' && url.count(u'(') < url.count(u')')) || (last == u']' && url.count(u'[') < url.count(u']'))) {
                url.chop(1);
            } else {
                break;
            }
        }
        if (url.isEmpty())
            continue;
        const int startColumn = columns[size_t(match.capturedStart())];
        const int endColumn = columns[size_t(match.capturedStart() + url.size() - 1)] + 1;
        if (position.column >= startColumn && position.column < endColumn)
            return TerminalLink{url, position.line, startColumn, endColumn, false};
    }

    // Otherwise the words from the clicked one to the end of the line: the
    // router tries shorter prefixes of them as paths.
    qsizetype index = -1;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == column) {
            index = qsizetype(i);
            break;
        }
    }
    if (index < 0 || text.at(index).isSpace())
        return std::nullopt;
    qsizetype start = index;
    while (start > 0 && !text.at(start - 1).isSpace())
        --start;
    qsizetype tokenEnd = index;
    while (tokenEnd < text.size() && !text.at(tokenEnd).isSpace())
        ++tokenEnd;
    const QString words = text.mid(start, 4096);
    return TerminalLink{words, position.line, columns[size_t(start)], columns[size_t(tokenEnd - 1)] + 1, false};
}

// ---------------------------------------------------------------- input

bool TerminalEmulator::sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text)
{
    DepthGuard guard(m_userInputDepth);
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool kitty = (kittyKeyboardFlags() & 1) != 0;
    const int kittyMods = kittyModifiers(modifiers);
    int vmod = VTERM_MOD_NONE;
    if (shift)
        vmod |= VTERM_MOD_SHIFT;
    if (alt)
        vmod |= VTERM_MOD_ALT;
    if (ctrl)
        vmod |= VTERM_MOD_CTRL;
    const auto mod = VTermModifier(vmod);

    auto send = [this](const QByteArray& bytes) {
        emitOutput(bytes.constData(), size_t(bytes.size()));
        return true;
    };
    auto csiU = [&](int code) {
        return send(kittyMods > 1 ? QByteArray("\x1b[") + QByteArray::number(code) + ';' + QByteArray::number(kittyMods) + 'u'
                                  : QByteArray("\x1b[") + QByteArray::number(code) + 'u');
    };
    auto key = [&](VTermKey k) {
        vterm_keyboard_key(m_vt, k, mod);
        return true;
    };

    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (kitty && (shift || alt || ctrl))
            return csiU(13);
        if ((modifiers & Qt::KeypadModifier) && qtKey == Qt::Key_Enter && !alt)
            return key(VTERM_KEY_KP_ENTER);
        return send(alt ? QByteArray("\x1b\r") : QByteArray("\r"));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (kitty && (alt || ctrl))
            return csiU(9);
        if (qtKey == Qt::Key_Backtab || shift)
            return send("\x1b[Z");
        return send(alt ? QByteArray("\x1b\t") : QByteArray("\t"));
    case Qt::Key_Backspace:
        if (kitty && (shift || alt || ctrl))
            return csiU(127);
        if (ctrl)
            return send(alt ? QByteArray("\x1b\x08") : QByteArray("\x08"));
        return send(alt ? QByteArray("\x1b\x7f") : QByteArray("\x7f"));
    case Qt::Key_Escape:
        if (kitty)
            return csiU(27);
        return send(alt ? QByteArray("\x1b\x1b") : QByteArray("\x1b"));
    case Qt::Key_Up: return key(VTERM_KEY_UP);
    case Qt::Key_Down: return key(VTERM_KEY_DOWN);
    case Qt::Key_Left: return key(VTERM_KEY_LEFT);
    case Qt::Key_Right: return key(VTERM_KEY_RIGHT);
    case Qt::Key_Insert: return key(VTERM_KEY_INS);
    case Qt::Key_Delete: return key(VTERM_KEY_DEL);
    case Qt::Key_Home: return key(VTERM_KEY_HOME);
    case Qt::Key_End: return key(VTERM_KEY_END);
    case Qt::Key_PageUp: return key(VTERM_KEY_PAGEUP);
    case Qt::Key_PageDown: return key(VTERM_KEY_PAGEDOWN);
    default:
        break;
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return key(VTermKey(VTERM_KEY_FUNCTION(qtKey - Qt::Key_F1 + 1)));

    if ((modifiers & Qt::KeypadModifier) && !alt && !ctrl && text.size() == 1) {
        const char16_t c = text.at(0).unicode();
        if (c >= u'0' && c <= u'9')
            return key(VTermKey(VTERM_KEY_KP_0 + (c - u'0')));
        switch (c) {
        case u'*': return key(VTERM_KEY_KP_MULT);
        case u'+': return key(VTERM_KEY_KP_PLUS);
        case u'-': return key(VTERM_KEY_KP_MINUS);
        case u'.': return key(VTERM_KEY_KP_PERIOD);
        case u'/': return key(VTERM_KEY_KP_DIVIDE);
        default: break;
        }
    }

    const bool letter = qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z;
    if (kitty && (ctrl || alt)) {
        int code = 0;
        if (letter)
            code = 'a' + (qtKey - Qt::Key_A);
        else if (qtKey >= 0x20 && qtKey < 0x7f)
            code = qtKey;
        else if (!text.isEmpty() && text.at(0).unicode() >= 0x20)
            code = int(text.toUcs4().value(0));
        if (code)
            return csiU(code);
    }
    if (ctrl) {
        QByteArray prefix = alt ? QByteArray("\x1b") : QByteArray();
        if (letter)
            return send(prefix + char(qtKey - Qt::Key_A + 1));
        switch (qtKey) {
        case Qt::Key_Space: case Qt::Key_At: case Qt::Key_2: return send(prefix + '\0');
        case Qt::Key_BracketLeft: case Qt::Key_3: return send(prefix + '\x1b');
        case Qt::Key_Backslash: case Qt::Key_4: return send(prefix + '\x1c');
        case Qt::Key_BracketRight: case Qt::Key_5: return send(prefix + '\x1d');
        case Qt::Key_AsciiCircum: case Qt::Key_6: return send(prefix + '\x1e');
        case Qt::Key_Underscore: case Qt::Key_7: case Qt::Key_Slash: case Qt::Key_Minus: return send(prefix + '\x1f');
        case Qt::Key_8: return send(prefix + '\x7f');
        default: break;
        }
        if (text.size() == 1 && (text.at(0).unicode() < 0x20 || text.at(0).unicode() == 0x7f))
            return send(prefix + text.toLatin1());
    }
    if (text.isEmpty())
        return false;
    if (text.size() == 1 && text.at(0).unicode() < 0x20 && !ctrl)
        return send(text.toLatin1());
    return send((alt ? QByteArray("\x1b") : QByteArray()) + text.toUtf8());
}

void TerminalEmulator::sendText(const QString& text)
{
    DepthGuard guard(m_userInputDepth);
    const QByteArray bytes = text.toUtf8();
    emitOutput(bytes.constData(), size_t(bytes.size()));
}

void TerminalEmulator::paste(const QString& text)
{
    DepthGuard guard(m_userInputDepth);
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    body.replace(u'\n', u'\r');
    QByteArray start;
    m_capture = &start;
    vterm_keyboard_start_paste(m_vt);
    m_capture = nullptr;
    m_bracketedPaste = !start.isEmpty();
    QByteArray bytes = body.toUtf8();
    if (m_bracketedPaste)
        bytes.replace('\x1b', QByteArray());
    emitOutput(start.constData(), size_t(start.size()));
    emitOutput(bytes.constData(), size_t(bytes.size()));
    vterm_keyboard_end_paste(m_vt);
}

void TerminalEmulator::sendMouseMove(int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (m_mouseMode == TerminalMouseMode::none)
        return;
    DepthGuard guard(m_userInputDepth);
    int vmod = 0;
    if (modifiers & Qt::ShiftModifier)
        vmod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        vmod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        vmod |= VTERM_MOD_CTRL;
    vterm_mouse_move(m_vt, std::clamp(row, 0, m_rows - 1), std::clamp(column, 0, m_columns - 1), VTermModifier(vmod));
}

void TerminalEmulator::sendMouseButton(int button, bool pressed, int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (m_mouseMode == TerminalMouseMode::none)
        return;
    sendMouseMove(row, column, modifiers);
    DepthGuard guard(m_userInputDepth);
    int vmod = 0;
    if (modifiers & Qt::ShiftModifier)
        vmod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier)
        vmod |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier)
        vmod |= VTERM_MOD_CTRL;
    vterm_mouse_button(m_vt, button, pressed, VTermModifier(vmod));
}

void TerminalEmulator::focusIn()
{
    vterm_state_focus_in(m_state);
}

void TerminalEmulator::focusOut()
{
    vterm_state_focus_out(m_state);
}

} // namespace orlo
