/*
 * Table-driven checks of formencoding's percent-encoding. encode turns text into form-urlencoded
 * bytes, and body joins name/value fields into a request body. Each data function fills rows that
 * its matching test fetches. Both overloads of each function are run on every row and must agree
 * byte for byte: encode on a QString and on its UTF-8 bytes, and body on a plain field list and on
 * a list whose last value is passed apart as UTF-8.
 */
#include "formencoding.h"

#include <QtTest>

class tst_FormEncoding : public QObject
{
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void body_data();
    void body();
};

void tst_FormEncoding::encode_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("encoded");

    // A null string encodes to an empty array rather than to any marker.
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("unreserved stay") << "azAZ09*-._" << QByteArray("azAZ09*-._");
    QTest::newRow("blank is plus") << "a b" << QByteArray("a+b");
    // Each character that splits a form body is escaped, and so is the percent sign itself, so a
    // value can't be read back as a delimiter; for example, '+' becomes %2B and is never taken for
    // a blank.
    QTest::newRow("form delimiters") << "a&b=c+d%e" << QByteArray("a%26b%3Dc%2Bd%25e");
    QTest::newRow("date and time") << "2015-01-01 09:15:00" << QByteArray("2015-01-01+09%3A15%3A00");
    // Non-ASCII text goes out as its UTF-8 bytes, each written as %XX in upper-case hex: é is two
    // bytes, so it gives two escapes.
    QTest::newRow("accent as utf-8") << "é" << QByteArray("%C3%A9");
    QTest::newRow("query breakers") << "#?/~%1" << QByteArray("%23%3F%2F%7E%251");
    QTest::newRow("controls") << QStringLiteral("\n\t\r") << QByteArray("%0A%09%0D");
    QTest::newRow("json") << "{\"a\":[1]}" << QByteArray("%7B%22a%22%3A%5B1%5D%7D");
    // In a QString this character is a surrogate pair, yet it must come out as its four UTF-8
    // bytes and not as two escaped surrogates.
    QTest::newRow("beyond the basic plane") << QString::fromUtf8("\xF0\x9F\x8E\xAF")
                                            << QByteArray("%F0%9F%8E%AF");
}

void tst_FormEncoding::encode()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(formencoding::encode(value), encoded);
    // The byte overload gets the UTF-8 of the same text and must give the same output.
    QCOMPARE(formencoding::encode(value.toUtf8()), encoded);
}

void tst_FormEncoding::body_data()
{
    QTest::addColumn<QList<formencoding::Field>>("fields");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("none") << QList<formencoding::Field>() << QByteArray();
    QTest::newRow("empty values") << QList<formencoding::Field>{{"username", ""}, {"password", ""}}
                                  << QByteArray("username=&password=");
    QTest::newRow("order kept")
        << QList<formencoding::Field>{{"username", "Élise & co"}, {"password", "p=w"},
                                      {"data", "{}"}}
        << QByteArray("username=%C3%89lise+%26+co&password=p%3Dw&data=%7B%7D");
}

void tst_FormEncoding::body()
{
    QFETCH(QList<formencoding::Field>, fields);
    QFETCH(QByteArray, body);
    QCOMPARE(formencoding::body(fields), body);
    // The last field given as UTF-8 text, as a document's JSON is, gives the same bytes.
    if (!fields.isEmpty()) {
        const formencoding::Field last = fields.takeLast();
        // Takes the last field off the list and passes its name and UTF-8 value on their own. For
        // 'order kept', data={} must still follow username and password.
        QCOMPARE(formencoding::body(fields, last.first, last.second.toUtf8()), body);
    }
}

QTEST_GUILESS_MAIN(tst_FormEncoding)
#include "tst_formencoding.moc"
