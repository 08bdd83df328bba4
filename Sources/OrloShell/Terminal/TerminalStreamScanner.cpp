#include "OrloShell/Terminal/TerminalStreamScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace orlo {

namespace {

// Bytes libvterm acts on inside an escape sequence without leaving it: C0
// controls other than CAN, SUB and ESC, and NUL and DEL.
constexpr bool passesThroughSequences(uint8_t b)
{
    return (b < 0x20 && b != 0x18 && b != 0x1a && b != 0x1b) || b == 0x7f;
}

inline bool startsControlString(uint8_t b)
{
    return b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X';
}

// What each byte can be inside a control sequence, looked up once per byte.
enum ByteClass : uint8_t {
    passesThrough = 1, // acted on without leaving the sequence
    leaderByte = 2, // '<' '=' '>' '?'
    parameterByte = 4, // digits, ':' and ';'
    separatorByte = 8, // ':' and ';'
    intermediateByte = 16, // 0x20..0x2f
};

constexpr std::array<uint8_t, 256> byteClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        uint8_t c = 0;
        if (passesThroughSequences(uint8_t(b)))
            c |= passesThrough;
        if (b >= 0x3c && b <= 0x3f)
            c |= leaderByte;
        if ((b >= '0' && b <= '9') || b == ':' || b == ';')
            c |= parameterByte;
        if (b == ':' || b == ';')
            c |= separatorByte;
        if (b >= 0x20 && b <= 0x2f)
            c |= intermediateByte;
        classes[size_t(b)] = c;
    }
    return classes;
}();

inline uint8_t byteClass(char b)
{
    return byteClasses[uint8_t(b)];
}

} // namespace

void TerminalStreamScanner::feed(const char* data, size_t size, Sink& sink)
{
    if (!m_pendingEscape.isEmpty() && m_state == State::ground) {
        // A sequence the previous read split: read it again with what follows.
        const QByteArray joined = std::exchange(m_pendingEscape, QByteArray()) + QByteArray(data, qsizetype(size));
        scan(joined.constData(), size_t(joined.size()), sink);
        sink.release();
        return;
    }
    scan(data, size, sink);
}

// Mirrors libvterm's parser, so libvterm itself never enters a string and the
// sink sees every sequence where libvterm would.
void TerminalStreamScanner::scan(const char* data, size_t size, Sink& sink)
{
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        if (m_state == State::string) {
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
                    finishString(sink);
                    break;
                }
                if (c == 0x1b) {
                    m_state = State::stringEscape;
                    break;
                }
                if (c == 0x18 || c == 0x1a) {
                    m_string.clear();
                    m_state = State::ground;
                    break;
                }
                // other controls inside a string are ignored
            }
            if (m_state == State::string)
                appendRun(p);
            continue;
        }
        if (m_state == State::stringEscape) {
            if (*p == '\\') {
                finishString(sink);
                ++p;
                continue;
            }
            // ESC followed by anything else ends the string and starts a new
            // sequence with that ESC.
            m_string.clear();
            m_state = State::ground;
            const QByteArray rest = QByteArray(1, '\x1b') + QByteArray(p, qsizetype(end - p));
            scan(rest.constData(), size_t(rest.size()), sink);
            sink.release();
            return;
        }

        // Ground: text up to the next escape, then the sequence it starts.
        const auto* esc = static_cast<const char*>(std::memchr(p, 0x1b, size_t(end - p)));
        if (!esc) {
            sink.text(p, size_t(end - p), m_followed);
            return;
        }
        if (esc > p)
            sink.text(p, size_t(esc - p), m_followed);
        p = esc;
        auto hold = [&] {
            if (end - esc > maxHeldSequence) {
                // Too long to be real: dropped.
                sink.cut();
                m_followed = true;
            } else {
                m_pendingEscape = QByteArray(esc, qsizetype(end - esc));
            }
        };
        // libvterm stays in its escape state over intermediates, controls
        // and bytes above 0x7e.
        const char* q = esc + 1;
        while (q < end && ((byteClass(*q) & (passesThrough | intermediateByte)) || uint8_t(*q) >= 0x80))
            ++q;
        if (q >= end) {
            hold();
            return;
        }
        const auto c = uint8_t(*q);
        if (c == 0x1b) {
            // The next escape abandons this one, in libvterm too.
            sink.sequence(esc, size_t(q - esc));
            p = q;
            continue;
        }
        if (startsControlString(c)) {
            sink.cut();
            m_followed = true;
            m_stringType = char(c);
            m_string.clear();
            m_stringOverflow = false;
            m_state = State::string;
            p = q + 1;
            continue;
        }
        if (c >= '3' && c <= '6' && std::find(esc + 1, q, '#') != q) {
            // Double-height and double-width lines (DECDHL, DECDWL, DECSWL)
            // are drawn as ordinary lines; libvterm's line bookkeeping for
            // them breaks its resize, so they are taken out.
            sink.cut();
            m_followed = true;
            p = q + 1;
            continue;
        }
        if (c != '[') {
            char intermediates[4];
            int count = 0;
            for (const char* i = esc + 1; i < q; ++i) {
                if (uint8_t(*i) >= 0x20 && uint8_t(*i) <= 0x2f && count < 4)
                    intermediates[count++] = *i;
            }
            if (!sink.escape(QByteArrayView(intermediates, count), char(c)))
                sink.sequence(esc, size_t(q + 1 - esc));
            m_followed = true;
            p = q + 1;
            continue;
        }
        // A CSI sequence: leader, parameters, intermediates, final byte.
        // Kept on the stack: this runs for every sequence.
        char leaderBytes[4];
        int leaderLength = 0;
        char paramBytes[192];
        int paramLength = 0;
        int separators = 0;
        char intermediate = 0;
        const char* r = q + 1;
        for (uint8_t k; r < end && ((k = byteClass(*r)) & (passesThrough | leaderByte)); ++r) {
            if (!(k & passesThrough) && leaderLength < 3)
                leaderBytes[leaderLength++] = *r;
        }
        for (uint8_t k; r < end && ((k = byteClass(*r)) & (passesThrough | parameterByte)); ++r) {
            if (!(k & passesThrough)) {
                separators += (k & separatorByte) ? 1 : 0;
                if (paramLength < int(sizeof(paramBytes)))
                    paramBytes[paramLength++] = *r;
            }
        }
        bool intermediates = false;
        for (uint8_t k; r < end && ((k = byteClass(*r)) & (passesThrough | intermediateByte)); ++r) {
            if (!(k & passesThrough)) {
                if (!intermediates)
                    intermediate = *r;
                intermediates = true;
            }
        }
        if (r >= end) {
            hold();
            return;
        }
        const auto final = uint8_t(*r);
        const bool complete = final >= 0x40 && final <= 0x7e;
        TerminalCsi csi;
        csi.leader = QByteArrayView(leaderBytes, leaderLength);
        csi.params = QByteArrayView(paramBytes, paramLength);
        csi.arguments = 1 + separators;
        csi.intermediate = intermediate;
        csi.final = char(final);
        csi.raw = QByteArrayView(esc, r + 1 - esc);
        if (csi.arguments > maxCsiArguments) {
            // Never reaches libvterm: the sink may split a long colour list
            // into several sequences; anything else that long is dropped.
            sink.cut();
            csi.overlong = true;
            if (complete)
                sink.csi(csi);
            m_followed = true;
            p = (complete || (final != 0x1b && final != 0x18 && final != 0x1a)) ? r + 1 : r;
            continue;
        }
        if (!complete) {
            // libvterm drops the broken sequence and the byte that broke it;
            // what follows is read again from that byte.
            sink.sequence(esc, size_t(r - esc));
            m_followed = false;
            p = r;
            continue;
        }
        if (!sink.csi(csi))
            sink.sequence(esc, size_t(r + 1 - esc));
        m_followed = true;
        p = r + 1;
    }
}

void TerminalStreamScanner::finishString(Sink& sink)
{
    m_state = State::ground;
    m_followed = true;
    QByteArray body = std::exchange(m_string, QByteArray());
    if (body.capacity() < 4096)
        m_string = QByteArray(); // keep small buffers cheap
    if (m_stringOverflow) {
        m_stringOverflow = false;
        return;
    }
    sink.controlString(m_stringType, body);
}

} // namespace orlo
