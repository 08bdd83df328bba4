#include "OrloCore/Browser/CDPPipeFraming.h"

#include <QTest>

using namespace orlo;

class CDPPipeFramingTest : public QObject {
    Q_OBJECT

private slots:
    void everySplitOfAStreamGivesTheSameMessages();
    void aLargeMessageInSmallReads();
    void aMessagePastTheLimitEndsTheStream();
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
        for (qsizetype second = first; second <= stream.size(); ++second) {
            CDPPipeFraming::Reader reader;
            QList<QByteArray> received = reader.feed(stream.left(first));
            received += reader.feed(stream.mid(first, second - first));
            received += reader.feed(stream.mid(second));
            QCOMPARE(received, sent);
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
    QVERIFY(!reader.overflowed());
}

void CDPPipeFramingTest::aMessagePastTheLimitEndsTheStream()
{
    CDPPipeFraming::Reader reader(8);
    QCOMPARE(reader.feed(CDPPipeFraming::encode("12345678")), QList<QByteArray>{"12345678"});
    QCOMPARE(reader.feed("12345"), QList<QByteArray>{});
    QCOMPARE(reader.feed("6789"), QList<QByteArray>{});
    QVERIFY(reader.overflowed());
    QCOMPARE(reader.pending(), 0);
    // What follows is no longer read: the stream lost its step.
    QCOMPARE(reader.feed(CDPPipeFraming::encode("1")), QList<QByteArray>{});
}

QTEST_APPLESS_MAIN(CDPPipeFramingTest)
#include "tst_CDPPipeFraming.moc"
