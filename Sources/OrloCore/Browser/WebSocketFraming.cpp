/*
 * Answers the WebSocket upgrade and converts between frames and bytes for the server side.
 * Outgoing frames are a header from encodeHeader followed by the plain payload. Incoming bytes
 * gather in a buffer owned by the caller, who appends to it and calls decode again; no state is
 * kept between calls, so an unfinished message is read anew from its first frame each time. After
 * an error the same bytes would fail again, since the buffer is not advanced.
 */
#include "OrloCore/Browser/WebSocketFraming.h"

#include <QCryptographicHash>

#include <cstring>
#include <limits>

namespace orlo::WebSocketFraming {

namespace {

constexpr char keySuffix[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool isControl(int opcode) { return opcode >= 8; }

// payload[i] ^= mask[i % 4], a word at a time where it can.
void unmask(char* data, qint64 size, const unsigned char mask[4])
{
    quint64 word;
    unsigned char pattern[8];
    for (int i = 0; i < 8; ++i)
        pattern[i] = mask[i % 4];
    // Copying with memcpy keeps the mask's byte order on any machine and makes no demand on how
    // the data is aligned.
    std::memcpy(&word, pattern, 8);
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= word;
        std::memcpy(data + i, &chunk, 8);
    }
    // i is a multiple of 8 here, so i % 4 starts again at mask[0]. With 11 bytes, one word covers
    // 0 to 7 and this loop does 8 to 10 with mask[0] to mask[2].
    for (; i < size; ++i)
        data[i] = char(static_cast<unsigned char>(data[i]) ^ mask[i % 4]);
}

} // namespace

QByteArray acceptKey(QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    // The view made from the array stops before the terminating zero, which must not enter the
    // hash.
    hash.addData(QByteArrayView(keySuffix));
    return hash.result().toBase64();
}

QByteArray upgradeResponse(QByteArrayView acceptKey)
{
    QByteArray response("HTTP/1.1 101 Switching Protocols\r\n"
                        "Upgrade: websocket\r\n"
                        "Connection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: ");
    response.append(acceptKey).append("\r\n\r\n");
    return response;
}

QByteArray encodeHeader(Frame::Kind kind, qint64 payloadSize)
{
    unsigned char first = 0x81;
    switch (kind) {
    case Frame::Kind::text: first = 0x81; break;
    case Frame::Kind::binary: first = 0x82; break;
    case Frame::Kind::ping: first = 0x89; break;
    case Frame::Kind::pong: first = 0x8A; break;
    // The size is forced to zero whatever the caller passes, since encode sends no payload for a
    // close frame and a header announcing one would make the peer wait for it.
    case Frame::Kind::close: first = 0x88; payloadSize = 0; break;
    }
    QByteArray header;
    header.append(char(first));
    // Sizes up to 125 fit in the second byte; 126 and 127 there announce a 16-bit or 64-bit
    // length, highest byte first. A payload of 300 gives 126, 0x01, 0x2C. The mask bit stays
    // clear, as frames to clients are unmasked.
    if (payloadSize <= 125) {
        header.append(char(payloadSize));
    } else if (payloadSize <= 0xFFFF) {
        header.append(char(126));
        header.append(char(payloadSize >> 8)).append(char(payloadSize & 0xFF));
    } else {
        header.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(char((quint64(payloadSize) >> shift) & 0xFF));
    }
    return header;
}

QByteArray encode(const Frame& frame)
{
    if (frame.kind == Frame::Kind::close)
        return encodeHeader(frame.kind, 0);
    QByteArray bytes = encodeHeader(frame.kind, frame.payload.size());
    bytes.append(frame.payload);
    return bytes;
}

Decoded decode(QByteArray& buffer)
{
    Decoded result;
    const qint64 size = buffer.size();
    if (size > maxBuffer) {
        result.error = DecodeError{DecodeError::Kind::tooLarge, size};
        return result;
    }
    // This pointer stays valid because the buffer is not changed until the loop is over.
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.constData());
    // Drops the frames already read in this call; as the buffer is still untouched, the caller
    // sees either frames or an error.
    auto fail = [&result](DecodeError::Kind kind, qint64 offending = 0) {
        result.frames.clear();
        result.error = DecodeError{kind, offending};
        return result;
    };

    // The fragmented message being gathered: its opcode, its payload so
    // far and where its first frame starts.
    int pendingOpcode = 0;
    qint64 pendingStart = -1;
    QByteArray pending;

    qint64 position = 0;
    while (true) {
        // Each pass reads one frame. Running out of bytes leaves the loop with position still at
        // that frame's start, so the next call begins there again.
        const qint64 remaining = size - position;
        if (remaining < 2)
            break;
        const unsigned char byte0 = bytes[position];
        const unsigned char byte1 = bytes[position + 1];
        if (byte0 & 0x70)
            return fail(DecodeError::Kind::reserved);
        const int opcode = byte0 & 0x0F;
        const bool fin = byte0 & 0x80;
        qint64 headerSize = 2;
        quint64 length = byte1 & 0x7F;
        if (length == 126) {
            if (remaining < 4)
                break;
            length = (quint64(bytes[position + 2]) << 8) | bytes[position + 3];
            headerSize = 4;
        } else if (length == 127) {
            if (remaining < 10)
                break;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | bytes[position + 2 + i];
            headerSize = 10;
            // Must come before any conversion to qint64: a length with the top bit set would turn
            // negative and slip past the later size checks. The 16-bit form cannot exceed the
            // limit.
            if (length > quint64(maxPayload)) {
                // Clamped so that the reported size stays positive.
                const qint64 reported = length > quint64(std::numeric_limits<qint64>::max())
                                            ? std::numeric_limits<qint64>::max()
                                            : qint64(length);
                return fail(DecodeError::Kind::tooLarge, reported);
            }
        }
        // Control frames may come between fragments but may not be fragmented themselves, and
        // their length must fit the short form.
        if (isControl(opcode) && (!fin || length > 125))
            return fail(DecodeError::Kind::reserved);
        // pendingStart doubles as the flag for an open message. A continuation needs one, and a
        // new text or binary frame must not begin inside one.
        const bool fragmenting = pendingStart >= 0;
        if (opcode == 0 && !fragmenting)
            return fail(DecodeError::Kind::reserved);
        if ((opcode == 1 || opcode == 2) && fragmenting)
            return fail(DecodeError::Kind::reserved);
        if (fragmenting && (opcode == 0 || opcode >= 3)) {
            // Judged from the header alone, before the payload arrives: 10 MiB gathered and a
            // fragment of 7 MiB make 17 MiB, over the limit of 16.
            const qint64 total = pending.size() + qint64(length);
            if (total > maxPayload)
                return fail(DecodeError::Kind::tooLarge, total);
        }
        if (!(byte1 & 0x80))
            return fail(DecodeError::Kind::unmaskedClientFrame);
        // The 4 is the masking key. The length is at most maxPayload by now, so the sum cannot
        // overflow.
        if (remaining - headerSize < qint64(length) + 4)
            break;

        unsigned char mask[4];
        std::memcpy(mask, bytes + position + headerSize, 4);
        const qint64 payloadAt = position + headerSize + 4;
        // A copy, because unmasking in place would alter the buffer, and fragments kept there are
        // unmasked again by the next call.
        QByteArray payload(reinterpret_cast<const char*>(bytes + payloadAt), qsizetype(length));
        unmask(payload.data(), qint64(length), mask);
        const qint64 frameStart = position;
        position = payloadAt + qint64(length);

        switch (opcode) {
        case 1:
        case 2:
            if (fin) {
                result.frames.push_back({opcode == 1 ? Frame::Kind::text : Frame::Kind::binary, std::move(payload)});
            } else {
                // The opcode is kept because the continuation frames carry 0 and do not say
                // whether the message is text or binary.
                pendingOpcode = opcode;
                pendingStart = frameStart;
                pending = std::move(payload);
            }
            break;
        case 0:
            pending.append(payload);
            if (fin) {
                result.frames.push_back({pendingOpcode == 1 ? Frame::Kind::text : Frame::Kind::binary, std::move(pending)});
                pending = QByteArray();
                // Closes the message, so the final trim no longer holds on to its bytes.
                pendingStart = -1;
            }
            break;
        case 8:
            result.frames.push_back({Frame::Kind::close, {}});
            break;
        case 9:
            result.frames.push_back({Frame::Kind::ping, std::move(payload)});
            break;
        case 10:
            result.frames.push_back({Frame::Kind::pong, std::move(payload)});
            break;
        // Opcodes 3 to 7 and 11 to 15, refused here once the whole frame has arrived.
        default:
            return fail(DecodeError::Kind::reserved);
        }
    }
    // An open message holds back everything from its first frame. If a text frame takes bytes 0 to
    // 9, a fragment starts at 10 and a ping follows it, only the first 10 bytes go.
    const qint64 keepFrom = pendingStart >= 0 ? pendingStart : position;
    if (keepFrom > 0)
        buffer.remove(0, qsizetype(keepFrom));
    return result;
}

} // namespace orlo::WebSocketFraming
