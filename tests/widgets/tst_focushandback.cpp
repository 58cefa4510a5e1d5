// Which widget has the keyboard as message panels open, close or go away, step by step.
#include "focushandback.h"

#include <QtTest>

#include <map>
#include <memory>

class tst_FocusHandBack : public QObject
{
    Q_OBJECT

private slots:
    void holder_data();
    void holder();
};

// Each row gives comma-separated steps and the object name that holder() must return after the
// last one.
void tst_FocusHandBack::holder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected"); // empty: no widget

    // "note w": w has the focus as a panel is about to open; "show p", "hide p"; "delete w".
    const auto steps
        = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(',')); };
    // Panels stack: closing one hands the keyboard back to the widget that was noted before it
    // opened.
    QTest::newRow("no panel yet") << steps("note field") << QStringLiteral("field");
    QTest::newRow("one open") << steps("note field,show a") << QStringLiteral("a");
    QTest::newRow("one closed") << steps("note field,show a,hide a") << QStringLiteral("field");
    QTest::newRow("inner closed") << steps("note field,show a,note a,show b,hide b")
                                  << QStringLiteral("a");
    QTest::newRow("both closed") << steps("note field,show a,note a,show b,hide b,hide a")
                                 << QStringLiteral("field");
    // Closing the outer panel while the inner one is still open leaves the inner one holding the
    // keyboard.
    QTest::newRow("outer closed under the inner")
        << steps("note field,show a,note a,show b,hide a") << QStringLiteral("b");
    // A panel destroyed without a hidden call gives the keyboard back just as hiding it would.
    QTest::newRow("inner destroyed without hiding")
        << steps("note field,show a,note a,show b,delete b") << QStringLiteral("a");
    // If the noted widget is gone when the panel closes, no widget is handed the keyboard.
    QTest::newRow("field gone meanwhile")
        << steps("note field,show a,delete field,hide a") << QString();
    // Showing the same panel twice needs only one hide.
    QTest::newRow("shown twice, closed once")
        << steps("note field,show a,show a,hide a") << QStringLiteral("field");
    QTest::newRow("next round notes anew")
        << steps("note field,show a,hide a,note other,show b,hide b") << QStringLiteral("other");
    // The name - stands for no focused widget and is passed as null.
    QTest::newRow("no focus before") << steps("note -,show a,hide a") << QString();
}

void tst_FocusHandBack::holder()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);

    // Each widget is created on first mention and owned by the map, so a delete step destroys it
    // in the middle of the sequence.
    std::map<QString, std::unique_ptr<QWidget>> widgets;
    const auto named = [&widgets](const QString &name) -> QWidget * {
        if (name == QLatin1String("-"))
            return nullptr;
        // operator[] inserts an empty slot for a new name, which is filled just below.
        std::unique_ptr<QWidget> &slot = widgets[name];
        if (!slot) {
            slot = std::make_unique<QWidget>();
            slot->setObjectName(name);
        }
        return slot.get();
    };
    FocusHandBack focus;
    for (const QString &step : steps) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString name = step.section(QLatin1Char(' '), 1, 1);
        if (verb == QLatin1String("note"))
            focus.noteBefore(named(name));
        else if (verb == QLatin1String("show"))
            focus.shown(named(name));
        else if (verb == QLatin1String("hide"))
            focus.hidden(named(name));
        else if (verb == QLatin1String("delete"))
            widgets.erase(name);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    QWidget *holder = focus.holder();
    // When there is no holder, the result compares as an empty string.
    QCOMPARE(holder ? holder->objectName() : QString(), expected);
}

QTEST_MAIN(tst_FocusHandBack)
#include "tst_focushandback.moc"
