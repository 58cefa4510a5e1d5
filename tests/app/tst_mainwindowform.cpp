// The main window's form, set up on a plain window: what the operator sees before any code of
// the window itself has run.
#include "siteaddress.h"
#include "urlcatcher.h"
#include "ui_mainwindow.h"

#include <QDesktopServices>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

// The scheme that the caption shows and that goes before the address field. The default base
// address must start with it.
const QString scheme = QStringLiteral("http://");


// Converts to one fixed format, so pixmaps that were loaded or rendered in different formats are
// compared by their pixels alone.
QImage imageOf(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Everything the retranslation step may touch, as comparable lines.
QStringList formState(QMainWindow *window)
{
    // Only properties that the widget's class declares are read. A QLabel, for example, gives text
    // and toolTip but no title or placeholderText.
    static const char *const textProperties[]
        = { "text", "title", "placeholderText", "toolTip", "plainText", "html" };
    QStringList state { QStringLiteral("window title=") + window->windowTitle() };
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        const QString name = widget->objectName();
        for (const char *property : textProperties) {
            if (widget->metaObject()->indexOfProperty(property) >= 0)
                state << name + '.' + property + '=' + widget->property(property).toString();
        }
        // A combo puts all its item texts and its current index in one line, for example
        // 'minuteCombo.items=00|15|30|45 current=0'.
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            state << name + ".items=" + items.join('|')
                    + " current=" + QString::number(combo->currentIndex());
        }
        // A label records only whether a picture is set, not its pixels, which are checked in
        // chainPictures.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            state << name
                    + ".pixmap=" + (label->pixmap(Qt::ReturnByValue).isNull() ? "none" : "shown");
        }
    }
    return state;
}

} // namespace

// Each test builds the generated form on a bare QMainWindow in init, so only what setupUi itself
// sets up is checked. mainWindow owns every widget the form creates, and ui holds pointers into
// it; those pointers dangle after cleanup until the next init.
class tst_MainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowSettings();
    void keepsObjectName_data();
    void keepsObjectName();
    void initialState_data();
    void initialState();
    void combos_data();
    void combos();
    void passwordMasked();
    void chainPictures_data();
    void chainPictures();
    void buttonIcons_data();
    void buttonIcons();
    void logPane();
    void baseAddressForm();
    void addressRow();
    void resultsLink();
    void resultsLinkClick();
    void widening();
    void focusOrder();
    void retranslateKeepsEverything();

private:
    // Finds a form widget by object name anywhere under the window. Returns null if no child has
    // that name or it isn't a T.
    template<class T> T *child(const QString &name) const
    {
        return mainWindow->findChild<T *>(name);
    }

    std::unique_ptr<QMainWindow> mainWindow;
    Ui_MainWindow ui;
};

void tst_MainWindowForm::init()
{
    mainWindow = std::make_unique<QMainWindow>();
    // ui is reset to a fresh value before setupUi, so no pointer into the previous test's deleted
    // window is left behind.
    ui = Ui_MainWindow();
    ui.setupUi(mainWindow.get());
}

void tst_MainWindowForm::cleanup()
{
    mainWindow.reset();
}

void tst_MainWindowForm::windowSettings()
{
    QCOMPARE(mainWindow->windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(mainWindow->size(), QSize(681, 510));
    // The form leaves the window's bounds to the layout.
    QCOMPARE(mainWindow->minimumSize(), QSize(0, 0));
    QCOMPARE(mainWindow->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(!mainWindow->windowIcon().isNull());
    QCOMPARE(imageOf(mainWindow->windowIcon().pixmap(64, 64)),
             imageOf(QPixmap(QStringLiteral(":/kestov-internet.png"))));
    QCOMPARE(mainWindow->centralWidget(), ui.centralwidget);
    QVERIFY(!mainWindow->menuWidget());
    QVERIFY(!mainWindow->findChild<QStatusBar *>());
    QVERIFY(!mainWindow->findChild<QToolBar *>());
}

void tst_MainWindowForm::keepsObjectName_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");

    // setupUi names an unnamed window 'MainWindow' but keeps a name that was already given.
    QTest::newRow("unnamed window") << QString() << QStringLiteral("MainWindow");
    QTest::newRow("named window") << QStringLiteral("relay") << QStringLiteral("relay");
}

void tst_MainWindowForm::keepsObjectName()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);

    QMainWindow window;
    window.setObjectName(given);
    Ui_MainWindow form;
    form.setupUi(&window);
    QCOMPARE(window.objectName(), expected);
}

void tst_MainWindowForm::initialState_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // text and flag each add one row named after the widget and the property, such as 'checkBox
    // checked'. The row holds the expected value as a QVariant of QString or bool.
    const auto text = [](const char *name, const char *property, const char *value) {
        QTest::addRow("%s %s", name, property) << QString::fromLatin1(name) << QByteArray(property)
                                               << QVariant(QString::fromUtf8(value));
    };
    const auto flag = [](const char *name, const char *property, bool value) {
        QTest::addRow("%s %s", name, property)
            << QString::fromLatin1(name) << QByteArray(property) << QVariant(value);
    };

    text("infoBox", "title", "   Informations utilisateur   ");
    text("label_3", "text", "Identifiant :");
    text("usernameEdit", "placeholderText", "identifiant");
    text("usernameEdit", "text", "");
    text("label_4", "text", "Mot de passe :");
    text("passwordEdit", "placeholderText", "mot de passe");
    text("passwordEdit", "text", "");
    text("showPasswordBox", "text", "Afficher le mot de passe  ");
    flag("showPasswordBox", "checked", false);
    text("eventBox", "title", "   Informations évènement   ");
    text("eventBox", "toolTip", "");
    text("label", "text", "Nom :");
    text("nameEdit", "toolTip",
         "Nom que vous voulez donner à l'évènement et qui apparaîtra sur le site web");
    text("nameEdit", "placeholderText", "nom de l'évènement");
    text("nameEdit", "text", "");
    text("label_2", "text", "Date :");
    text("dateButton", "text", "   Choisir...   ");
    text("label_5", "text", "Heure début des tirs :");
    text("label_8", "text", "  h  ");
    text("updateButton", "text", "  Mettre à jour  ");
    text("labelKESTOV", "text", "Non détecté");
    text("label_12", "text", "KESTOV Cloud");
    text("label_10", "text", "serveur Web KESTOV (internet)");
    text("connectButton", "text", "Connecter");
    flag("connectButton", "enabled", true);
    text("disconnectButton", "text", "Déconnecter");
    flag("disconnectButton", "enabled", false);
    text("displayEventButton", "text", "  Afficher  ");
    text("resetEventButton", "text", "   Effacer   ");
    text("resetEventButton", "toolTip", "  Remet à zéro le site en effaçant l'événement   ");
    text("postPDF", "text", "  Poster les feuilles de scores (PDF)");
    text("label_9", "text", "Les résultats sont envoyés sur http://");
    text("checkBox", "text", " Modifier");
    flag("checkBox", "checked", false);
}

void tst_MainWindowForm::initialState()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    QWidget *widget = child<QWidget>(name);
    QVERIFY2(widget, qPrintable(name));
    // The property is read through the meta-object, so one row type covers any widget class that
    // has that property.
    QCOMPARE(widget->property(property.constData()), expected);
}

void tst_MainWindowForm::combos_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");

    QStringList hours;
    // Hours are padded to two digits, so hour 9 is '09', the row selected at start.
    for (int hour = 0; hour < 24; ++hour)
        hours << QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    // The index is the value: hour i, and minute 15 * j.
    QTest::newRow("hours") << "hourCombo" << hours << 9;
    QTest::newRow("minutes") << "minuteCombo" << QStringList { "00", "15", "30", "45" } << 0;
}

void tst_MainWindowForm::combos()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    QFETCH(int, current);

    auto *combo = child<QComboBox>(name);
    QVERIFY2(combo, qPrintable(name));
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(combo->currentIndex(), current);
    // The shown text must match the item at the current index.
    QCOMPARE(combo->currentText(), items.at(current));
    QVERIFY(!combo->isEditable());
}

void tst_MainWindowForm::passwordMasked()
{
    auto *edit = child<QLineEdit>("passwordEdit");
    QVERIFY(edit);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(edit, "secret");
    QCOMPARE(edit->text(), QStringLiteral("secret"));
    // In password mode the displayed text hides what was typed, while text() keeps the real value.
    QVERIFY(!edit->displayText().contains(QStringLiteral("secret")));
}

void tst_MainWindowForm::chainPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");

    // Left to right: scoring server, its link, this program, the site's link, the Internet.
    QTest::newRow("scoring server") << "iconKESTOV"
                                    << ":/kestov.png";
    // Both link pictures start as the failure image, before any link is up.
    QTest::newRow("server link") << "labelKESTOVConnect"
                                 << ":/fail.png";
    QTest::newRow("program") << "label_6"
                             << ":/kestov-internet.png";
    QTest::newRow("site link") << "LabelInternetConnect"
                               << ":/fail.png";
    QTest::newRow("internet") << "label_7"
                              << ":/internet.png";
}

void tst_MainWindowForm::chainPictures()
{
    QFETCH(QString, name);
    QFETCH(QString, path);

    auto *label = child<QLabel>(name);
    QVERIFY2(label, qPrintable(name));
    const QPixmap expected(path);
    QVERIFY2(!expected.isNull(), qPrintable(path));
    // setupUi ends with the retranslation step, which must not have wiped the picture.
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    QCOMPARE(imageOf(shown), imageOf(expected));
    // A label that shows a picture carries no text.
    QVERIFY(label->text().isEmpty());
    QCOMPARE(label->alignment(), Qt::AlignCenter);
}

void tst_MainWindowForm::buttonIcons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("path");

    QTest::newRow("connect") << "connectButton" << int(QIcon::Normal) << ":/connected-128.png";
    QTest::newRow("connect disabled")
        << "connectButton" << int(QIcon::Disabled) << ":/connected-disabled-128.png";
    QTest::newRow("disconnect") << "disconnectButton" << int(QIcon::Normal)
                                << ":/disconnected-128.png";
    QTest::newRow("disconnect disabled")
        << "disconnectButton" << int(QIcon::Disabled) << ":/disconnected-disabled-128.png";
    QTest::newRow("display") << "displayEventButton" << int(QIcon::Normal) << ":/tango-idea.png";
    QTest::newRow("reset") << "resetEventButton" << int(QIcon::Normal) << ":/tango-critical.png";
    QTest::newRow("pdf") << "postPDF" << int(QIcon::Normal) << ":/pdf.png";
}

void tst_MainWindowForm::buttonIcons()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(QString, path);

    auto *button = child<QPushButton>(name);
    QVERIFY2(button, qPrintable(name));
    const QPixmap expected(path);
    QVERIFY2(!expected.isNull(), qPrintable(path));
    QVERIFY(!button->icon().isNull());
    // Each icon mode is drawn at the resource's own size and compared pixel for pixel. A disabled
    // look that Qt made by greying the normal image would fail, so the disabled image must have
    // been set as such.
    const QPixmap shown = button->icon().pixmap(expected.size(), QIcon::Mode(mode), QIcon::Off);
    QCOMPARE(imageOf(shown), imageOf(expected));
    QVERIFY(!button->isCheckable());
    QVERIFY(!button->isFlat());
}

void tst_MainWindowForm::logPane()
{
    auto *pane = child<QPlainTextEdit>("plainTextEdit");
    QVERIFY(pane);
    QVERIFY(pane->toPlainText().isEmpty());
    QVERIFY(pane->isReadOnly());
    // The pane keeps every line for the whole run; an undo history would double that.
    QVERIFY(!pane->document()->isUndoRedoEnabled());

    // Typing into the read-only pane changes nothing, and Ctrl+Z has no history to undo.
    QTest::keyClicks(pane, "typed");
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(pane->toPlainText().isEmpty());

    // Code can still append lines, and the operator can still select them to copy.
    pane->appendPlainText(QStringLiteral("12:00:00.000 line"));
    pane->selectAll();
    QCOMPARE(pane->textCursor().selectedText(), QStringLiteral("12:00:00.000 line"));
    QVERIFY(pane->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void tst_MainWindowForm::baseAddressForm()
{
    // Page paths are appended to it as they are, so it must end with the host.
    const QString address = defaultBaseAddress();
    QVERIFY2(address.startsWith(scheme), qPrintable(address));
    QVERIFY2(!address.endsWith('/'), qPrintable(address));
    // StrictMode rejects stray characters that the tolerant parser would fix. The toString check
    // below then shows the text was already in normal form.
    const QUrl url(address, QUrl::StrictMode);
    QVERIFY2(url.isValid(), qPrintable(url.errorString()));
    QVERIFY(!url.host().isEmpty());
    // -1 means the address names no port of its own.
    QCOMPARE(url.port(), -1);
    QVERIFY(url.path().isEmpty());
    QCOMPARE(url.toString(), address);
}

void tst_MainWindowForm::addressRow()
{
    auto *edit = child<QLineEdit>("addressEdit");
    QVERIFY(edit);
    QVERIFY(!edit->isEnabled());
    // The caption carries the scheme, the field the host: together the default address.
    QCOMPARE(ui.label_9->text().right(scheme.size()), scheme);
    QCOMPARE(scheme + edit->text(), defaultBaseAddress());
}

void tst_MainWindowForm::resultsLink()
{
    auto *browser = child<QTextBrowser>("textBrowser");
    QVERIFY(browser);
    const QString address = defaultBaseAddress();
    const QString lead = QStringLiteral("Les résultats sont publiés sur ");
    // The plain text is the lead sentence followed directly by the address, with no separator
    // added.
    QCOMPARE(browser->toPlainText(), lead + address);

    const QTextDocument *document = browser->document();
    QCOMPARE(document->blockCount(), 1);
    const QTextBlock block = document->firstBlock();
    // The mask drops any vertical flags, so only the centring counts.
    QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    QStringList texts;
    QStringList targets;
    // Walks the block's fragments, each a run sharing one character format. Exactly two are
    // expected: the plain lead, then the anchor.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        texts << fragment.text();
        targets << (format.isAnchor() ? format.anchorHref() : QString());
        // Both parts in the same small black type, the link not in the palette's link colour.
        QVERIFY(format.hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(format.foreground().color(), QColor(Qt::black));
        QCOMPARE(format.fontPointSize(), 8.0);
        QCOMPARE(format.fontUnderline(), format.isAnchor());
    }
    // The list braces sit in parentheses because their commas would otherwise split QCOMPARE's
    // arguments.
    QCOMPARE(texts, (QStringList { lead, address }));
    QCOMPARE(targets, (QStringList { QString(), address }));
}

void tst_MainWindowForm::resultsLinkClick()
{
    UrlCatcher catcher;
    // Routes http links to catcher, so a click opens no real browser. The scope guard removes the
    // handler even when a failed check returns early.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");
    const auto unset
        = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); });

    mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow.get()));
    QTextBrowser *browser = ui.textBrowser;
    const QString before = browser->toHtml();

    const QString address = defaultBaseAddress();
    QTextCursor cursor(browser->document());
    // Places a cursor in the middle of the address text, so the click lands inside the link and
    // not on its edge.
    cursor.setPosition(browser->toPlainText().indexOf(address) + address.size() / 2);
    const QPoint onLink = browser->cursorRect(cursor).center();
    // anchorAt confirms that the point maps to the link before clicking, so a miss is reported as
    // a wrong position rather than as no URL caught.
    QVERIFY2(browser->anchorAt(onLink) == address, qPrintable(browser->anchorAt(onLink)));
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, onLink);

    QTRY_COMPARE(catcher.urls, QList<QUrl> { QUrl(address) });
    // The click must only hand the URL on. The browser's content stays the same, and it doesn't
    // load the link as its source.
    QCOMPARE(browser->toHtml(), before);
    QVERIFY(browser->source().isEmpty());
}

void tst_MainWindowForm::widening()
{
    const QList<QLabel *> pictures { ui.iconKESTOV, ui.labelKESTOVConnect, ui.label_6,
                                     ui.LabelInternetConnect, ui.label_7 };
    const QList<QFrame *> lines { ui.line_2, ui.line_4, ui.line_5, ui.line_3 };
    const QList<QComboBox *> combos { ui.hourCombo, ui.minuteCombo };

    mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mainWindow.get()));
    QList<int> pictureWidths;
    for (QLabel *picture : pictures)
        pictureWidths << picture->width();
    QList<int> lineWidths;
    for (QFrame *line : lines)
        lineWidths << line->width();
    const int noteWidth = ui.textBrowser->width();

    // The 400 extra pixels must go to the text browser and the separator lines, while the pictures
    // keep their widths and the combos stay 60 wide.
    mainWindow->resize(mainWindow->width() + 400, mainWindow->height());
    QTRY_VERIFY(ui.textBrowser->width() > noteWidth);
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i]->width() > lineWidths[i], qPrintable(lines[i]->objectName()));
    for (int i = 0; i < pictures.size(); ++i)
        QCOMPARE(pictures[i]->width(), pictureWidths[i]);
    for (QComboBox *combo : combos)
        QCOMPARE(combo->width(), 60);

    // The note stays one short line, with no frame and no scroll bars.
    QVERIFY(ui.textBrowser->height() <= 25);
    QCOMPARE(ui.textBrowser->frameWidth(), 0);
    QVERIFY(!ui.textBrowser->verticalScrollBar()->isVisible());
    QVERIFY(!ui.textBrowser->horizontalScrollBar()->isVisible());
}

void tst_MainWindowForm::focusOrder()
{
    const QStringList expected { "usernameEdit",     "passwordEdit",     "showPasswordBox",
                                 "nameEdit",         "dateEdit",         "dateButton",
                                 "hourCombo",        "minuteCombo",      "updateButton",
                                 "connectButton",    "disconnectButton", "displayEventButton",
                                 "resetEventButton", "textBrowser",      "postPDF",
                                 "addressEdit",      "checkBox",         "plainTextEdit" };

    // Walk the whole chain once around, keeping the form's own widgets that take the Tab key.
    QStringList order;
    QWidget *widget = mainWindow.get();
    // Capped at 1000 steps, so a chain that never returns to the window ends the loop instead of
    // hanging.
    for (int step = 0; step < 1000; ++step) {
        widget = widget->nextInFocusChain();
        if (widget == mainWindow.get())
            break;
        const QString name = widget->objectName();
        // Widgets that Qt creates inside others, such as viewports and scroll bars, have names
        // starting with 'qt_' and are skipped.
        if ((widget->focusPolicy() & Qt::TabFocus) && !name.startsWith(QLatin1String("qt_")))
            order << name;
    }
    QCOMPARE(order, expected);
}

void tst_MainWindowForm::retranslateKeepsEverything()
{
    const QStringList before = formState(mainWindow.get());
    // Running the retranslation step a second time must change no text, item, index or picture
    // that formState records.
    ui.retranslateUi(mainWindow.get());
    QCOMPARE(formState(mainWindow.get()), before);
}

QTEST_MAIN(tst_MainWindowForm)
#include "tst_mainwindowform.moc"
