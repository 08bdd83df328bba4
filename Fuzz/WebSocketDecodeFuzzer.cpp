// Feeds arbitrary client bytes to the WebSocket decoder in pieces, the way a
// connection's reads arrive, and checks what it promises: frames come out
// whole, the buffer never grows, and an error leaves the buffer untouched.

#include "OrloCore/Browser/WebSocketFraming.h"

#include <cstdint>
#include <cstdlib>

using namespace orlo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the size of the pieces.
    const size_t piece = 1 + data[0] % 64;
    QByteArray buffer;
    for (size_t at = 1; at < size; at += piece) {
        buffer.append(reinterpret_cast<const char*>(data + at), qsizetype(std::min(piece, size - at)));
        const QByteArray before = buffer;
        const WebSocketFraming::Decoded decoded = WebSocketFraming::decode(buffer);
        if (decoded.error) {
            if (buffer != before || !decoded.frames.empty())
                std::abort();
            return 0;
        }
        if (buffer.size() > before.size())
            std::abort();
        for (const WebSocketFraming::Frame& frame : decoded.frames)
            if (frame.payload.size() > WebSocketFraming::maxPayload)
                std::abort();
    }
    return 0;
}
