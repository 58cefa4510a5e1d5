// What reading the settings at start costs, read as the start read them before (each key the
// window shows, one by one, the toolkit reading only the sections those keys stand in) and as it
// reads them now (every line of the file first, so that a fault anywhere is found, then each key).
// Every figure is also given as a ratio to a floor measured in the same run: the file's bytes read
// with QFile. Each read takes the next of a set of copies of the file, so that the toolkit parses
// it afresh, as at a start, and never serves it from its cache. Run it by hand:
//
//   bench/settings/bench_settings
#include "figure.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

constexpr int copies = 64;
constexpr int readsPerRound = 64;

enum class Read { Floor, Before, Now };

QByteArray programKeys()
{
    return "[General]\n"
           "address=http://results.kestov.example\n"
           "date=@Variant(\\0\\0\\0\\xe\\0%\\x8b\\xe6)\n"
           "eventname=Tir \\xe0 l'arc, 2e manche\n"
           "host=192.0.2.7\n"
           "hour=14\n"
           "minute=2\n"
           "port=8093\n"
           "username=Jeanne\n";
}

QByteArray unknownSection(int keys)
{
    QByteArray text = "\n[Elsewhere]\n";
    for (int i = 0; i < keys; ++i)
        text += "key" + QByteArray::number(i) + "=a value of some forty characters, or so\n";
    return text;
}

// The keys and defaults of the window's start, in its order.
qint64 readKeys(QSettings &settings)
{
    qint64 sink = 0;
    sink += settings.value(QStringLiteral("username")).toString().size();
    sink += settings.value(QStringLiteral("password")).toString().size();
    sink += settings.value(QStringLiteral("eventname")).toString().size();
    sink += settings.value(QStringLiteral("date"), QDate(2015, 1, 1)).toDate().day();
    sink += settings.value(QStringLiteral("hour"), 9).toInt();
    sink += settings.value(QStringLiteral("minute"), 0).toInt();
    sink += settings.value(QStringLiteral("address"), QStringLiteral("http://x")).toString().size();
    return sink + settings.status();
}

} // namespace

Q_DECLARE_METATYPE(Read)

class bench_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void start_data();
    void start();
    void cleanupTestCase();

private:
    QTemporaryDir config;
    QMap<QString, Figure> figures;
    QStringList order;
};

void bench_Settings::initTestCase()
{
    QVERIFY2(config.isValid(), qPrintable(config.errorString()));
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("KESTOV"));
}

void bench_Settings::start_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Read>("read");

    const QList<QPair<QString, QByteArray>> files {
        { QStringLiteral("the program's keys"), programKeys() },
        { QStringLiteral("with a stray word"), programKeys() + "stray\n" },
        { QStringLiteral("with 200 keys of no use"), programKeys() + unknownSection(200) },
    };
    for (const auto &file : files) {
        QTest::newRow(qPrintable(file.first + QStringLiteral(": floor, its bytes")))
            << file.first << file.second << Read::Floor;
        QTest::newRow(qPrintable(file.first + QStringLiteral(": before, the keys")))
            << file.first << file.second << Read::Before;
        QTest::newRow(qPrintable(file.first + QStringLiteral(": now, every line and the keys")))
            << file.first << file.second << Read::Now;
    }
}

void bench_Settings::start()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    QFETCH(Read, read);

    // Names of this row's own, so that no copy of an earlier row is in the toolkit's cache.
    static int rows = 0;
    ++rows;
    QStringList names;
    QStringList paths;
    for (int i = 0; i < copies; ++i) {
        names << QStringLiteral("row%1-copy%2").arg(rows).arg(i);
        QCoreApplication::setApplicationName(names.last());
        paths << QSettings().fileName();
        QDir().mkpath(QFileInfo(paths.last()).absolutePath());
        QFile out(paths.last());
        QVERIFY2(out.open(QIODevice::WriteOnly) && out.write(text) == text.size(),
                 qPrintable(paths.last()));
    }

    const QString name = QString::fromLatin1(QTest::currentDataTag());
    if (!figures.contains(name))
        order << name;
    Figure &result = figures[name];
    qint64 sink = 0;
    int next = 0;
    QBENCHMARK
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < readsPerRound; ++i, next = (next + 1) % copies) {
            QCoreApplication::setApplicationName(names.at(next));
            if (read == Read::Floor) {
                QFile in(paths.at(next));
                sink += in.open(QIODevice::ReadOnly) ? in.readAll().size() : 0;
                continue;
            }
            QSettings settings;
            if (read == Read::Now)
                settings.allKeys();
            sink += readKeys(settings);
        }
        result.add(clock.nsecsElapsed(), readsPerRound);
    }
    QVERIFY(sink != 0);
}

void bench_Settings::cleanupTestCase()
{
    std::printf("\n%-58s %12s %10s %10s\n", "per start", "microseconds", "÷ floor", "÷ before");
    for (const QString &name : order) {
        const QString file = name.left(name.indexOf(QLatin1String(": ")));
        const double floor = figures.value(file + QStringLiteral(": floor, its bytes")).best;
        const double before = figures.value(file + QStringLiteral(": before, the keys")).best;
        const double value = figures.value(name).best;
        std::printf("%-58s %12.2f %10.2f %10.2f\n", qPrintable(name), value / 1000.0,
                    floor > 0 ? value / floor : 0.0, before > 0 ? value / before : 0.0);
    }
}

QTEST_GUILESS_MAIN(bench_Settings)
#include "bench_settings.moc"
