// Made-up but plausible documents of a 10 m shooting competition.
#pragma once

#include <QJsonObject>
#include <QRandomGenerator>
#include <QVector>

class DocumentGenerator
{
public:
    explicit DocumentGenerator(quint32 seed);

    QJsonObject next();

private:
    struct Shooter
    {
        int bib;
        QString name;
        QString club;
        int lane;
        QVector<int> series; // tenths of a point
        int innerTens;
    };

    void fireSeries();
    QVector<Shooter> standings() const;
    QJsonObject ranking() const;
    QJsonObject position();
    QJsonObject matches();
    QJsonObject status() const;
    QJsonObject clock() const;
    int shotTenths();
    QString clockText(int seconds) const;

    QRandomGenerator random;
    QVector<Shooter> shooters;
    int index = 0;
    int relay = 1;
};
