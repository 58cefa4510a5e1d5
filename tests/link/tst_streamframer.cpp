/*
 * Feeds bytes to a StreamFramer chunk by chunk and checks what comes out through its sink, with no
 * event loop or application object. A byte 4 ends a document, a line feed is dropped wherever it
 * stands, other bytes are kept, and the limit counts only kept bytes. A document above the limit
 * is reported once as Oversized and then dropped up to its end byte, and reset clears both the
 * pending bytes and the dropping. Each test compares the events in order and what stays pending
 * after the last chunk.
 */
#include "streamframer.h"

#include <QtTest>

namespace {

// Stands for an Oversized event in the lists of expected events.
const QByteArray oversized = QByteArrayLiteral("<oversized>");

// Collects every event from all chunks in order, with an Oversized event turned into the marker so
// it sits in the same list as documents.
QByteArrayList feedAll(StreamFramer &framer, const QByteArrayList &chunks)
{
    QByteArrayList events;
    const StreamFramer::Sink sink = [&events](StreamFramer::Event event, const QByteArray &bytes) {
        events << (event == StreamFramer::Event::Oversized ? oversized : bytes);
    };
    for (const QByteArray &chunk : chunks)
        framer.feed(chunk, sink);
    return events;
}

} // namespace

class tst_StreamFramer : public QObject
{
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void resetStartsAfresh();
    void memoryStaysBoundedWithoutEndByte();
};

void tst_StreamFramer::framing_data()
{
    // The limit in bytes given to the framer, the chunks fed in order, the expected events and the
    // bytes still pending at the end.
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("events");
    QTest::addColumn<QByteArray>("pending");

    const int big = StreamFramer::maxDocumentSize;

    QTest::newRow("one document in one chunk") << big << QByteArrayList { "{\"a\":1}\x04" }
                                               << QByteArrayList { "{\"a\":1}" } << QByteArray();
    QTest::newRow("one document over three chunks")
        << big << QByteArrayList { "{\"a\"", ":", "1}\x04" } << QByteArrayList { "{\"a\":1}" }
        << QByteArray();
    QTest::newRow("two and a half documents in one chunk")
        << big << QByteArrayList { "{\"a\":1}\x04[2]\x04{\"c\"" }
        << QByteArrayList { "{\"a\":1}", "[2]" } << QByteArray("{\"c\"");
    QTest::newRow("end byte alone in the next chunk")
        << big << QByteArrayList { "[1]", "\x04" } << QByteArrayList { "[1]" } << QByteArray();
    QTest::newRow("empty chunks change nothing")
        << big << QByteArrayList { "", "[1]\x04", "" } << QByteArrayList { "[1]" } << QByteArray();
    QTest::newRow("line feeds dropped wherever they stand")
        << big << QByteArrayList { "\n{\n\"a\"\n:", "\n\n1}\n\x04\n" }
        << QByteArrayList { "{\"a\":1}" } << QByteArray();
    QTest::newRow("carriage returns kept") << big << QByteArrayList { "{\r\n\"a\":1\r\n}\r\n\x04" }
                                           << QByteArrayList { "{\r\"a\":1\r}\r" } << QByteArray();
    // Unlike the link, the framer reports the empty document between the two end bytes.
    QTest::newRow("two end bytes in a row give an empty document")
        << big << QByteArrayList { "[1]\x04\x04" } << QByteArrayList { "[1]", "" } << QByteArray();
    QTest::newRow("line feeds alone make no document")
        << big << QByteArrayList { "\n\n", "\n" } << QByteArrayList {} << QByteArray();
    QTest::newRow("bytes other than 4 and 10 kept as they are")
        << big << QByteArrayList { QByteArray("[\"\x00\x01\x03\x05\xff\"]\x04", 10) }
        << QByteArrayList { QByteArray("[\"\x00\x01\x03\x05\xff\"]", 9) } << QByteArray();

    // With a limit of 4, "[12]" has exactly 4 bytes and passes, while "[123]" in the next rows has
    // 5.
    QTest::newRow("document exactly at the limit")
        << 4 << QByteArrayList { "[12]\x04" } << QByteArrayList { "[12]" } << QByteArray();
    // "[1\n\n\n2]" has 7 bytes but keeps only 4, so it stays within the limit.
    QTest::newRow("line feeds do not count toward the limit")
        << 4 << QByteArrayList { "[1\n\n\n2]\x04" } << QByteArrayList { "[12]" } << QByteArray();
    QTest::newRow("one byte over the limit, then a good document")
        << 4 << QByteArrayList { "[123]\x04[1]\x04" } << QByteArrayList { oversized, "[1]" }
        << QByteArray();
    // "[12" then "34" make 5 kept bytes, so Oversized comes during the second chunk; "5]" is
    // dropped, and dropping ends at the end byte in the fourth.
    QTest::newRow("oversized across chunks, its end byte in a later chunk")
        << 4 << QByteArrayList { "[12", "34", "5]", "\x04[7]\x04" }
        << QByteArrayList { oversized, "[7]" } << QByteArray();
    QTest::newRow("oversized after a good document in the same chunk")
        << 4 << QByteArrayList { "[1]\x04[12345", "6]" } << QByteArrayList { "[1]", oversized }
        << QByteArray();
    // "[8" follows the end byte of the dropped document, so it starts a new pending document.
    QTest::newRow("oversized document keeps nothing of its tail")
        << 4 << QByteArrayList { "[12345", "6]\x04", "[8" } << QByteArrayList { oversized }
        << QByteArray("[8");

    // Many short documents and lines in one chunk: each must still be cut at its own end byte.
    QByteArray many;
    QByteArrayList manyEvents;
    for (int i = 0; i < 300; ++i) {
        const QByteArray number = QByteArray::number(i);
        // Every third number gets a line feed inside its brackets and every fifth two line feeds
        // after its end byte; i = 15 gives "[15\n]\x04\n\n", expected as "[15]".
        many += '[' + number + (i % 3 == 0 ? "\n" : "") + "]\x04" + (i % 5 == 0 ? "\n\n" : "");
        manyEvents << '[' + number + ']';
    }
    QTest::newRow("many documents and line feeds in one chunk")
        << big << QByteArrayList { many } << manyEvents << QByteArray();
}

void tst_StreamFramer::framing()
{
    QFETCH(int, limit);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, events);
    QFETCH(QByteArray, pending);

    StreamFramer framer(limit);
    QCOMPARE(feedAll(framer, chunks), events);
    QCOMPARE(framer.pending(), pending);
}

void tst_StreamFramer::resetStartsAfresh()
{
    // With a limit of 4, "[12345" below passes it without any end byte.
    StreamFramer framer(4);
    QCOMPARE(feedAll(framer, { "{\"a" }), QByteArrayList {});
    // Without this the 3 pending bytes would come in front of "[1]".
    framer.reset();
    QCOMPARE(feedAll(framer, { "[1]\x04" }), QByteArrayList { "[1]" });

    // A reset also ends the dropping of an oversized document.
    QCOMPARE(feedAll(framer, { "[12345" }), QByteArrayList { oversized });
    framer.reset();
    QCOMPARE(feedAll(framer, { "[2]\x04" }), QByteArrayList { "[2]" });
}

void tst_StreamFramer::memoryStaysBoundedWithoutEndByte()
{
    const int limit = 1024 * 1024;
    StreamFramer framer(limit);
    const QByteArray chunk(1000, 'x');
    QByteArrayList events;
    // 5000 chunks of 1000 bytes make 5,000,000 bytes, nearly five times the 1 MiB limit, and none
    // is an end byte.
    for (int i = 0; i < 5000; ++i) {
        events << feedAll(framer, { chunk });
        // Checked after each chunk, with the round number as the failure message.
        QVERIFY2(framer.pending().capacity() <= 2 * limit, qPrintable(QString::number(i)));
    }
    // Only one Oversized event, however long the document keeps going.
    QCOMPARE(events, QByteArrayList { oversized });
    QVERIFY(framer.isDropping());
}

// The framer needs no application object.
QTEST_APPLESS_MAIN(tst_StreamFramer)
#include "tst_streamframer.moc"
