#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace orlo::WebSocketFraming {

// The server side of the WebSocket protocol as the DevTools endpoint speaks
// it: the upgrade answer, frames to clients (one final, unmasked frame per
// message) and frames from clients (always masked), with fragmented messages
// put back together. No extension or subprotocol is ever negotiated.

struct Frame {
    enum class Kind { text, binary, ping, pong, close };
    Kind kind = Kind::text;
    // A whole message for text and binary; a close frame's payload (status
    // and reason) is not kept.
    QByteArray payload;
    bool operator==(const Frame&) const = default;
};

struct DecodeError {
    enum class Kind {
        tooLarge, // a buffer, frame or message over the limit; `size` is the offending size
        reserved, // reserved bits, an unknown opcode, a bad control frame or an unexpected fragment
        unmaskedClientFrame,
    };
    Kind kind = Kind::reserved;
    qint64 size = 0;
    bool operator==(const DecodeError&) const = default;
};

// The largest payload of one frame and of one reassembled message.
inline constexpr qint64 maxPayload = 16 * 1024 * 1024;
// The most bytes decode() takes in one buffer.
inline constexpr qint64 maxBuffer = maxPayload + 65536;

// base64(SHA-1(key + the protocol's fixed suffix)), the key taken as given.
QByteArray acceptKey(QByteArrayView key);
// "HTTP/1.1 101 Switching Protocols" with the upgrade headers and the accept value.
QByteArray upgradeResponse(QByteArrayView acceptKey);

// One final frame holding the whole payload (a close frame is 0x88 0x00).
QByteArray encode(const Frame& frame);
// Only the header of such a frame, for senders that write the payload from
// where it already lies.
QByteArray encodeHeader(Frame::Kind kind, qint64 payloadSize);

struct Decoded {
    std::vector<Frame> frames;
    std::optional<DecodeError> error;
};
// The complete frames at the start of `buffer`, in order; what they took is
// removed from it. A fragmented message stays in the buffer, from its first
// frame on, until its last fragment arrives, so the control frames between
// its fragments are reported again by each call until then. On an error the
// buffer is left as it was and no frames are returned.
Decoded decode(QByteArray& buffer);

} // namespace orlo::WebSocketFraming
