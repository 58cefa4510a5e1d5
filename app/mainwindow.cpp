#include "mainwindow.h"

#include "activitylog.h"
#include "datepicker.h"
#include "diag.h"
#include "formencoding.h"
#include "localclock.h"
#include "msgbox.h"
#include "secretstore.h"
#include "siteaddress.h"
#include "socketadapter.h"
#include "stallguard.h"
#include "udplistener.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QTime>
#include <QUrl>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const QString okText = QStringLiteral("     OK     ");

// What waits for the site beyond which the freed memory is handed back once all is posted.
constexpr qint64 manyPostsBytes = 8 * 1024 * 1024;

QString serverText(const QString &pattern, const QString &host, int port)
{
    // One arg() call, so that a host holding "%1" is shown as it is.
    return pattern.arg(host, QString::number(port));
}

} // namespace

MainWindow::MainWindow()
    : QMainWindow(nullptr)
    , ui(new Ui_MainWindow)
    , socketAdapter(nullptr)
    , udpListener(nullptr)
    , serverPort(0)
    , networkManager(nullptr)
    , stallGuard(nullptr)
    , socketThread(nullptr)
    , udpThread(nullptr)
{
    ui->setupUi(this);
    // It shows the announced host, which any datagram on the network can carry.
    ui->labelKESTOV->setTextFormat(Qt::PlainText);
    activityLog = new ActivityLog(ui->plainTextEdit);
    connect(ui->showPasswordBox, &QCheckBox::clicked, this, &MainWindow::passwordShowChecked);
    connect(ui->dateButton, &QPushButton::clicked, this, &MainWindow::dateButtonPressed);
    // Only the operator's edits: filling the field at start does not count.
    connect(ui->passwordEdit, &QLineEdit::textEdited, this,
            [this] { storedPasswordUnread = false; });

    setWindowTitle(QStringLiteral("KESTOV Cloud %0").arg(QStringLiteral("1.5")));

    passPixmap = QPixmap(QStringLiteral(":/pass.png"));
    failPixmap = QPixmap(QStringLiteral(":/fail.png"));

    connect(ui->connectButton, &QPushButton::clicked, this, &MainWindow::processConnectButton);
    connect(ui->disconnectButton, &QPushButton::clicked, this,
            &MainWindow::processDisconnectButton);
    connect(ui->postPDF, &QPushButton::clicked, this, &MainWindow::onPostPDF);

    serverAddress = QStringLiteral("127.0.0.1");
    serverPort = 8093;

    networkManager = new QNetworkAccessManager(this);
    connect(networkManager, &QNetworkAccessManager::finished, this, &MainWindow::replyFinished);
    stallGuard = new StallGuard(this);

    loadSettings();

    ui->postAddressWidget->hide();

    MsgBox::init(this);

    socketThread = new QThread;
    socketAdapter = new SocketAdapter(nullptr);
    socketAdapter->moveToThread(socketThread);
    connect(this, &MainWindow::connectToServer, socketAdapter, &SocketAdapter::connectToServer);
    connect(this, &MainWindow::disconnectFromServer, socketAdapter,
            QOverload<bool>::of(&SocketAdapter::disconnectFromServer));
    connect(socketAdapter, &SocketAdapter::connected, this, &MainWindow::connectedToServer);
    connect(socketAdapter, &SocketAdapter::disconnected, this,
            &MainWindow::disconnectedFromServer);
    connect(socketAdapter, &SocketAdapter::jsonDocUpdate, this, &MainWindow::processJsonDoc);
    connect(ui->resetEventButton, &QPushButton::clicked, this, &MainWindow::onResetEventButton);
    connect(ui->displayEventButton, &QPushButton::clicked, this,
            &MainWindow::onDisplayEventButton);
    connect(ui->updateButton, &QPushButton::clicked, this, &MainWindow::onDisplayEventButton);
    // The link objects end inside their own threads, where their sockets live.
    connect(socketThread, &QThread::finished, socketAdapter, &QObject::deleteLater);
    socketThread->start(QThread::InheritPriority);

    udpThread = new QThread;
    udpListener = new UDPListener(nullptr);
    udpListener->moveToThread(udpThread);
    connect(udpListener, &UDPListener::serverAddressChanged, this,
            &MainWindow::processServerAddressChanged);
    connect(udpThread, &QThread::finished, udpListener, &QObject::deleteLater);
    udpThread->start(QThread::InheritPriority);
    QMetaObject::invokeMethod(udpListener, "initSocket", Qt::AutoConnection);
}

MainWindow::~MainWindow()
{
    // Ending the threads here lets the process exit cleanly; nothing is sent to either peer. The
    // discovery thread goes first: the link thread may sit out a connection attempt's wait, and a
    // program started again meanwhile must find the announcement port free.
    for (QThread *thread : {udpThread, socketThread}) {
        thread->quit();
        thread->wait();
        delete thread;
    }
    delete ui;
}

void MainWindow::print(const QString &text)
{
    activityLog->append(LocalClock::currentText() + QLatin1Char(' ') + text);
}

void MainWindow::passwordShowChecked(bool value)
{
    ui->passwordEdit->setEchoMode(value ? QLineEdit::Normal : QLineEdit::Password);
}

void MainWindow::loadSettings()
{
    QSettings settings;
    // Opening reads only the section headers, and each section's lines are read the first time a
    // key is asked of it: read them all now, so that a fault on any line is told once, here. What
    // could be read of a malformed file is still shown.
    settings.allKeys();
    if (settings.status() != QSettings::NoError) {
        qCritical() << "Cannot read the settings from" << diag::quoted(settings.fileName());
        print(QStringLiteral("Impossible de lire les saisies gardées dans les réglages. "
                             "Vérifiez-les avant de publier."));
    }
    ui->usernameEdit->setText(settings.value(QStringLiteral("username")).toString());

    const SecretStore::LookupResult secret = SecretStore::lookup();
    if (secret.status == SecretStore::Status::Found) {
        ui->passwordEdit->setText(secret.password);
        settings.remove(QStringLiteral("password"));
    } else {
        if (secret.status == SecretStore::Status::Failed) {
            storedPasswordUnread = true;
            qCritical() << "Cannot read the password from the secret store:"
                        << diag::quoted(secret.errorText);
            print(QStringLiteral("Impossible de lire le mot de passe dans le trousseau de clés du "
                                 "bureau. Vérifiez-le avant de publier."));
        }
        ui->passwordEdit->setText(settings.value(QStringLiteral("password")).toString());
    }

    ui->nameEdit->setText(settings.value(QStringLiteral("eventname")).toString());
    const QDate date = settings.value(QStringLiteral("date"), QDate(2015, 1, 1)).toDate();
    if (date.isValid())
        ui->dateEdit->setDate(date);
    ui->hourCombo->setCurrentIndex(settings.value(QStringLiteral("hour"), 9).toInt());
    ui->minuteCombo->setCurrentIndex(settings.value(QStringLiteral("minute"), 0).toInt());
    ui->addressEdit->setText(
        settings.value(QStringLiteral("address"), defaultBaseAddress()).toString());
}

void MainWindow::saveSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("username"), ui->usernameEdit->text());

    // The password never goes into the settings.
    if (!storedPasswordUnread)
        storePassword(settings);

    settings.setValue(QStringLiteral("eventname"), ui->nameEdit->text());
    settings.setValue(QStringLiteral("date"), ui->dateEdit->date());
    settings.setValue(QStringLiteral("hour"), ui->hourCombo->currentIndex());
    settings.setValue(QStringLiteral("minute"), ui->minuteCombo->currentIndex());

    // Written here rather than when the settings close, so that a refusal can be told. This
    // object's status starts clear, whatever the start read, and keeps the first fault it meets: a
    // refused folder or file is met before the file is read again (only a file changed since the
    // start is). A format fault alone is no refusal: the lines that cannot be read are written over.
    settings.sync();
    if (settings.status() == QSettings::AccessError) {
        qCritical() << "Cannot write the settings to" << diag::quoted(settings.fileName());
        print(QStringLiteral("Impossible de garder les saisies dans les réglages. Il faudra les "
                             "taper de nouveau au prochain démarrage."));
    }
}

void MainWindow::storePassword(QSettings &settings)
{
    // An old copy in the settings goes once the store has the password.
    const SecretStore::StoreResult stored = SecretStore::store(ui->passwordEdit->text());
    if (stored.stored) {
        settings.remove(QStringLiteral("password"));
    } else {
        qCritical() << "Cannot store the password in the secret store:"
                    << diag::quoted(stored.errorText);
        print(QStringLiteral("Impossible de garder le mot de passe dans le trousseau de clés du "
                             "bureau. Il faudra le taper de nouveau au prochain démarrage."));
    }
}

void MainWindow::dateButtonPressed()
{
    DatePicker picker(nullptr);
    // Taken when accepted: panels opened inside the calendar's loop hold back the end of exec(),
    // and meanwhile the operator may have picked a newer day in another calendar.
    connect(&picker, &QDialog::accepted, this,
            [this, &picker] { ui->dateEdit->setDate(picker.getSelectedDate()); });
    picker.exec();
    qDebug() << picker.getSelectedDate();
}

void MainWindow::processServerAddressChanged(const QString &host, int port)
{
    qDebug() << "KESTOV server address: " << diag::quoted(host);
    serverAddress = host;
    serverPort = port;
    ui->connectButton->setEnabled(true);
    print(serverText(QStringLiteral("Serveur KESTOV détecté à l'adresse: %0:%1..."), serverAddress,
                     serverPort));
    ui->labelKESTOV->setText(QStringLiteral("Détecté"));
}

void MainWindow::processConnectButton()
{
    qDebug() << "Connect button pressed";
    ui->connectButton->setEnabled(false);
    print(serverText(QStringLiteral("Connexion à %0:%1..."), serverAddress, serverPort));
    emit connectToServer(serverAddress, serverPort);
}

void MainWindow::processDisconnectButton()
{
    qDebug() << "Disconnect button pressed";
    emit disconnectFromServer(false);
}

void MainWindow::connectedToServer()
{
    qDebug() << "Connected to server";
    ++connectionReports;
    ui->connectButton->setEnabled(false);
    ui->disconnectButton->setEnabled(true);
    QSettings settings;
    settings.setValue(QStringLiteral("host"), serverAddress);
    settings.setValue(QStringLiteral("port"), serverPort);
    print(serverText(QStringLiteral("Connecté à %0:%1"), serverAddress, serverPort));
    ui->labelKESTOVConnect->setPixmap(passPixmap);
    ui->labelKESTOV->setText(serverText(QStringLiteral("%0:%1"), serverAddress, serverPort));
}

void MainWindow::disconnectedFromServer(bool error)
{
    qDebug() << "Disconnected from server";
    if (error) {
        const quint64 connectionsBefore = connectionReports;
        MsgBox::popup(MsgBox::Critical,
                      serverText(QStringLiteral("La connexion au serveur %0:%1 a été interrompue."),
                                 serverAddress, serverPort),
                      QString(), okText, 0);
        // The panel's loop handled a newer connection, and whatever came after it: the window
        // already shows the latest report.
        if (connectionReports != connectionsBefore) {
            qDebug() << "Connected again while the loss panel was open, leaving the state as it is";
            return;
        }
    }
    ui->connectButton->setEnabled(true);
    ui->disconnectButton->setEnabled(false);
    print(serverText(QStringLiteral("Déconnecté de %0:%1..."), serverAddress, serverPort));
    ui->labelKESTOVConnect->setPixmap(failPixmap);
    ui->labelKESTOV->setText(QStringLiteral("Non connecté"));
}

void MainWindow::setTransferTimeout(int ms)
{
    stallGuard->setIdleInterval(ms);
}

void MainWindow::post(const QString &path, const QByteArray &body)
{
    const QList<PostQueue::Post> dropped = posts.add({ui->addressEdit->text() + path, body});
    heldManyPosts = heldManyPosts || posts.waitingBytes() > manyPostsBytes;
    for (const PostQueue::Post &lost : dropped) {
        qCritical() << "The site does not answer, dropping the oldest waiting post to"
                    << diag::quoted(lost.url);
        print(QStringLiteral(
            "Des données en attente n'ont pas été postées : le site web KESTOV ne répond pas."));
    }
    sendWaitingPosts();
}

void MainWindow::sendWaitingPosts()
{
    posts.sendWaiting([this](const PostQueue::Post &next) -> QObject * {
        QNetworkRequest request(QUrl(next.url, QUrl::TolerantMode));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply *reply = networkManager->post(request, next.body);
        stallGuard->watch(reply);
        return reply;
    });
}

void MainWindow::postEnded(QNetworkReply *reply)
{
    if (!posts.ended(reply))
        return;
    sendWaitingPosts();
#ifdef __GLIBC__
    // Once a burst or a stall is over, the memory its documents took goes back to the system
    // instead of staying with the process for the rest of the day.
    if (heldManyPosts && posts.waiting() == 0 && posts.onWire() == 0) {
        heldManyPosts = false;
        malloc_trim(0);
    }
#endif
}

void MainWindow::deliverNetworkSteps()
{
    // In a burst, documents fill this thread's event queue faster than they are posted, and the
    // network manager's own steps for the posts on the wire (start, body, answer) wait behind all
    // of them: a site that gives a body a few seconds would drop the request. So each document
    // delivers them, once it is queued itself: an answer delivered here may open a panel, whose
    // event loop must not hold the document back. A reply with none pending costs nothing here.
    const QVector<QPointer<QObject>> wire = posts.wire();
    for (const QPointer<QObject> &reply : wire) {
        if (reply)
            QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
    }
}

void MainWindow::processJsonDoc(QJsonDocument jsonDoc)
{
    relayDocument(jsonDoc);
    deliverNetworkSteps();
}

void MainWindow::relayDocument(const QJsonDocument &jsonDoc)
{
    const QByteArray compact = jsonDoc.toJson(QJsonDocument::Compact);
    qDebug() << diag::quoted(compact);

    const QString dataType = jsonDoc.object().value(QStringLiteral("dataType")).toString();
    QString path;
    if (dataType == QLatin1String("ranking"))
        path = QStringLiteral("/updateranking.php");
    else if (dataType == QLatin1String("position"))
        path = QStringLiteral("/updatepositions.php");
    else if (dataType == QLatin1String("matches"))
        path = QStringLiteral("/updatematches.php");

    if (path.isEmpty()) {
        qDebug() << "Unknown document type";
        return;
    }
    post(path, formencoding::body({{QStringLiteral("username"), ui->usernameEdit->text()},
                                   {QStringLiteral("password"), ui->passwordEdit->text()}},
                                  QStringLiteral("data"), compact));
    print(QStringLiteral("Envoi des données sur internet..."));
}

void MainWindow::onDisplayEventButton()
{
    saveSettings();
    const QTime start(ui->hourCombo->currentIndex(), ui->minuteCombo->currentIndex() * 15, 0);
    const QString eventDate = ui->dateEdit->date().toString(QStringLiteral("yyyy-MM-dd"))
        + QLatin1Char(' ') + start.toString(QStringLiteral("hh:mm:ss"));
    qDebug() << "Posting event info with date="
             << diag::quoted(QStringLiteral("&eventdate=") + eventDate);
    post(QStringLiteral("/show.php"),
         formencoding::body({{QStringLiteral("username"), ui->usernameEdit->text()},
                             {QStringLiteral("password"), ui->passwordEdit->text()},
                             {QStringLiteral("eventname"), ui->nameEdit->text()},
                             {QStringLiteral("eventdate"), eventDate}}));
    print(QStringLiteral("Demande au site web KESTOV: Afficher évènement..."));
}

void MainWindow::onResetEventButton()
{
    saveSettings();
    post(QStringLiteral("/hide.php"),
         formencoding::body({{QStringLiteral("username"), ui->usernameEdit->text()},
                             {QStringLiteral("password"), ui->passwordEdit->text()}}));
    print(QStringLiteral("Demande au site web KESTOV: Effacer évènement..."));
}

void MainWindow::onPostPDF()
{
    const QByteArray address = defaultBaseAddress().toUtf8() + "/uploadpdf.php?username="
        + formencoding::encode(ui->usernameEdit->text()) + "&password="
        + formencoding::encode(ui->passwordEdit->text());
    // Strict parsing of the encoded bytes keeps them exactly as encoded.
    QDesktopServices::openUrl(QUrl::fromEncoded(address, QUrl::StrictMode));
}

void MainWindow::setInternetIcon(const QPixmap &picture)
{
    // Setting the picture it already shows would still relayout the status strip and repaint it,
    // once for every reply.
    if (ui->LabelInternetConnect->pixmap(Qt::ReturnByValue).cacheKey() != picture.cacheKey())
        ui->LabelInternetConnect->setPixmap(picture);
}

void MainWindow::replyFinished(QNetworkReply *reply)
{
    if (stallGuard->isEnding(reply)) {
        // The manager lets go of the connection only once abort() has returned: a panel opened
        // from in here would hold it for as long as the operator leaves the panel open.
        QMetaObject::invokeMethod(
            reply, [this, reply] { replyFinished(reply); }, Qt::QueuedConnection);
        return;
    }
    // Before any panel can block this handler, so that posting goes on behind it.
    postEnded(reply);

    // A reply that was given up carries no answer, even if its header had come.
    const bool givenUp = StallGuard::gaveUp(reply);
    const int status
        = givenUp ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray bytes = givenUp ? QByteArray() : reply->readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString body = QString::fromUtf8(bytes);
    qDebug() << diag::quoted(body);
    if (!body.isEmpty())
        print(ActivityLog::outsideText(body));
    qDebug() << "Return code: " << status;

    switch (status) {
    case 0:
        print(QStringLiteral(
            "Les données n'ont pas été postées. Impossible de sortir sur internet."));
        setInternetIcon(failPixmap);
        MsgBox::popup(MsgBox::Critical,
                      QStringLiteral("Impossible de sortir sur internet. Vérifiez que cet "
                                     "ordinateur est connecté à internet."),
                      QString(), okText, -1);
        break;
    case 401:
        print(QStringLiteral("Mauvais mot de passe !"));
        setInternetIcon(failPixmap);
        MsgBox::popup(MsgBox::Critical,
                      QStringLiteral("Vous n'êtes pas autorisés à poster sous cet identifiant ou "
                                     "le mot de passe n'est pas valide."),
                      QString(), okText, -1);
        break;
    case 404:
        // Its readable form decodes what the address holds, line breaks and reversing marks too.
        print(QStringLiteral("Impossible de trouver l'URL %0")
                  .arg(ActivityLog::outsideText(reply->url().toDisplayString())));
        setInternetIcon(failPixmap);
        MsgBox::popup(MsgBox::Critical,
                      QStringLiteral("Le serveur web ne connait pas l'identifiant %0")
                          .arg(ui->usernameEdit->text()),
                      QString(), okText, -1);
        break;
    default:
        setInternetIcon(passPixmap);
        if (status == 200)
            print(QStringLiteral("Réponse du site web KESTOV: OK"));
        else
            print(QStringLiteral("Réponse du site web KESTOV: %0").arg(status));
        break;
    }
    reply->deleteLater();
}
