#pragma once

#include <QJsonDocument>
#include <QMainWindow>
#include <QPixmap>
#include <QString>

class ActivityLog;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class SocketAdapter;
class UDPListener;
class Ui_MainWindow;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    void print(const QString &text);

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
    void post(const QString &path, const QByteArray &body);

    Ui_MainWindow *ui;
    SocketAdapter *socketAdapter;
    UDPListener *udpListener;
    int serverPort;
    QString serverAddress;
    QNetworkAccessManager *networkManager;
    QPixmap passPixmap;
    QPixmap failPixmap;
    // Kept only to end the worker threads at shut-down.
    QThread *socketThread;
    QThread *udpThread;
    ActivityLog *activityLog = nullptr;
};
