#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>

namespace orlo {

// A control sequence introduced by CSI, as the scanner read it.
struct TerminalCsi {
    QByteArrayView leader; // private-parameter bytes ("?", ">", "<", "="), at most 3 kept
    QByteArrayView params; // digits, ':' and ';'
    int arguments = 1; // how many arguments the parameters hold
    char intermediate = 0; // the first intermediate byte, 0 for none
    char final = 0;
    // More arguments than libvterm holds (it writes past its array then).
    bool overlong = false;
    QByteArrayView raw; // the whole sequence as it came, controls inside included
};

// Reads a terminal's output stream the way libvterm's parser does and hands it
// on in pieces: text, sequences that libvterm may read as they are, control
// sequences the owner may take out, and control strings (OSC, DCS, APC, PM,
// SOS), which never reach libvterm: each is collected here (at most
// `maxStringBytes`; longer ones are dropped whole) and handed over when it ends.
//
// A sequence or string split by the end of a read is held until the next read
// completes it; a held sequence longer than `maxHeldSequence` cannot be real
// and is dropped.
class TerminalStreamScanner {
public:
    static constexpr size_t maxStringBytes = 64 * 1024;
    static constexpr qsizetype maxHeldSequence = 256;
    static constexpr int maxCsiArguments = 16;

    class Sink {
    public:
        virtual ~Sink() = default;
        // Text and controls outside any sequence, in stream order. `followed`
        // is false when the scanner cannot be sure how libvterm reads them
        // (right after a malformed sequence, which libvterm may end earlier
        // or later than the scanner does).
        virtual void text(const char* data, size_t size, bool followed) = 0;
        // A sequence libvterm reads as it is (an escape sequence, a CSI the
        // sink let through, or the start of a malformed one).
        virtual void sequence(const char* data, size_t size) = 0;
        // An escape sequence other than CSI: its intermediate bytes and final
        // byte. True takes it out of the stream (the sink cuts first);
        // otherwise it passes on as a sequence.
        virtual bool escape(QByteArrayView intermediates, char final) = 0;
        // A complete CSI. True takes it out of the stream: the sink handles it
        // and libvterm never sees it (the sink cuts first). An overlong one is
        // always taken out, after a cut.
        virtual bool csi(const TerminalCsi& csi) = 0;
        // A finished control string: its introducer (']', 'P', '_', '^', 'X')
        // and its body.
        virtual void controlString(char type, const QByteArray& body) = 0;
        // Whatever sequence libvterm has open must end here (something was
        // taken out of the stream).
        virtual void cut() = 0;
        // The bytes handed over so far are about to go away (they lay in a
        // buffer of the scanner's own): whatever the sink still holds of them
        // must be used now.
        virtual void release() = 0;
    };

    void feed(const char* data, size_t size, Sink& sink);

private:
    enum class State { ground, string, stringEscape };
    void scan(const char* data, size_t size, Sink& sink);
    void finishString(Sink& sink);

    State m_state = State::ground;
    bool m_followed = true;
    char m_stringType = 0;
    QByteArray m_pendingEscape; // a sequence split by the end of a read
    QByteArray m_string;
    bool m_stringOverflow = false;
};

} // namespace orlo
