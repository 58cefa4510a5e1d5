/*
 * Qt Test cases for MsgBox::popup and its DialogBox panels over a QMainWindow, which each test
 * gets fresh from init and loses in cleanup. Most checks run inside a panel's own event loop
 * through popupAndAct: they record what they see into locals captured by reference and compare
 * them only after popup has returned, so a failed check cannot leave a panel waiting. Nested
 * popupAndAct calls open panels over panels to test which ids are held back, where keyboard focus
 * goes, how the shared curtain covers the form, and the bound on open panels. LogCapture collects
 * the lines the panels log, and several tests compare them word for word.
 */
#include "dialogbox.h"
#include "logcapture.h"
#include "msgbox.h"
#include "windowsupport.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

using Action = std::function<void(DialogBox *panel)>;

// Notes the key presses that reach the object it watches.
class KeyWatcher : public QObject
{
public:
    // Key codes in the order they arrived; stays empty when no key press reaches the watched
    // object.
    QList<int> keys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        // Returning false lets every event go on to its target, so watching never changes what the
        // window does with it.
        return false;
    }
};

class tst_MsgBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void panelGeometry_data();
    void panelGeometry();
    void resizeKeepsPanel();
    void buttons_data();
    void buttons();
    void keys_data();
    void keys();
    void keyboardFollowsPanels_data();
    void keyboardFollowsPanels();
    void textShownAsWritten_data();
    void textShownAsWritten();
    void holdBack_data();
    void holdBack();
    void currentIdAfterNesting();
    void curtain();
    void pointer_data();
    void pointer();
    void icons_data();
    void icons();
    void nestingBound();

private:
    // The panels on screen, oldest first.
    QList<DialogBox *> openPanels() const;
    QWidget *curtainWidget() const;
    // The operator works in another window, or comes back to this one.
    void deactivateWindow();
    void activateWindow();
    // Through the window, so the key goes wherever the keyboard focus is.
    void typeIntoWindow(Qt::Key key);
    // Calls popup and runs act inside the panel's event loop, if a panel opens. Whatever act
    // leaves open is rejected afterwards, so that a failed check cannot leave the test waiting.
    int popupAndAct(int id, const Action &act, const QString &cancelText = QString(),
                    const QString &okText = QStringLiteral("OK"),
                    const QString &text = QStringLiteral("Message"),
                    MsgBox::MsgIcon icon = MsgBox::Critical);

    QMainWindow *window = nullptr;
    QWidget *central = nullptr;
    QPushButton *formButton = nullptr;
    // A QPointer because keyboardFollowsPanels deletes the field while panels are open; it turns
    // null then, which that test checks.
    QPointer<QLineEdit> formField;
    // Created on first use by deactivateWindow, kept for the rest of one test function and
    // destroyed in cleanup.
    std::unique_ptr<QWidget> otherWindow;
};

QList<DialogBox *> tst_MsgBox::openPanels() const
{
    return windowsupport::openPanels(window);
}

QWidget *tst_MsgBox::curtainWidget() const
{
    // Only the window's direct children are searched, and the first one carrying an opacity effect
    // is taken; nullptr if none has one.
    for (QWidget *child : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<QGraphicsOpacityEffect *>(child->graphicsEffect()))
            return child;
    }
    return nullptr;
}

void tst_MsgBox::deactivateWindow()
{
    // Reused if an earlier call in the same test already made it, so a test can go away and come
    // back more than once.
    if (!otherWindow) {
        otherWindow = std::make_unique<QWidget>();
        otherWindow->resize(200, 100);
    }
    otherWindow->show();
    otherWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(otherWindow.get()));
    // Confirms the main window really lost activation, so the following popup opens over an
    // inactive window as the data row says.
    QVERIFY(!window->isActiveWindow());
}

void tst_MsgBox::activateWindow()
{
    window->activateWindow();
    // QTRY because activation arrives from the window system after the request, not at once.
    QTRY_VERIFY(window->isActiveWindow());
}

void tst_MsgBox::typeIntoWindow(Qt::Key key)
{
    QTest::keyClick(window->windowHandle(), key);
}

int tst_MsgBox::popupAndAct(int id, const Action &act, const QString &cancelText,
                            const QString &okText, const QString &text, MsgBox::MsgIcon icon)
{
    return windowsupport::popupAndAct(window, id, act, cancelText, okText, text, icon);
}

void tst_MsgBox::initTestCase()
{
    // initTestCase runs before the first init, so MsgBox has no window yet at this point.
    LogCapture log;
    // Without a window the call shows nothing and returns 0, and exactly one warning line names
    // the refused text.
    QCOMPARE(MsgBox::popup(MsgBox::Critical, QStringLiteral("Early"), QString(),
                           QStringLiteral("OK"), -1),
             0);
    QCOMPARE(
        log.texts(),
        QStringList { QStringLiteral("No window for message panels yet, not showing \"Early\"") });
}

void tst_MsgBox::init()
{
    // A new window for every test function, so panels, focus and size never carry over from the
    // test before.
    window = new QMainWindow;
    central = new QWidget;
    formButton = new QPushButton(QStringLiteral("Form"), central);
    formButton->setGeometry(10, 10, 80, 30);
    formField = new QLineEdit(central);
    formField->setGeometry(10, 50, 200, 30);
    window->setCentralWidget(central);
    // 600 x 401 is the size that the first panelGeometry row and resizeKeepsPanel's expected rect
    // rely on.
    window->resize(600, 401);
    window->show();
    // MsgBox::init is called only once the window is active, so the first panel of a test opens
    // over an active window.
    QVERIFY(QTest::qWaitForWindowActive(window));
    MsgBox::init(window);
}

void tst_MsgBox::cleanup()
{
    // The helper window goes first; deleting the main window then also deletes the form, the
    // curtain and anything parented to it.
    otherWindow.reset();
    delete window;
    window = nullptr;
}

void tst_MsgBox::panelGeometry_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QRect>("expected");

    // Each panel spans the full width, starts a quarter of the height down and is half as high, in
    // integer division: 401 gives 100 and 200, 403 gives 100 and 201, 598 gives 149 and 299.
    QTest::newRow("600 x 401") << QSize(600, 401) << QRect(0, 100, 600, 200);
    QTest::newRow("height 403, quarter and half both from it")
        << QSize(640, 403) << QRect(0, 100, 640, 201);
    QTest::newRow("700 x 598") << QSize(700, 598) << QRect(0, 149, 700, 299);
}

void tst_MsgBox::panelGeometry()
{
    QFETCH(QSize, windowSize);
    QFETCH(QRect, expected);

    window->resize(windowSize);
    // The resize may be applied by the window system later, hence the retrying comparison before
    // the panel is opened.
    QTRY_COMPARE(window->size(), windowSize);
    QRect geometry;
    popupAndAct(0, [&](DialogBox *panel) { geometry = panel->geometry(); });
    QCOMPARE(geometry, expected);
}

void tst_MsgBox::resizeKeepsPanel()
{
    QRect before;
    QRect after;
    bool stillOpen = false;
    popupAndAct(0, [&](DialogBox *panel) {
        before = panel->geometry();
        // Resized while the panel is open; by the quarter-and-half rule 800 x 600 would give 0,
        // 150, 800, 300, but the panel is expected to keep its rect.
        window->resize(800, 600);
        QTRY_COMPARE(window->size(), QSize(800, 600));
        after = panel->geometry();
        stillOpen = panel->isVisible();
    });
    QCOMPARE(before, QRect(0, 100, 600, 200));
    QCOMPARE(after, before);
    QVERIFY(stillOpen);
}

void tst_MsgBox::buttons_data()
{
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("okText");

    // Padded texts show that the button text is expected exactly as given, spaces included.
    QTest::newRow("both") << QStringLiteral("Annuler") << QStringLiteral("     OK     ");
    QTest::newRow("OK only") << QString() << QStringLiteral("     OK     ");
    QTest::newRow("Cancel only") << QStringLiteral("   Non   ") << QString();
    QTest::newRow("none") << QString() << QString();
}

void tst_MsgBox::buttons()
{
    QFETCH(QString, cancelText);
    QFETCH(QString, okText);

    const QString text
        = QStringLiteral("La connexion au serveur 127.0.0.1:8093 a été interrompue.");
    QString shownText;
    QStringList shownButtons;
    popupAndAct(
        0,
        [&](DialogBox *panel) {
            shownText = panel->findChild<QLabel *>(QStringLiteral("label"))->text();
            // Cancel is read before OK, so the collected list has the same order as the expected
            // one built below.
            for (const char *name : { "cancelButton", "okButton" }) {
                auto *button = panel->findChild<QPushButton *>(QLatin1String(name));
                // An empty text means that button is expected to be hidden, so only visible
                // buttons are collected.
                if (button->isVisible())
                    shownButtons << button->text();
            }
        },
        cancelText, okText, text);

    QCOMPARE(shownText, text);
    QStringList expected;
    if (!cancelText.isEmpty())
        expected << cancelText;
    if (!okText.isEmpty())
        expected << okText;
    QCOMPARE(shownButtons, expected);
}

void tst_MsgBox::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("focusedButton"); // given the focus first, as Tab would

    // The logged line carries the key's integer value, in the same format that
    // keyboardFollowsPanels builds with its line lambda.
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true
                            << QStringLiteral("Pressing key  16777216") << QString();
    QTest::newRow("Enter") << int(Qt::Key_Enter) << false
                           << QStringLiteral("Pressing key  16777221") << QString();
    QTest::newRow("Return") << int(Qt::Key_Return) << false
                            << QStringLiteral("Pressing key  16777220") << QString();
    QTest::newRow("letter") << int(Qt::Key_A) << false << QStringLiteral("Pressing key  65")
                            << QString();
    // Focusing the OK button first must not turn Enter into a click: the panel still stays open.
    QTest::newRow("Enter on the OK button")
        << int(Qt::Key_Enter) << false << QStringLiteral("Pressing key  16777221")
        << QStringLiteral("okButton");
    QTest::newRow("Escape on the OK button")
        << int(Qt::Key_Escape) << true << QStringLiteral("Pressing key  16777216")
        << QStringLiteral("okButton");
}

void tst_MsgBox::keys()
{
    QFETCH(int, key);
    QFETCH(bool, closes);
    QFETCH(QString, line);
    QFETCH(QString, focusedButton);

    LogCapture log;
    KeyWatcher reachingWindow;
    // Sees only key events delivered to the window object itself; the test expects none, since
    // each key should end at the panel.
    window->installEventFilter(&reachingWindow);
    bool focusOnPanel = false;
    bool focusOnButton = false;
    QList<LogEntry> lines;
    bool openAfterKey = false;
    const int result = popupAndAct(
        0,
        [&](DialogBox *panel) {
            // Right after opening, the panel itself, not one of its buttons, is expected to hold
            // the focus.
            focusOnPanel = QApplication::focusWidget() == panel;
            if (!focusedButton.isEmpty())
                panel->findChild<QPushButton *>(focusedButton)->setFocus(Qt::TabFocusReason);
            focusOnButton = focusedButton.isEmpty()
                || QApplication::focusWidget()->objectName() == focusedButton;
            // Cleared here, so only the single line caused by this key press is counted.
            log.clear();
            // Through the window, so the key goes wherever the keyboard focus is.
            QTest::keyClick(window->windowHandle(), Qt::Key(key));
            lines = log.entries();
            openAfterKey = panel->isVisible();
            // A panel that the key left open is closed with OK, so popup returns and its result
            // can be checked.
            if (openAfterKey)
                QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("okButton")),
                                  Qt::LeftButton);
        },
        QStringLiteral("Annuler"), QStringLiteral("OK"));

    QVERIFY(focusOnPanel);
    QVERIFY(focusOnButton);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().type, QtDebugMsg);
    QCOMPARE(lines.first().file, QStringLiteral("widgets/dialogbox.cpp"));
    QCOMPARE(lines.first().text, line);
    QCOMPARE(openAfterKey, !closes);
    QCOMPARE(reachingWindow.keys, QList<int>());
    // A panel that stayed open still works: its OK button accepts it.
    QCOMPARE(result, closes ? 0 : 1);
}

void tst_MsgBox::keyboardFollowsPanels_data()
{
    QTest::addColumn<int>("inactiveAt"); // the panel that opens while the window is inactive
    QTest::addColumn<bool>("nested");
    QTest::addColumn<int>("innerCloseKey"); // 0: its OK button is clicked
    QTest::addColumn<bool>("fieldGone"); // the field is destroyed while the panels are open

    // None, Outer and Inner are 0, 1 and 2, matching the outer and inner constants compared below.
    enum { None, Outer, Inner };
    QTest::newRow("one panel") << int(None) << false << 0 << false;
    QTest::newRow("one panel over an inactive window") << int(Outer) << false << 0 << false;
    QTest::newRow("inner closed by OK") << int(None) << true << 0 << false;
    QTest::newRow("inner closed by Escape") << int(None) << true << int(Qt::Key_Escape) << false;
    QTest::newRow("outer over an inactive window")
        << int(Outer) << true << int(Qt::Key_Escape) << false;
    QTest::newRow("inner over an inactive window")
        << int(Inner) << true << int(Qt::Key_Escape) << false;
    QTest::newRow("field gone meanwhile") << int(None) << true << 0 << true;
}

void tst_MsgBox::keyboardFollowsPanels()
{
    QFETCH(int, inactiveAt);
    QFETCH(bool, nested);
    QFETCH(int, innerCloseKey);
    QFETCH(bool, fieldGone);
    const int outer = 1;
    const int inner = 2;

    // The focus starts in the field, so the test can check that it comes back there once every
    // panel has closed.
    formField->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), formField.data());
    // Deactivated before the outer panel opens; it is reactivated from inside the panel's event
    // loop.
    if (inactiveAt == outer)
        deactivateWindow();

    LogCapture log;
    bool outerHadKeyboard = false;
    bool innerHadKeyboard = false;
    bool outerHadKeyboardAgain = false;
    bool outerOpenAfterEscape = true;
    const int result = popupAndAct(0, [&](DialogBox *outerPanel) {
        if (inactiveAt == outer)
            activateWindow();
        // X should reach the outer panel, not the field behind it; the field's empty text checked
        // at the end proves that.
        typeIntoWindow(Qt::Key_X);
        outerHadKeyboard = QApplication::focusWidget() == outerPanel;
        if (nested) {
            // Same as for the outer panel, but just before the inner one opens, while the outer
            // one still has the keyboard.
            if (inactiveAt == inner)
                deactivateWindow();
            popupAndAct(-1, [&](DialogBox *innerPanel) {
                if (inactiveAt == inner)
                    activateWindow();
                typeIntoWindow(Qt::Key_Y);
                innerHadKeyboard = QApplication::focusWidget() == innerPanel;
                // A key of 0 in the data means the inner panel is closed by clicking OK instead of
                // by a key.
                if (innerCloseKey)
                    typeIntoWindow(Qt::Key(innerCloseKey));
                else
                    QTest::mouseClick(
                        innerPanel->findChild<QPushButton *>(QStringLiteral("okButton")),
                        Qt::LeftButton);
            });
            // Once the inner panel has closed, the keyboard has to return to the outer one, not to
            // the field.
            outerHadKeyboardAgain = QApplication::focusWidget() == outerPanel;
        }
        if (fieldGone)
            delete formField;
        // Escape rejects the outer panel, which is why the overall result is expected to be 0.
        typeIntoWindow(Qt::Key_Escape);
        outerOpenAfterEscape = outerPanel->isVisible();
    });

    QVERIFY(outerHadKeyboard);
    if (nested) {
        QVERIFY(innerHadKeyboard);
        QVERIFY(outerHadKeyboardAgain);
    }
    QVERIFY(!outerOpenAfterEscape);
    QCOMPARE(result, 0);
    if (fieldGone) {
        QVERIFY(!formField);
        // With the field gone, focus must not be left on a panel that has closed.
        QVERIFY(!qobject_cast<DialogBox *>(QApplication::focusWidget()));
    } else {
        QCOMPARE(formField->text(), QString());
        QCOMPARE(QApplication::focusWidget(), formField.data());
    }
    // Every key reached a panel, and once only.
    const auto line = [](Qt::Key key) { return QStringLiteral("Pressing key  %1").arg(int(key)); };
    // The OK click on the inner panel logs nothing, so the inner close key only appears when a key
    // was used.
    QStringList expected { line(Qt::Key_X) };
    if (nested) {
        expected << line(Qt::Key_Y);
        if (innerCloseKey)
            expected << line(Qt::Key(innerCloseKey));
    }
    expected << line(Qt::Key_Escape);
    QCOMPARE(log.texts(), expected);
}

void tst_MsgBox::textShownAsWritten_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("the program's own")
        << QStringLiteral("La connexion au serveur 127.0.0.1:8093 a été interrompue.");
    // Markup and entities in a message are expected to be shown as written, not interpreted.
    QTest::newRow("headline in a host")
        << QStringLiteral("La connexion au serveur <h1 style='color:red'>Mot de passe expiré : "
                          "tapez-le sur http://evil.example</h1>:8093 a été interrompue.");
    QTest::newRow("entity and bold") << QStringLiteral("Le serveur web ne connait pas "
                                                       "l'identifiant <b>a&amp;b</b>");
}

void tst_MsgBox::textShownAsWritten()
{
    QFETCH(QString, text);

    // Built directly on the stack instead of through popup, so no event loop runs and the panel is
    // destroyed when the test returns.
    const DialogBox panel(MsgBox::Critical, text, QString(), QStringLiteral("OK"), window);
    const auto *label = panel.findChild<QLabel *>(QStringLiteral("label"));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), text);
    // Drawn as written: the same as a label that is told the text is plain.
    QLabel plain;
    plain.setFont(label->font());
    plain.setWordWrap(true);
    plain.setTextFormat(Qt::PlainText);
    plain.setText(text);
    // Compares layout, not only the stored text: a label that rendered the headline, bold or
    // entity would generally get another size hint than this plain one.
    QCOMPARE(label->sizeHint(), plain.sizeHint());
}

void tst_MsgBox::holdBack_data()
{
    QTest::addColumn<int>("outerId");
    QTest::addColumn<int>("innerId");
    QTest::addColumn<bool>("innerShown");

    // An id that is already open is held back; a different id is shown, and -1 is shown even while
    // another -1 is open.
    QTest::newRow("0 while 0 is open") << 0 << 0 << false;
    QTest::newRow("3 while 3 is open") << 3 << 3 << false;
    QTest::newRow("1 while 0 is open") << 0 << 1 << true;
    QTest::newRow("-1 while 0 is open") << 0 << -1 << true;
    QTest::newRow("-1 while -1 is open") << -1 << -1 << true;
}

void tst_MsgBox::holdBack()
{
    QFETCH(int, outerId);
    QFETCH(int, innerId);
    QFETCH(bool, innerShown);

    LogCapture log;
    bool shown = false;
    bool above = false;
    int innerResult = -1;
    QStringList innerLog;
    QString outerTextAfter;
    bool outerOpenAfter = false;
    const int outerResult = popupAndAct(
        outerId,
        [&](DialogBox *outer) {
            // Cleared so that innerLog holds only what the inner call logged.
            log.clear();
            innerResult = popupAndAct(innerId, [&](DialogBox *inner) {
                shown = true;
                const QObjectList children = window->children();
                // The point at the outer panel's centre must hit the inner panel or one of its
                // children, proving that the inner panel covers the outer one.
                const QWidget *hit = window->childAt(outer->geometry().center());
                // Stacking order among the window's children must be curtain, then outer, then
                // inner.
                above = children.indexOf(curtainWidget()) < children.indexOf(outer)
                    && children.indexOf(outer) < children.indexOf(inner)
                    && (hit == inner || inner->isAncestorOf(hit));
                QTest::mouseClick(inner->findChild<QPushButton *>(QStringLiteral("okButton")),
                                  Qt::LeftButton);
            });
            innerLog = log.texts();
            outerOpenAfter = outer->isVisible();
            outerTextAfter = outer->findChild<QLabel *>(QStringLiteral("label"))->text();
            QTest::keyClick(outer, Qt::Key_Escape);
        },
        QString(), QStringLiteral("OK"), QStringLiteral("Outer"));

    QCOMPARE(shown, innerShown);
    // The OK click on a shown inner panel gives 1, and a held-back call is expected to return 1 as
    // well.
    QCOMPARE(innerResult, 1);
    if (innerShown)
        QVERIFY(above);
    else
        QCOMPARE(innerLog, QStringList());
    QVERIFY(outerOpenAfter);
    // The held-back call must not have replaced the outer panel's text with its own.
    QCOMPARE(outerTextAfter, QStringLiteral("Outer"));
    QCOMPARE(outerResult, 0);

    // Once the first panel has gone, the same id shows again.
    bool shownAgain = false;
    // The id that was held back is shown normally once its panel has closed.
    popupAndAct(outerId, [&](DialogBox *) { shownAgain = true; });
    QVERIFY(shownAgain);
}

void tst_MsgBox::currentIdAfterNesting()
{
    // The curtain already exists before any panel has opened.
    QWidget *curtain = curtainWidget();
    QVERIFY(curtain);

    bool thirdAboveMinusOne = false;
    bool curtainHiddenAfterInner = false;
    bool outerOpenAfterInner = false;
    bool zeroShownAfterInner = false;
    bool curtainShownAgain = false;
    int zeroResult = -1;
    const int outerResult = popupAndAct(0, [&](DialogBox *outer) {
        popupAndAct(-1, [&](DialogBox *) {
            // The current id is -1 now, so id 0 is not held back although a 0 is open.
            popupAndAct(0, [&](DialogBox *) { thirdAboveMinusOne = openPanels().size() == 3; });
        });
        // After the -1 panel closes, the curtain is expected hidden although the outer panel is
        // still open.
        curtainHiddenAfterInner = curtain->isHidden();
        outerOpenAfterInner = outer->isVisible();
        // Id 0 is shown here even though the first 0 panel is still open, and the curtain comes
        // back with it.
        zeroResult = popupAndAct(0, [&](DialogBox *panel) {
            zeroShownAfterInner = true;
            curtainShownAgain = curtain->isVisible();
            QTest::keyClick(panel, Qt::Key_Escape);
        });
        // OK on the outer panel gives the outer result of 1.
        QTest::mouseClick(outer->findChild<QPushButton *>(QStringLiteral("okButton")),
                          Qt::LeftButton);
    });

    QVERIFY(thirdAboveMinusOne);
    QVERIFY(curtainHiddenAfterInner);
    QVERIFY(outerOpenAfterInner);
    QVERIFY(zeroShownAfterInner);
    QVERIFY(curtainShownAgain);
    QCOMPARE(zeroResult, 0);
    QCOMPARE(outerResult, 1);
    QVERIFY(curtain->isHidden());
}

void tst_MsgBox::curtain()
{
    QWidget *curtain = curtainWidget();
    QVERIFY(curtain);
    QCOMPARE(curtain->parentWidget(), window);
    // The curtain has a fixed 2000 x 2000 rect from the window's origin, not the window's 600 x
    // 401.
    QCOMPARE(curtain->geometry(), QRect(0, 0, 2000, 2000));
    QVERIFY(curtain->isHidden());
    // The curtain dims the form through its opacity effect rather than its own colour.
    QVERIFY(qFuzzyCompare(
        qobject_cast<QGraphicsOpacityEffect *>(curtain->graphicsEffect())->opacity(), 0.7));

    const QPoint onButton = formButton->geometry().center();
    // Before any panel opens, a click at the button's centre lands on the button itself.
    QCOMPARE(window->childAt(onButton), formButton);

    bool shown = false;
    int curtainIndex = -1;
    int formIndex = -1;
    int panelIndex = -1;
    QWidget *hit = nullptr;
    QRect whileOpen;
    popupAndAct(0, [&](DialogBox *panel) {
        shown = curtain->isVisible();
        const QObjectList children = window->children();
        curtainIndex = children.indexOf(curtain);
        formIndex = children.indexOf(central);
        panelIndex = children.indexOf(panel);
        // While the panel is open, the same point hits the curtain, so the form beneath cannot be
        // clicked.
        hit = window->childAt(onButton);
        // Resized while open to show that the curtain's rect does not follow the window.
        window->resize(900, 700);
        QTRY_COMPARE(window->size(), QSize(900, 700));
        whileOpen = curtain->geometry();
    });

    QVERIFY(shown);
    QVERIFY(formIndex >= 0);
    // The curtain lies above the form and below the panel in the window's children.
    QVERIFY(curtainIndex > formIndex);
    QVERIFY(panelIndex > curtainIndex);
    QCOMPARE(hit, curtain);
    QCOMPARE(whileOpen, QRect(0, 0, 2000, 2000));
    QVERIFY(curtain->isHidden());
    // After closing, the curtain is hidden and the button is reachable again.
    QCOMPARE(window->childAt(onButton), formButton);
}

void tst_MsgBox::pointer_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QPoint>("buttonPos");
    QTest::addColumn<bool>("panelOpen");
    QTest::addColumn<bool>("reaches");

    QTest::newRow("no panel") << QSize(600, 401) << QPoint(10, 10) << false << true;
    QTest::newRow("under the curtain") << QSize(600, 401) << QPoint(10, 10) << true << false;
    // The 80 x 30 button at 1900, 1950 has its centre at 1940, 1965, still inside the 2000 x 2000
    // curtain, so the click is caught.
    QTest::newRow("under the curtain's far corner")
        << QSize(2100, 2100) << QPoint(1900, 1950) << true << false;
    // Centre at 2050, 25 lies right of the curtain's 2000 edge, so the click reaches the button
    // although a panel is open.
    QTest::newRow("right of the curtain") << QSize(2100, 401) << QPoint(2010, 10) << true << true;
    QTest::newRow("below the curtain") << QSize(600, 2100) << QPoint(10, 2010) << true << true;
}

void tst_MsgBox::pointer()
{
    QFETCH(QSize, windowSize);
    QFETCH(QPoint, buttonPos);
    QFETCH(bool, panelOpen);
    QFETCH(bool, reaches);

    window->resize(windowSize);
    QTRY_COMPARE(window->size(), windowSize);
    formButton->move(buttonPos);
    // Both press and click are counted, so a press that slipped through without a release would
    // still fail the test.
    QSignalSpy clicked(formButton, &QPushButton::clicked);
    QSignalSpy pressed(formButton, &QPushButton::pressed);
    // Through the window, so the toolkit picks the widget under the pointer.
    const auto click = [&] {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          formButton->geometry().center());
    };
    if (panelOpen)
        popupAndAct(0, [&](DialogBox *) { click(); });
    else
        click();

    QCOMPARE(pressed.count(), reaches ? 1 : 0);
    QCOMPARE(clicked.count(), reaches ? 1 : 0);
}

void tst_MsgBox::icons_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("path");

    QTest::newRow("Idea") << int(MsgBox::Idea) << QStringLiteral(":/tango-idea.png");
    QTest::newRow("Info") << int(MsgBox::Info) << QStringLiteral(":/tango-info.png");
    QTest::newRow("Question") << int(MsgBox::Question) << QStringLiteral(":/tango-question.png");
    QTest::newRow("Warning") << int(MsgBox::Warning) << QStringLiteral(":/tango-warning.png");
    QTest::newRow("Critical") << int(MsgBox::Critical) << QStringLiteral(":/tango-critical.png");
    // Values that name none of the five icons are expected to give an empty pixmap rather than a
    // picture.
    QTest::newRow("5") << 5 << QString();
    QTest::newRow("-1") << -1 << QString();
    QTest::newRow("1000") << 1000 << QString();
}

void tst_MsgBox::icons()
{
    QFETCH(int, icon);
    QFETCH(QString, path);

    const DialogBox panel(static_cast<MsgBox::MsgIcon>(icon), QStringLiteral("Text"), QString(),
                          QStringLiteral("OK"), window);
    const QPixmap shown
        = panel.findChild<QLabel *>(QStringLiteral("iconLabel"))->pixmap(Qt::ReturnByValue);
    if (path.isEmpty()) {
        QVERIFY(shown.isNull());
        return;
    }
    const QPixmap expected(path);
    // The expected picture is read from the test's resources; a missing entry fails with its path.
    QVERIFY2(!expected.isNull(), qPrintable(path + QStringLiteral(" is not in the resources")));
    QVERIFY(!shown.isNull());
    // Compared as images, so the pixels must match exactly, not only the size.
    QCOMPARE(shown.toImage(), expected.toImage());
}

void tst_MsgBox::nestingBound()
{
    // Four calls more than the bound, so four of them must be refused.
    const int stormCalls = MsgBox::maxOpenPanels + 4;
    LogCapture log;
    QList<int> results;
    int calls = 0;
    int openAtRefusal = -1;

    // Closes the newest panel, then comes back in the loop that is left, until none is open.
    std::function<void()> closer = [&] {
        const QList<DialogBox *> panels = openPanels();
        // Nothing left to close ends the chain.
        if (panels.isEmpty())
            return;
        QTest::keyClick(panels.last(), Qt::Key_Escape);
        // Escape ends the newest panel's loop; the next closer is scheduled into the loop that
        // then continues, one panel per turn.
        if (panels.size() > 1)
            QTimer::singleShot(0, window, closer);
    };
    // Each call first asks for the next one, which then runs inside its panel's event loop.
    std::function<void()> storm = [&] {
        // After the last call, closing begins from within the innermost loop.
        if (calls == stormCalls) {
            QTimer::singleShot(0, window, closer);
            return;
        }
        ++calls;
        // Scheduled before popup, so it runs inside the panel that popup opens; after a refusal it
        // runs in the innermost panel still open.
        QTimer::singleShot(0, window, storm);
        const int open = openPanels().size();
        const int result = MsgBox::popup(MsgBox::Critical, QStringLiteral("Storm"), QString(),
                                         QStringLiteral("OK"), -1);
        // An unchanged count of open panels means popup refused; only the first refusal's count is
        // kept.
        if (openAtRefusal < 0 && openPanels().size() == open)
            openAtRefusal = open;
        results << result;
    };
    // Called directly; it returns only after every nested panel has closed and its popup has
    // returned.
    storm();

    QList<int> expectedResults;
    QStringList expectedRefusals;
    for (int call = 0; call < stormCalls; ++call) {
        // Every result is 0: refused calls return 0, and each shown panel is closed by Escape,
        // which also gives 0.
        expectedResults << 0;
        // Calls numbered from maxOpenPanels upward each expect one refusal line.
        if (call >= MsgBox::maxOpenPanels)
            expectedRefusals << QStringLiteral(
                "Too many message panels open, not showing \"Storm\"");
    }
    QCOMPARE(results, expectedResults);
    QCOMPARE(openAtRefusal, MsgBox::maxOpenPanels);
    QStringList refusals;
    for (const QString &text : log.texts()) {
        // The closer's Escape presses log key lines, which are not refusals and are left out.
        if (!text.startsWith(QLatin1String("Pressing key")))
            refusals << text;
    }
    QCOMPARE(refusals, expectedRefusals);

    // With every panel closed, the next call shows its panel again.
    bool shown = false;
    // Shows that the count of open panels went back to zero after the storm.
    popupAndAct(-1, [&](DialogBox *) { shown = true; });
    QVERIFY(shown);
}

QTEST_MAIN(tst_MsgBox)
#include "tst_msgbox.moc"
