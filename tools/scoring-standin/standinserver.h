// Announces the stand-in over UDP and serves the document stream to every client.
#pragma once

#include "documentgenerator.h"
#include "standinoptions.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QVector>

class QTcpSocket;

// One line on the standard error stream, for the person or script running the stand-in.
void note(const QString &text);

struct FileDocument
{
    QByteArray bytes; // sent unchanged
    QByteArray compact; // written to the log; empty when the file holds no JSON document
};

class DocumentLog
{
public:
    bool open(const QString &path, QString *error);
    void write(const QByteArray &compact);
    // {"time_us":<microseconds since 1970>,"document":<compact>}
    void write(const QByteArray &compact, qint64 timeUs);

private:
    QFile file;
};

class ClientSession : public QObject
{
    Q_OBJECT

public:
    ClientSession(QTcpSocket *peerSocket, const StandInOptions &runOptions,
                  const QVector<FileDocument> &fileDocuments, DocumentLog &documentLog,
                  QObject *parent);

    void stop();

private:
    struct Piece
    {
        QByteArray bytes;
        bool pauseAfter;
    };

    qint64 documentTotal() const;
    void sendTick();
    QByteArray nextDocument();
    void logDocument(const QByteArray &compact);
    void logSendTimes();
    QByteArray frame(const QJsonObject &document) const;
    void enqueue(const QByteArray &bytes);
    void pump();
    void finish();

    QTcpSocket *socket;
    const StandInOptions &options;
    const QVector<FileDocument> &files;
    DocumentLog &log;
    DocumentGenerator generator;
    QTimer tickTimer;
    QTimer pauseTimer;
    QList<Piece> pending;
    // Documents of the current write whose send time is not known yet.
    QList<QByteArray> untimed;
    qint64 sent = 0;
    int badIndex = 0;
    bool closing = false;
    QString peer;
};

class StandInServer : public QObject
{
    Q_OBJECT

public:
    explicit StandInServer(const StandInOptions &runOptions, QObject *parent = nullptr);

    bool start(QString *error);
    quint16 port() const { return server.serverPort(); }
    void stop();

private:
    void announce();
    void acceptClients();

    const StandInOptions &options;
    QVector<FileDocument> files;
    DocumentLog log;
    QTcpServer server;
    QUdpSocket announcer;
    QTimer announceTimer;
    bool announceFailing = false;
};
