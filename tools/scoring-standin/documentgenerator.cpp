#include "documentgenerator.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace {

const char *const competitionName = "Championnat régional 10 m";
const char *const eventName = "Carabine 10 m mixte";
const int seriesPerMatch = 6;
const int shotsPerSeries = 10;
const int startOfDay = 9 * 3600;

// Scores are kept in tenths so that sums stay exact; they become points only in the document.
double points(int tenths)
{
    return tenths / 10.0;
}

int total(const QVector<int> &series)
{
    int sum = 0;
    for (int value : series)
        sum += value;
    return sum;
}

QJsonArray seriesArray(const QVector<int> &series)
{
    QJsonArray array;
    for (int value : series)
        array.append(points(value));
    return array;
}

} // namespace

DocumentGenerator::DocumentGenerator(quint32 seed) : random(seed)
{
    const QStringList names {
        QStringLiteral("Émilie Lefèvre"),  QStringLiteral("François Gérard"),
        QStringLiteral("Chloé Dubois"),    QStringLiteral("Jérôme Marchand"),
        QStringLiteral("Anaïs Rousseau"),  QStringLiteral("Loïc Bérenger"),
        QStringLiteral("Hélène Côté"),     QStringLiteral("Maël Lebœuf"),
        QStringLiteral("Zoé Perrault"),    QStringLiteral("Noël Garçon"),
        QStringLiteral("Agnès Thériault"), QStringLiteral("Raphaël Müller"),
    };
    const QStringList clubs {
        QStringLiteral("Tir Sportif de Besançon"), QStringLiteral("Cible Châlonnaise"),
        QStringLiteral("Société de Tir d'Épinal"), QStringLiteral("Carabiniers de Sète"),
        QStringLiteral("Arquebusiers de Genève"),
    };
    for (int i = 0; i < names.size(); ++i) {
        const int club = int(random.bounded(quint32(clubs.size())));
        shooters.append(Shooter { 101 + i, names.at(i), clubs.at(club), i + 1, {}, 0 });
    }
    fireSeries();
}

QJsonObject DocumentGenerator::next()
{
    // Every few documents the relay moves on by one series; a full match starts a new relay.
    if (index > 0 && index % 5 == 0) {
        if (shooters.first().series.size() == seriesPerMatch) {
            for (Shooter &shooter : shooters) {
                shooter.series.clear();
                shooter.innerTens = 0;
            }
            ++relay;
        }
        fireSeries();
    }
    ++index;

    const quint32 kind = random.bounded(10u);
    if (kind < 3)
        return ranking();
    if (kind < 6)
        return position();
    if (kind < 8)
        return matches();
    if (kind < 9)
        return status();
    return clock();
}

int DocumentGenerator::shotTenths()
{
    // Mostly tens at this level, with the odd flyer.
    if (random.bounded(10u) < 8)
        return 100 + int(random.bounded(10u));
    return 85 + int(random.bounded(15u));
}

void DocumentGenerator::fireSeries()
{
    for (Shooter &shooter : shooters) {
        int sum = 0;
        for (int shot = 0; shot < shotsPerSeries; ++shot) {
            const int value = shotTenths();
            sum += value;
            if (value >= 104)
                ++shooter.innerTens;
        }
        shooter.series.append(sum);
    }
}

QVector<DocumentGenerator::Shooter> DocumentGenerator::standings() const
{
    QVector<Shooter> sorted = shooters;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Shooter &a, const Shooter &b) {
        const int totalA = total(a.series);
        const int totalB = total(b.series);
        return totalA != totalB ? totalA > totalB : a.innerTens > b.innerTens;
    });
    return sorted;
}

QString DocumentGenerator::clockText(int seconds) const
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject DocumentGenerator::ranking() const
{
    QJsonArray rows;
    int rank = 0;
    for (const Shooter &shooter : standings()) {
        rows.append(QJsonObject {
            { QStringLiteral("rank"), ++rank },
            { QStringLiteral("bib"), shooter.bib },
            { QStringLiteral("name"), shooter.name },
            { QStringLiteral("club"), shooter.club },
            { QStringLiteral("lane"), shooter.lane },
            { QStringLiteral("series"), seriesArray(shooter.series) },
            { QStringLiteral("total"), points(total(shooter.series)) },
            { QStringLiteral("innerTens"), shooter.innerTens },
        });
    }
    return QJsonObject {
        { QStringLiteral("dataType"), QStringLiteral("ranking") },
        { QStringLiteral("competition"), QString::fromUtf8(competitionName) },
        { QStringLiteral("event"), QString::fromUtf8(eventName) },
        { QStringLiteral("relay"), relay },
        { QStringLiteral("seriesDone"), shooters.first().series.size() },
        { QStringLiteral("rows"), rows },
    };
}

QJsonObject DocumentGenerator::position()
{
    QJsonArray lanes;
    for (const Shooter &shooter : shooters) {
        // Impact in hundredths of a millimetre from the centre; closer for better shots.
        const int value = shotTenths();
        const int spread = (110 - value) * 25 + 1;
        const int x = int(random.bounded(quint32(2 * spread))) - spread;
        const int y = int(random.bounded(quint32(2 * spread))) - spread;
        lanes.append(QJsonObject {
            { QStringLiteral("lane"), shooter.lane },
            { QStringLiteral("bib"), shooter.bib },
            { QStringLiteral("name"), shooter.name },
            { QStringLiteral("shotCount"), shooter.series.size() * shotsPerSeries },
            { QStringLiteral("lastShot"),
              QJsonObject { { QStringLiteral("value"), points(value) },
                            { QStringLiteral("x"), x / 100.0 },
                            { QStringLiteral("y"), y / 100.0 } } },
            { QStringLiteral("series"), seriesArray(shooter.series) },
            { QStringLiteral("total"), points(total(shooter.series)) },
        });
    }
    return QJsonObject {
        { QStringLiteral("dataType"), QStringLiteral("position") },
        { QStringLiteral("event"), QString::fromUtf8(eventName) },
        { QStringLiteral("relay"), relay },
        { QStringLiteral("lanes"), lanes },
    };
}

QJsonObject DocumentGenerator::matches()
{
    // The best eight of the standings meet as 1-8, 2-7, 3-6, 4-5; each set is one shot.
    const QVector<Shooter> sorted = standings();
    const int sets = 1 + int(random.bounded(7u));
    QJsonArray pairings;
    for (int m = 0; m < 4; ++m) {
        const Shooter &left = sorted.at(m);
        const Shooter &right = sorted.at(7 - m);
        QJsonArray setScores;
        int leftPoints = 0;
        int rightPoints = 0;
        for (int set = 0; set < sets && leftPoints < 6 && rightPoints < 6; ++set) {
            const int a = shotTenths();
            const int b = shotTenths();
            leftPoints += a > b ? 2 : a == b ? 1 : 0;
            rightPoints += b > a ? 2 : a == b ? 1 : 0;
            setScores.append(QJsonObject { { QStringLiteral("left"), points(a) },
                                           { QStringLiteral("right"), points(b) } });
        }
        const QString winner = leftPoints >= 6 ? QStringLiteral("left")
            : rightPoints >= 6                 ? QStringLiteral("right")
                                               : QString();
        auto side = [](const Shooter &shooter, int matchPoints) {
            return QJsonObject { { QStringLiteral("bib"), shooter.bib },
                                 { QStringLiteral("name"), shooter.name },
                                 { QStringLiteral("club"), shooter.club },
                                 { QStringLiteral("lane"), shooter.lane },
                                 { QStringLiteral("points"), matchPoints } };
        };
        pairings.append(QJsonObject {
            { QStringLiteral("match"), m + 1 },
            { QStringLiteral("left"), side(left, leftPoints) },
            { QStringLiteral("right"), side(right, rightPoints) },
            { QStringLiteral("sets"), setScores },
            { QStringLiteral("winner"), winner },
        });
    }
    return QJsonObject {
        { QStringLiteral("dataType"), QStringLiteral("matches") },
        { QStringLiteral("event"), QString::fromUtf8(eventName) },
        { QStringLiteral("round"), QStringLiteral("Quarts de finale") },
        { QStringLiteral("matches"), pairings },
    };
}

QJsonObject DocumentGenerator::status() const
{
    const int done = shooters.first().series.size();
    const QString state
        = done == seriesPerMatch ? QStringLiteral("finished") : QStringLiteral("running");
    return QJsonObject {
        { QStringLiteral("dataType"), QStringLiteral("status") },
        { QStringLiteral("state"), state },
        { QStringLiteral("relay"), relay },
        { QStringLiteral("message"),
          QStringLiteral("Relais %1 : série %2 sur %3").arg(relay).arg(done).arg(seriesPerMatch) },
    };
}

QJsonObject DocumentGenerator::clock() const
{
    // Competition time advances with the documents, not with the wall clock, so runs repeat.
    const int elapsed = index * 37;
    const int matchLength = 50 * 60;
    return QJsonObject {
        { QStringLiteral("dataType"), QStringLiteral("clock") },
        { QStringLiteral("time"), clockText(startOfDay + elapsed) },
        { QStringLiteral("remaining"), clockText(qMax(0, matchLength - elapsed % matchLength)) },
        { QStringLiteral("relay"), relay },
    };
}
