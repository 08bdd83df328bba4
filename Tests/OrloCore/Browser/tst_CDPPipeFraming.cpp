/*
 * Tests the NUL-ended framing of messages on a pipe. encode() frames single messages, the tests
 * cut the joined stream into reads of chosen sizes, and a Reader must give back the same messages
 * in the same order. A Reader keeps the unfinished tail between calls to feed(), so each stream
 * needs its own Reader and its pieces in order. With a size limit, a reply that is too long is
 * replaced by an error carrying its id, and an event that is too long vanishes.
 */
#include "OrloCore/Browser/CDPPipeFraming.h"

#include <QTest>

using namespace orlo;

class CDPPipeFramingTest : public QObject {
    Q_OBJECT

private slots:
    void everySplitOfAStreamGivesTheSameMessages();
    void aLargeMessageInSmallReads();
    void aMessagePastTheLimitIsAnsweredAndTheStreamGoesOn_data();
    void aMessagePastTheLimitIsAnsweredAndTheStreamGoesOn();
};

void CDPPipeFramingTest::everySplitOfAStreamGivesTheSameMessages()
{
    const QList<QByteArray> sent{R"({"id":1,"method":"Target.getTargets"})", R"({"id":2,"result":{}})", "{}",
                                 R"({"method":"Page.loadEventFired","params":{"t":"\u0000"}})"};
    QByteArray stream;
    for (const QByteArray& message : sent)
        stream += CDPPipeFraming::encode(message);
    stream.insert(0, '\0'); // an empty message between frames is skipped
    // Two cuts anywhere in the stream: every read boundary, also right before
    // and after a NUL.
    for (qsizetype first = 0; first <= stream.size(); ++first) {
        // Starting at first makes the middle piece empty once per round, so feeding nothing is
        // covered too.
        for (qsizetype second = first; second <= stream.size(); ++second) {
            CDPPipeFraming::Reader reader;
            QList<QByteArray> received = reader.feed(stream.left(first));
            received += reader.feed(stream.mid(first, second - first));
            received += reader.feed(stream.mid(second));
            QCOMPARE(received, sent);
            // Nothing may stay behind once the last NUL has been read.
            QCOMPARE(reader.pending(), 0);
        }
    }
}

void CDPPipeFramingTest::aLargeMessageInSmallReads()
{
    // A full-page screenshot's reply is this large; a pipe hands it over in
    // 64 KiB reads, the last one carrying the next message's start.
    QByteArray big = R"({"id":7,"result":{"data":")";
    big += QByteArray(32 * 1024 * 1024, 'A');
    big += R"("}})";
    const QByteArray stream = CDPPipeFraming::encode(big) + CDPPipeFraming::encode(R"({"id":8})");
    CDPPipeFraming::Reader reader;
    QList<QByteArray> received;
    for (qsizetype at = 0; at < stream.size(); at += 65536)
        received += reader.feed(stream.mid(at, 65536));
    QCOMPARE(received.size(), 2);
    QVERIFY(received.at(0) == big);
    QCOMPARE(received.at(1), QByteArray(R"({"id":8})"));
    QVERIFY(!reader.skipping());
}

void CDPPipeFramingTest::aMessagePastTheLimitIsAnsweredAndTheStreamGoesOn_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("answer");
    // 300 bytes of filler put each message past the Reader's limit of 100 used below.
    const QByteArray filler(300, 'A');
    QTest::newRow("a reply") << QByteArray(R"({"id":42,"result":{"data":")" + filler + R"("}})")
                             << QByteArray(R"({"error":{"code":-32000,"message":"The reply was too large to pass on."},"id":42})");
    QTest::newRow("a session's reply")
        << QByteArray(R"({"id":7,"result":{"data":")" + filler + R"("},"sessionId":"9A1F"})")
        << QByteArray(R"({"error":{"code":-32000,"message":"The reply was too large to pass on."},"id":7,"sessionId":"9A1F"})");
    // An event has no id that anyone waits on, so the empty answer means that nothing takes its
    // place.
    QTest::newRow("an event") << QByteArray(R"({"method":"Network.dataReceived","params":{"data":")" + filler + R"("}})") << QByteArray();
    // The session id holds an escaped quote. It is left out of the answer, while the id is still
    // answered.
    QTest::newRow("a session id that is no id")
        << QByteArray(R"({"id":7,"result":{"data":")" + filler + R"("},"sessionId":"a\"b"})")
        << QByteArray(R"({"error":{"code":-32000,"message":"The reply was too large to pass on."},"id":7})");
}

void CDPPipeFramingTest::aMessagePastTheLimitIsAnsweredAndTheStreamGoesOn()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, answer);
    // Bytes on either side in the same reads, the long one in small pieces.
    const QByteArray stream = CDPPipeFraming::encode(R"({"id":1})") + CDPPipeFraming::encode(message) + CDPPipeFraming::encode(R"({"id":2})");
    // Reads of 7 bytes cut through the id and session members; the last size hands over the whole
    // stream at once.
    for (const qsizetype read : {qsizetype(7), qsizetype(64), stream.size()}) {
        CDPPipeFraming::Reader reader(100);
        QList<QByteArray> received;
        qsizetype held = 0;
        for (qsizetype at = 0; at < stream.size(); at += read) {
            received += reader.feed(stream.mid(at, read));
            // The peak after each read is what counts, since pending() is small again by the end.
            held = std::max(held, reader.pending());
        }
        QList<QByteArray> expected{R"({"id":1})"};
        if (!answer.isEmpty())
            expected << answer;
        expected << R"({"id":2})";
        QCOMPARE(received, expected);
        QVERIFY2(held <= 100, "the long message was held");
        QVERIFY(!reader.skipping());
    }
}

QTEST_APPLESS_MAIN(CDPPipeFramingTest)
#include "tst_CDPPipeFraming.moc"
