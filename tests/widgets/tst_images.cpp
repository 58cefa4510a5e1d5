// The pictures are reached without any Q_INIT_RESOURCE: linking kestov_images must be enough.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QResource>
#include <QtEndian>
#include <QtTest>

// Checks every picture in the resource root: its loaded size, its PNG header, uncompressed
// storage, the exact file list, unknown paths and independence from the locale.
class tst_Images : public QObject
{
    Q_OBJECT

private slots:
    // Three tests share the row list built by addPictureRows.
    void loadsAtItsSize_data() { addPictureRows(); }
    void loadsAtItsSize();
    void pngHeader_data() { addPictureRows(); }
    void pngHeader();
    void storedUncompressed_data() { addPictureRows(); }
    void storedUncompressed();
    void listHoldsExactlyThePictures();
    void unknownPathsLoadNothing_data();
    void unknownPathsLoadNothing();
    void sameForEveryLocale_data();
    void sameForEveryLocale();

private:
    void addPictureRows();
};

// Each row is named after its resource path and carries the width and height the file must have.
void tst_Images::addPictureRows()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    const struct
    {
        const char *path;
        int width;
        int height;
    } rows[] = {
        { ":/checkbox.png", 25, 24 },
        { ":/connected-128.png", 64, 64 },
        { ":/connected-disabled-128.png", 64, 64 },
        { ":/disconnected-128.png", 64, 64 },
        { ":/disconnected-disabled-128.png", 64, 64 },
        { ":/fail.png", 32, 32 },
        { ":/fullscreen.png", 64, 64 },
        { ":/handle.png", 6, 6 },
        { ":/hide.png", 64, 64 },
        { ":/internet.png", 64, 64 },
        { ":/kestov.png", 64, 64 },
        { ":/kestov-internet.png", 64, 64 },
        { ":/pass.png", 32, 32 },
        { ":/pdf.png", 64, 64 },
        { ":/tango-critical.png", 101, 102 },
        { ":/tango-idea.png", 102, 102 },
        { ":/tango-info.png", 101, 102 },
        { ":/tango-question.png", 102, 102 },
        { ":/tango-warning.png", 102, 102 },
    };
    for (const auto &row : rows)
        QTest::newRow(row.path) << QString::fromLatin1(row.path) << QSize(row.width, row.height);
}

void tst_Images::loadsAtItsSize()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);

    // Buttons and the window take the pictures as icons, for the Normal or the Disabled mode.
    QIcon icon;
    // The file is registered for Disabled mode only, and the Disabled pixmap must still keep the
    // picture's own size.
    icon.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.pixmap(size, QIcon::Disabled).size(), size);
}

void tst_Images::pngHeader()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    // 33 bytes: the 8-byte signature, the 4-byte length and 4-byte type, the 13 bytes of IHDR data
    // and their 4-byte CRC.
    const QByteArray head = file.read(33);
    QCOMPARE(head.size(), 33);
    QCOMPARE(head.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    // The first chunk is always IHDR, 13 bytes long.
    QCOMPARE(head.mid(8, 8), QByteArray("\0\0\0\x0dIHDR", 8));
    // Width and height are big-endian 32-bit values at offsets 16 and 20; compression and filter,
    // at 26 and 27, are not checked.
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    QCOMPARE(int(qFromBigEndian<quint32>(bytes + 16)), size.width());
    QCOMPARE(int(qFromBigEndian<quint32>(bytes + 20)), size.height());
    QCOMPARE(int(bytes[24]), 8); // bit depth
    QCOMPARE(int(bytes[25]), 6); // colour type: red, green, blue and alpha
    QCOMPARE(int(bytes[28]), 0); // not interlaced
}

void tst_Images::storedUncompressed()
{
    QFETCH(QString, path);

    // No compression together with equal sizes means the stored bytes are the file itself.
    const QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    QCOMPARE(resource.size(), file.size());
}

void tst_Images::listHoldsExactlyThePictures()
{
    QStringList expected;
    // The listing must match these names exactly, with none missing and none extra.
    for (const char *name :
         { "checkbox.png", "connected-128.png", "connected-disabled-128.png",
           "disconnected-128.png", "disconnected-disabled-128.png", "fail.png", "fullscreen.png",
           "handle.png", "hide.png", "internet.png", "kestov-internet.png", "kestov.png",
           "pass.png", "pdf.png", "tango-critical.png", "tango-idea.png", "tango-info.png",
           "tango-question.png", "tango-warning.png" })
        expected << QString::fromLatin1(name);
    // Qt's own resources live in a folder of their own; the root holds ours only.
    QCOMPARE(QDir(QStringLiteral(":/")).entryList(QDir::Files, QDir::Name), expected);
}

void tst_Images::unknownPathsLoadNothing_data()
{
    QTest::addColumn<QString>("path");

    // Each path is close to a real one but is not a resource file: a folder prefix, another name,
    // a size suffix or a bare folder name.
    QTest::newRow("folder part") << QStringLiteral(":/images/pass.png");
    QTest::newRow("source folder") << QStringLiteral(":/resources/pass.png");
    QTest::newRow("unknown name") << QStringLiteral(":/success.png");
    QTest::newRow("size in the name") << QStringLiteral(":/internet-128.png");
    QTest::newRow("list name") << QStringLiteral(":/images");
}

void tst_Images::unknownPathsLoadNothing()
{
    QFETCH(QString, path);

    QVERIFY(QPixmap(path).isNull());
    // The icon keeps the file name but has nothing to draw.
    QIcon icon;
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    // Whatever size is asked for, the pixmap is null and no sizes are listed.
    QVERIFY(icon.pixmap(QSize(32, 32)).isNull());
    QVERIFY(icon.availableSizes().isEmpty());
}

void tst_Images::sameForEveryLocale_data()
{
    QTest::addColumn<QLocale>("locale");

    // Locales under which the resource must read the same.
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("fr_FR") << QLocale(QLocale::French, QLocale::France);
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
    QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan);
}

void tst_Images::sameForEveryLocale()
{
    QFETCH(QLocale, locale);

    QFile reference(QStringLiteral(":/tango-info.png"));
    QVERIFY2(reference.open(QIODevice::ReadOnly), qPrintable(reference.errorString()));
    const QByteArray expected = reference.readAll();

    // Looking the resource up under each locale must find the same entry as the default lookup,
    // byte for byte.
    const QResource resource(QStringLiteral(":/tango-info.png"), locale);
    QVERIFY(resource.isValid());
    // data() points at the stored bytes; since they are uncompressed, they equal what a file read
    // returns.
    const QByteArray found(reinterpret_cast<const char *>(resource.data()), int(resource.size()));
    QCOMPARE(found, expected);
}

QTEST_MAIN(tst_Images)
#include "tst_images.moc"
