#pragma once

#include "postqueue.h"

#include <QJsonDocument>
#include <QMainWindow>
#include <QNetworkReply>
#include <QPixmap>
#include <QString>

class ActivityLog;
class QNetworkAccessManager;
class QSettings;
class QThread;
class SocketAdapter;
class StallGuard;
class UDPListener;
class Ui_MainWindow;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    void print(const QString &text);
    // How long a post on the wire may go without a byte moving before it is given up.
    void setTransferTimeout(int ms);
    // For the tests: how much may wait for the site before the oldest waiting post is dropped.
    void setWaitingBound(qint64 limit) { posts.setWaitingBound(limit); }
    // For the benchmarks: what waits for the site and what is on the wire.
    const PostQueue &postQueue() const { return posts; }

signals:
    void connectToServer(const QString &host, int port);
    void disconnectFromServer(bool error);

private slots:
    void passwordShowChecked(bool value);
    void dateButtonPressed();
    void processServerAddressChanged(const QString &host, int port);
    void processConnectButton();
    void processDisconnectButton();
    void connectedToServer();
    void disconnectedFromServer(bool error);
    void processJsonDoc(QJsonDocument jsonDoc);
    void replyFinished(QNetworkReply *reply);
    void onDisplayEventButton();
    void onResetEventButton();
    void onPostPDF();

private:
    void loadSettings();
    void saveSettings();
    void storePassword(QSettings &settings);
    void post(const QString &path, const QByteArray &body);
    void relayDocument(const QJsonDocument &jsonDoc);
    void sendWaitingPosts();
    void postEnded(QNetworkReply *reply);
    void deliverNetworkSteps();
    void setInternetIcon(const QPixmap &picture);

    Ui_MainWindow *ui;
    SocketAdapter *socketAdapter;
    UDPListener *udpListener;
    int serverPort;
    QString serverAddress;
    QNetworkAccessManager *networkManager;
    PostQueue posts;
    StallGuard *stallGuard;
    bool heldManyPosts = false;
    QPixmap passPixmap;
    QPixmap failPixmap;
    // Kept only to end the worker threads at shut-down.
    QThread *socketThread;
    QThread *udpThread;
    ActivityLog *activityLog = nullptr;
    // The stored password could not be read at start and none has been typed since: saving leaves
    // the stored one alone rather than replace it with the field's empty or outdated text.
    bool storedPasswordUnread = false;
    // Connections reported so far: a loss report whose panel saw this change is outdated.
    quint64 connectionReports = 0;
};
