// The keyboard while message panels are open over the main window: it stays with the newest
// panel, nothing typed reaches the form behind the curtain, and a widget of the form has it again
// once the panels are closed.
#include "mainwindow.h"
#include "msgbox.h"
#include "windowtesting.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace windowtesting;

namespace {

// TabThenRight: a push button hands the arrow keys on along the tab chain too.
enum Presses { Tabs, Backtabs, Alternating, TabThenRight };

// Enough to go round any panel's buttons several times.
constexpr int pressCount = 12;

const QString programOk = QStringLiteral("     OK     ");
const Qt::Key typed[] = { Qt::Key_K, Qt::Key_2 };

QString keyLine(int key)
{
    return QStringLiteral("Pressing key  %1").arg(key);
}

// What one panel let through, from the first Tab to Escape.
struct Seen
{
    bool opened = false;
    QStringList strayFocus; // where the focus went other than the panel or its shown buttons
    QStringList focusedButtons; // the panel's buttons the focus reached, in order
    bool openAfterEnter = false;
    bool openAfterEscape = true;
};

} // namespace

class tst_PanelKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyboardStaysInPanel_data();
    void keyboardStaysInPanel();
    void focusWhenItsHolderIsDisabled();

private:
    using Action = std::function<void(DialogBox *panel)>;

    // A panel with the program's own text over the window; see windowsupport::popupAndAct.
    int popupAndAct(int id, const QString &cancelText, const QString &okText, const Action &act);
    // Through the window, so the key goes wherever the keyboard focus is.
    void typeIntoWindow(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void exercise(DialogBox *panel, int presses, Seen &seen);
    // Everything in the form that a stray key could change.
    QStringList formValues() const;
    // The keys the panels noted, but for those that move the focus.
    QStringList panelKeyLines() const;

    std::unique_ptr<LogCapture> log;
    std::unique_ptr<MainWindow> window;
};

int tst_PanelKeyboard::popupAndAct(int id, const QString &cancelText, const QString &okText,
                                   const Action &act)
{
    return windowsupport::popupAndAct(
        window.get(), id, act, cancelText, okText,
        QStringLiteral("La connexion au serveur 127.0.0.1:8093 a été interrompue."));
}

void tst_PanelKeyboard::typeIntoWindow(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

void tst_PanelKeyboard::exercise(DialogBox *panel, int presses, Seen &seen)
{
    seen.opened = true;
    for (int i = 0; i < pressCount; ++i) {
        if (presses == Tabs || (presses == Alternating && i % 2 == 0)
            || (presses == TabThenRight && i == 0))
            typeIntoWindow(Qt::Key_Tab);
        else if (presses == TabThenRight)
            typeIntoWindow(Qt::Key_Right);
        else
            typeIntoWindow(Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget *focus = QApplication::focusWidget();
        auto *button = qobject_cast<QPushButton *>(focus);
        if (button && panel->isAncestorOf(button) && button->isVisible())
            seen.focusedButtons << button->objectName();
        else if (!focus)
            seen.strayFocus << QStringLiteral("(none)");
        else if (focus != panel)
            seen.strayFocus << (focus->objectName().isEmpty()
                                    ? QString::fromLatin1(focus->metaObject()->className())
                                    : focus->objectName());
        // Wherever the focus is now: a letter for the fields, a digit for the date and the combos.
        for (Qt::Key key : typed)
            typeIntoWindow(key);
    }
    typeIntoWindow(Qt::Key_Enter);
    typeIntoWindow(Qt::Key_Return);
    seen.openAfterEnter = panel->isVisible();
    typeIntoWindow(Qt::Key_Escape);
    seen.openAfterEscape = panel->isVisible();
}

QStringList tst_PanelKeyboard::panelKeyLines() const
{
    QStringList lines;
    for (const QString &text : log->texts()) {
        if (!text.startsWith(QLatin1String("Pressing key ")))
            continue;
        // The keys that move the focus, and the Shift of Backtab, are the panel's own business.
        const int key = text.mid(13).trimmed().toInt();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Shift
            && key != Qt::Key_Right)
            lines << text;
    }
    return lines;
}

QStringList tst_PanelKeyboard::formValues() const
{
    QStringList values;
    for (const char *name : { "usernameEdit", "passwordEdit", "nameEdit" })
        values << widget<QLineEdit>(window.get(), name)->text();
    values << widget<QDateEdit>(window.get(), "dateEdit")->date().toString(Qt::ISODate);
    for (const char *name : { "hourCombo", "minuteCombo" })
        values << QString::number(widget<QComboBox>(window.get(), name)->currentIndex());
    return values;
}

void tst_PanelKeyboard::initTestCase()
{
    // Every test empties the settings: never those of the operator's own account.
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        QSKIP("Run through ctest, which gives each test a settings folder of its own");
    prepareProcess();
}

void tst_PanelKeyboard::init()
{
    const QString error = resetStores();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    log = std::make_unique<LogCapture>();
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void tst_PanelKeyboard::cleanup()
{
    window.reset();
    log.reset();
}

void tst_PanelKeyboard::keyboardStaysInPanel_data()
{
    QTest::addColumn<QString>("cancelText");
    QTest::addColumn<QString>("okText");
    QTest::addColumn<int>("presses");
    QTest::addColumn<bool>("nested"); // the panel opens over one of id 0, with id -1

    const QString cancel = QStringLiteral("   Annuler   ");
    QTest::newRow("OK only, Tab") << QString() << programOk << int(Tabs) << false;
    QTest::newRow("OK only, Backtab") << QString() << programOk << int(Backtabs) << false;
    QTest::newRow("OK only, alternating") << QString() << programOk << int(Alternating) << false;
    QTest::newRow("both, Tab") << cancel << programOk << int(Tabs) << false;
    QTest::newRow("both, Backtab") << cancel << programOk << int(Backtabs) << false;
    QTest::newRow("both, Tab then Right") << cancel << programOk << int(TabThenRight) << false;
    QTest::newRow("no button, Tab") << QString() << QString() << int(Tabs) << false;
    QTest::newRow("inner over outer, Tab") << QString() << programOk << int(Tabs) << true;
}

void tst_PanelKeyboard::keyboardStaysInPanel()
{
    QFETCH(QString, cancelText);
    QFETCH(QString, okText);
    QFETCH(int, presses);
    QFETCH(bool, nested);

    auto *operatorWidget = widget<QLineEdit>(window.get(), "nameEdit");
    operatorWidget->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), operatorWidget);
    const QStringList formBefore = formValues();
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const char *name : { "connectButton", "disconnectButton", "displayEventButton",
                              "updateButton", "resetEventButton", "dateButton", "postPDF" })
        clicks.push_back(std::make_unique<QSignalSpy>(widget<QPushButton>(window.get(), name),
                                                      &QPushButton::clicked));

    Seen seen;
    int innerResult = -1;
    bool outerHadKeyboardAgain = false;
    bool outerOpenAfterEscape = true;
    int result = -1;
    if (nested) {
        result = popupAndAct(0, QString(), programOk, [&](DialogBox *outer) {
            innerResult = popupAndAct(-1, cancelText, okText,
                                      [&](DialogBox *inner) { exercise(inner, presses, seen); });
            outerHadKeyboardAgain = QApplication::focusWidget() == outer;
            typeIntoWindow(Qt::Key_Escape);
            outerOpenAfterEscape = outer->isVisible();
        });
    } else {
        result = popupAndAct(0, cancelText, okText,
                             [&](DialogBox *panel) { exercise(panel, presses, seen); });
    }

    QVERIFY(seen.opened);
    QCOMPARE(seen.strayFocus, QStringList());
    QStringList shown;
    if (!cancelText.isEmpty())
        shown << QStringLiteral("cancelButton");
    if (!okText.isEmpty())
        shown << QStringLiteral("okButton");
    // Tab moves, it does not merely stop: each shown button has its turn.
    for (const QString &button : shown)
        QVERIFY2(seen.focusedButtons.contains(button), qPrintable(button));
    QCOMPARE(formValues(), formBefore);
    for (const auto &spy : clicks)
        QCOMPARE(spy->count(), 0);
    QVERIFY(seen.openAfterEnter);
    QVERIFY(!seen.openAfterEscape);
    if (nested) {
        QCOMPARE(innerResult, 0);
        QVERIFY(outerHadKeyboardAgain);
        QVERIFY(!outerOpenAfterEscape);
    }
    QCOMPARE(result, 0);
    QCOMPARE(QApplication::focusWidget(), operatorWidget);
    // Everything typed reached the newest panel, once.
    QStringList expectedLines;
    for (int i = 0; i < pressCount; ++i) {
        for (Qt::Key key : typed)
            expectedLines << keyLine(key);
    }
    expectedLines << keyLine(Qt::Key_Enter) << keyLine(Qt::Key_Return) << keyLine(Qt::Key_Escape);
    if (nested)
        expectedLines << keyLine(Qt::Key_Escape);
    QCOMPARE(panelKeyLines(), expectedLines);
}

void tst_PanelKeyboard::focusWhenItsHolderIsDisabled()
{
    // As when the operator's "Déconnecter" opens the loss panel and the second report disables it.
    auto *operatorWidget = widget<QLineEdit>(window.get(), "nameEdit");
    operatorWidget->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), operatorWidget);

    const int result = popupAndAct(0, QString(), programOk, [&](DialogBox *) {
        operatorWidget->setEnabled(false);
        typeIntoWindow(Qt::Key_Escape);
    });

    QCOMPARE(result, 0);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "No widget has the keyboard");
    QVERIFY2(window->isAncestorOf(focus) && focus->isEnabled() && focus->isVisible(),
             qPrintable(focus->objectName()));
}

QTEST_MAIN(tst_PanelKeyboard)

#include "tst_panelkeyboard.moc"
