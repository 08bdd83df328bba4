/*
 * Exercises the server side of WebSocket framing on byte arrays, without a socket. The helpers
 * build frames as a client would send them, and decode takes complete messages off the front of a
 * buffer that the caller keeps between reads. What decode leaves in that buffer matters as much as
 * what it returns: partial input, an unfinished message and input with an error all stay there.
 * Encoding and the handshake answer are compared byte for byte.
 */
#include "OrloCore/Browser/WebSocketFraming.h"

#include <QTest>

using namespace orlo;
using namespace orlo::WebSocketFraming;

// Lets DecodeError be a column in a test table, since QTest::addColumn and QFETCH need a
// registered type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(orlo::WebSocketFraming::DecodeError)

namespace {

// A frame as a client sends it: masked, with the length in the shortest form
// unless `lengthForm` forces the 16-bit (126) or 64-bit (127) one.
QByteArray clientFrame(int firstByte, const QByteArray& payload, bool masked = true, int lengthForm = 0)
{
    QByteArray out;
    out.append(char(firstByte));
    // The top bit of the second byte says whether the frame is masked, and the lower seven bits
    // hold the length or the marker 126 or 127.
    const char maskBit = masked ? char(0x80) : char(0);
    const qint64 size = payload.size();
    if (lengthForm == 127 || (lengthForm == 0 && size > 0xFFFF)) {
        out.append(char(maskBit | 127));
        // Lengths go out with the highest byte first, so the shift runs from 56 down to 0.
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((quint64(size) >> shift) & 0xFF));
    } else if (lengthForm == 126 || (lengthForm == 0 && size > 125)) {
        out.append(char(maskBit | 126));
        out.append(char(size >> 8)).append(char(size & 0xFF));
    } else {
        out.append(char(maskBit | size));
    }
    if (!masked)
        return out + payload;
    // A fixed key gives the same bytes on every run. Each payload byte is XORed with key byte i %
    // 4, so "H" (0x48) becomes 0x48 ^ 0x37 = 0x7F, and the same step turns it back.
    const unsigned char mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    out.append(reinterpret_cast<const char*>(mask), 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        out.append(char(static_cast<unsigned char>(payload[i]) ^ mask[i % 4]));
    return out;
}

// Only the header of a masked frame announcing `length` bytes in 64 bits.
QByteArray header64(int firstByte, quint64 length)
{
    // These ten bytes carry neither key nor payload, so a size error has to be found from the
    // announced length alone.
    QByteArray out;
    out.append(char(firstByte)).append(char(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((length >> shift) & 0xFF));
    return out;
}

Frame text(const QByteArray& payload) { return {Frame::Kind::text, payload}; }

} // namespace

class WebSocketFramingTest : public QObject {
    Q_OBJECT

private slots:
    void acceptKeyOfTheProtocolsSample()
    {
        // The worked example of the protocol's section 1.3.
        QCOMPARE(acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        // The key is placed in the header as given; hashing it is acceptKey's work. The empty line
        // at the end closes the response, and without it the client would go on waiting for
        // headers.
        QCOMPARE(upgradeResponse("abc="), QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                                     "Connection: Upgrade\r\nSec-WebSocket-Accept: abc=\r\n\r\n"));
    }

    void encodingPicksTheShortestLength_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("header");
        // 0x81 is a final text frame and 0x7d is 125, the largest length that fits in the second
        // byte. From 126 on, 0x7e announces two length bytes, and from 65536 on, 0x7f announces
        // eight.
        QTest::newRow("125") << 125 << QByteArray("\x81\x7d");
        // The explicit size is needed because a literal with zero bytes in it would otherwise be
        // cut at the first one.
        QTest::newRow("126") << 126 << QByteArray("\x81\x7e\x00\x7e", 4);
        QTest::newRow("65535") << 65535 << QByteArray("\x81\x7e\xff\xff");
        QTest::newRow("65536") << 65536 << QByteArray("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10);
    }
    void encodingPicksTheShortestLength()
    {
        QFETCH(int, size);
        QFETCH(QByteArray, header);
        const QByteArray payload(size, 'x');
        const QByteArray bytes = encode(text(payload));
        QCOMPARE(bytes.first(header.size()), header);
        QCOMPARE(bytes.sliced(header.size()), payload);
        // A close frame is sent without its payload, so the text given here does not reach the
        // client.
        QCOMPARE(encode({Frame::Kind::close, "ignored"}), QByteArray("\x88\x00", 2));
        // The literal is split because "\x03abc" would be read as one long hex escape.
        QCOMPARE(encode({Frame::Kind::pong, "abc"}), QByteArray("\x8a\x03" "abc"));
    }

    void partialInputWaitsAndKeepsItsBytes()
    {
        QByteArray buffer;
        QVERIFY(decode(buffer).frames.empty());
        buffer = QByteArray(1, char(0x81));
        QVERIFY(decode(buffer).frames.empty());
        // A lone first byte says nothing about the length, so it has to wait in the buffer for the
        // next read.
        QCOMPARE(buffer.size(), 1);

        // One frame in two reads.
        const QByteArray frame = clientFrame(0x81, "hello");
        // Four bytes are the two header bytes and half of the masking key, so the cut falls before
        // any payload.
        buffer = frame.first(4);
        auto decoded = decode(buffer);
        QVERIFY(decoded.frames.empty() && !decoded.error);
        QCOMPARE(buffer, frame.first(4));
        // New bytes are added behind the ones decode left, which works only if decode took nothing
        // from the partial frame.
        buffer.append(frame.sliced(4));
        decoded = decode(buffer);
        QCOMPARE(decoded.frames, std::vector<Frame>{text("hello")});
        QVERIFY(buffer.isEmpty());

        // Two frames and half of a third: the half stays.
        const QByteArray third = clientFrame(0x81, "third");
        // Five bytes of the third frame stop one short of its six-byte header. The two frames
        // ahead must still come out.
        buffer = clientFrame(0x81, "one") + clientFrame(0x82, "two") + third.first(5);
        decoded = decode(buffer);
        QCOMPARE(decoded.frames, (std::vector<Frame>{text("one"), {Frame::Kind::binary, "two"}}));
        QCOMPARE(buffer, third.first(5));
    }

    void violations_data()
    {
        using Kind = DecodeError::Kind;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<DecodeError>("error");
        // 0x01 is a text frame without the FIN bit, so it opens a message that a later
        // continuation has to finish.
        const QByteArray fragmentStart = clientFrame(0x01, "ab");
        // 0xC1 is 0x81 with a reserved bit set, which has no meaning unless an extension was
        // agreed.
        QTest::newRow("reserved bit") << clientFrame(0xC1, "x") << DecodeError{Kind::reserved};
        QTest::newRow("ping without FIN") << clientFrame(0x09, "x") << DecodeError{Kind::reserved};
        // Control frames may carry at most 125 bytes, so a ping that needs the longer length form
        // is refused.
        QTest::newRow("ping with a 16-bit length of 126") << clientFrame(0x89, QByteArray(126, 'x'), true, 126) << DecodeError{Kind::reserved};
        QTest::newRow("continuation with nothing pending") << clientFrame(0x80, "x") << DecodeError{Kind::reserved};
        QTest::newRow("text while a message is pending") << fragmentStart + clientFrame(0x81, "x") << DecodeError{Kind::reserved};
        QTest::newRow("opcode 3") << clientFrame(0x83, "x") << DecodeError{Kind::reserved};
        QTest::newRow("opcode 11") << clientFrame(0x8B, "x") << DecodeError{Kind::reserved};
        // Unmasked frames are refused on their header, before their payload.
        QTest::newRow("unmasked, 7-bit length") << clientFrame(0x81, "xyz", false).first(2) << DecodeError{Kind::unmaskedClientFrame};
        // first(4) keeps the two fixed bytes and the two of the length, so the missing mask bit is
        // all there is to judge by.
        QTest::newRow("unmasked, 16-bit length") << clientFrame(0x81, QByteArray(200, 'x'), false).first(4)
                                                 << DecodeError{Kind::unmaskedClientFrame};
        QTest::newRow("unmasked, 64-bit length") << clientFrame(0x81, QByteArray(70000, 'x'), false).first(10)
                                                 << DecodeError{Kind::unmaskedClientFrame};
        // Sizes are refused on the header too.
        QTest::newRow("a frame over 16 MiB") << header64(0x81, 16777217) << DecodeError{Kind::tooLarge, 16777217};
        // The length does not fit in a signed 64-bit number. The reported size is held at the
        // largest one, where a plain cast would turn it negative.
        QTest::newRow("a 64-bit length with its top bit set")
            << header64(0x81, 0x8000000000000000ull) << DecodeError{Kind::tooLarge, std::numeric_limits<qint64>::max()};
        // 100 bytes are pending and the next header announces 16777117 more, together 16777217,
        // one over 16 MiB. The limit applies to the joined message as well as to a single frame.
        QTest::newRow("fragments adding up to over 16 MiB")
            << clientFrame(0x01, QByteArray(100, 'x')) + header64(0x80, 16777216 - 99) << DecodeError{Kind::tooLarge, 16777217};
        // With the 12 bytes of the frame ahead of it, one byte over.
        QTest::newRow("a buffer over the limit") << QByteArray(maxBuffer + 1 - 12, '\0') << DecodeError{Kind::tooLarge, maxBuffer + 1};
    }
    void violations()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(DecodeError, error);
        // A good frame goes in front: two header bytes, four of key and six of "before" make the
        // 12 that the last row subtracts.
        QByteArray buffer = clientFrame(0x81, "before") + bytes;
        const QByteArray original = buffer;
        const Decoded decoded = decode(buffer);
        QCOMPARE(decoded.error, std::optional(error));
        // An error yields no frames at all, not even the good one ahead of it, and the buffer
        // stays as it was. The caller has to act on the error, since decoding the same bytes again
        // would fail the same way.
        QVERIFY(decoded.frames.empty());
        QCOMPARE(buffer, original);
    }

    void theLargestFrameIsAccepted()
    {
        // The frame adds 14 bytes to its payload: two fixed, eight of length and four of key.
        // maxBuffer therefore has to leave room beyond maxPayload, or this frame could not be
        // received whole.
        const QByteArray payload(maxPayload, 'z');
        QByteArray buffer = clientFrame(0x82, payload);
        const Decoded decoded = decode(buffer);
        QVERIFY(!decoded.error);
        QCOMPARE(decoded.frames.size(), size_t(1));
        QCOMPARE(decoded.frames[0].payload.size(), qsizetype(maxPayload));
        QVERIFY(decoded.frames[0].payload == payload);
    }

    void fragmentsAreJoinedAndControlFramesBetweenThemRepeat()
    {
        // One text message in three parts, "Hel", "lo, " and "world", with a ping allowed in
        // between. Only the last part, 0x80, has the FIN bit.
        const QByteArray first = clientFrame(0x01, "Hel");
        const QByteArray ping = clientFrame(0x89, "p!");
        const QByteArray middle = clientFrame(0x00, "lo, ");
        const QByteArray last = clientFrame(0x80, "world");

        QByteArray buffer = first + ping;
        auto decoded = decode(buffer);
        QCOMPARE(decoded.frames, (std::vector<Frame>{Frame{Frame::Kind::ping, "p!"}}));
        // The pending message is kept from its first frame on.
        QCOMPARE(buffer, first + ping);

        buffer.append(middle);
        decoded = decode(buffer);
        // The same ping is returned again because decoding restarts at the first fragment. A
        // caller that answers pings must expect repeats until the message is complete.
        QCOMPARE(decoded.frames, (std::vector<Frame>{Frame{Frame::Kind::ping, "p!"}}));

        buffer.append(last + clientFrame(0x88, "\x03\xe8") + clientFrame(0x8A, ""));
        decoded = decode(buffer);
        // The joined text takes the place of its last fragment, so it follows the ping. The close
        // frame arrived with two bytes, the status 1000, but is returned with an empty payload.
        QCOMPARE(decoded.frames, (std::vector<Frame>{{Frame::Kind::ping, "p!"}, text("Hello, world"), {Frame::Kind::close, {}}, {Frame::Kind::pong, {}}}));
        // With no message pending any more, everything including the ping is taken from the buffer
        // and will not be returned again.
        QVERIFY(buffer.isEmpty());
    }
};

// Runs without a display, and as no socket is opened it needs no network either.
QTEST_GUILESS_MAIN(WebSocketFramingTest)
#include "tst_WebSocketFraming.moc"
