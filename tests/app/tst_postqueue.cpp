// The list of posts waiting for the results site: arrival order, room on the wire, and the
// memory bound that drops the oldest waiting post first.
#include "postqueue.h"

#include <QtTest>

class tst_PostQueue : public QObject
{
    Q_OBJECT

private slots:
    void operations_data();
    void operations();
};

void tst_PostQueue::operations_data()
{
    // Steps: "add <name> <bytes>", "take" (every post that may go on the wire now), "end" (the
    // oldest post on the wire), "spare end" (something that is not on the wire).
    QTest::addColumn<qint64>("bound");
    QTest::addColumn<QStringList>("steps");
    // What the steps gave: "drop <name>" and "wire <name>", in order.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("waitingAfter");

    // Two on the wire in every row; a bound of 10,000 bytes holds three posts of 3,000.
    QTest::newRow("fits") << qint64(10000)
                          << QStringList{"add a 3000", "add b 3000", "take", "add c 3000",
                                         "add d 3000", "add e 3000", "take"}
                          << QStringList{"wire a", "wire b"} << 3;
    QTest::newRow("the oldest waiting post goes first")
        << qint64(10000)
        << QStringList{"add a 3000", "add b 3000", "take", "add c 3000", "add d 3000",
                       "add e 3000", "add f 3000", "add g 3000"}
        << QStringList{"wire a", "wire b", "drop c", "drop d"} << 3;
    QTest::newRow("a large post drops several")
        << qint64(10000)
        << QStringList{"add a 1", "add b 1", "take", "add c 3000", "add d 3000", "add e 9000"}
        << QStringList{"wire a", "wire b", "drop c", "drop d"} << 1;
    QTest::newRow("a post larger than the bound alone is dropped itself")
        << qint64(10000) << QStringList{"add a 1", "add b 1", "take", "add c 20000"}
        << QStringList{"wire a", "wire b", "drop c"} << 0;
    QTest::newRow("room on the wire: never dropped")
        << qint64(100) << QStringList{"add a 5000", "add b 5000", "take", "add c 5000"}
        << QStringList{"wire a", "wire b", "drop c"} << 0;
    QTest::newRow("ends let the waiting go in order")
        << qint64(10000)
        << QStringList{"add a 10", "add b 10", "add c 10", "add d 10", "add e 10", "take", "end",
                       "take", "end", "end", "take", "take"}
        << QStringList{"wire a", "wire b", "wire c", "wire d", "wire e"} << 0;
    QTest::newRow("a spare end changes nothing")
        << qint64(10000)
        << QStringList{"spare end", "add a 10", "add b 10", "add c 10", "take", "spare end",
                       "take"}
        << QStringList{"wire a", "wire b"} << 1;
    QTest::newRow("an end that comes twice frees one place")
        << qint64(10000)
        << QStringList{"add a 10", "add b 10", "add c 10", "add d 10", "take", "end twice",
                       "take"}
        << QStringList{"wire a", "wire b", "wire c"} << 1;
}

void tst_PostQueue::operations()
{
    QFETCH(qint64, bound);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);
    QFETCH(int, waitingAfter);

    PostQueue queue(bound, 2);
    // Stand in for the replies that carry the posts.
    QObject carriers;
    QObject stranger;
    QStringList seen;
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words.at(0) == QLatin1String("add")) {
            const QByteArray body(words.at(2).toInt(), 'x');
            for (const PostQueue::Post &dropped : queue.add({words.at(1), body}))
                seen << QStringLiteral("drop ") + dropped.url;
        } else if (words.at(0) == QLatin1String("take")) {
            queue.sendWaiting([&](const PostQueue::Post &post) {
                seen << QStringLiteral("wire ") + post.url;
                return new QObject(&carriers);
            });
        } else if (words.at(0) == QLatin1String("spare")) {
            QVERIFY(!queue.ended(&stranger));
        } else {
            QVERIFY(!queue.wire().isEmpty());
            QObject *oldest = queue.wire().first();
            QVERIFY(queue.ended(oldest));
            if (words.size() > 1)
                QVERIFY(!queue.ended(oldest));
        }
        QVERIFY(queue.onWire() <= 2);
    }
    QCOMPARE(seen, events);
    QCOMPARE(queue.waiting(), waitingAfter);
    QVERIFY(queue.waitingBytes() <= bound || queue.waiting() == 0);
}

QTEST_APPLESS_MAIN(tst_PostQueue)
#include "tst_postqueue.moc"
