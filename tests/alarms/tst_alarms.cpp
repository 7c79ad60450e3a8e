// The alarm evaluator that the panel, lumatrolctl, the hub and the Tango server share, run through the table
// of cases in tests/data/alarm_cases.txt.

#include "alarms/alarms.h"

#include <QFile>
#include <QtTest>

namespace
{
struct Case {
    QString name;
    QStringList events;   // "T what ..." as written
    QStringList expected; // "T raised|cleared KIND"
};

QList<Case> readCases()
{
    QList<Case> cases;
    QFile table(QStringLiteral(ALARM_CASES));
    if (!table.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", ALARM_CASES);
    while (!table.atEnd()) {
        const QString line = QString::fromUtf8(table.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("case ")))
            cases.append({line.mid(5), {}, {}});
        else if (line.startsWith(QLatin1String("=> ")))
            cases.last().expected.append(line.mid(3));
        else
            cases.last().events.append(line);
    }
    return cases;
}

// Feeds one event line to the evaluator.
QVector<Alarms::Transition> feed(Alarms::Evaluator &evaluator, const QString &event)
{
    const QStringList words = event.split(QLatin1Char(' '));
    const qint64 time = words.value(0).toLongLong();
    const QString what = words.value(1);
    if (what == QLatin1String("link") && words.value(2) == QLatin1String("up"))
        return evaluator.linkUp(time);
    if (what == QLatin1String("link") && words.value(2) == QLatin1String("closed"))
        return evaluator.linkClosed(time);
    if (what == QLatin1String("link") && words.value(2) == QLatin1String("down"))
        return evaluator.linkDown(time, words.mid(3).join(QLatin1Char(' ')));
    if (what == QLatin1String("settings"))
        return evaluator.settingsReported(time, words.value(2) == QLatin1String("closed"),
                                          words.value(3).toDouble());
    if (what == QLatin1String("reading"))
        return evaluator.reading(time, words.value(2).toDouble(), words.value(3).at(0).toLatin1());
    if (what == QLatin1String("tick"))
        return evaluator.tick(time);
    if (what == QLatin1String("unanswered"))
        return evaluator.unanswered(time);
    if (what == QLatin1String("polling") && words.value(2) == QLatin1String("resumed")) {
        evaluator.pollingResumed(time);
        return {};
    }
    qFatal("unknown event: %s", qPrintable(event));
}
} // namespace

class TestAlarms : public QObject
{
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        const QList<Case> cases = readCases();
        QVERIFY(cases.size() >= 10);
        for (const Case &c : cases)
            QTest::newRow(qPrintable(c.name)) << c.events << c.expected;
    }

    void table()
    {
        QFETCH(QStringList, events);
        Alarms::Evaluator evaluator;
        QStringList transitions;
        for (const QString &event : qAsConst(events)) {
            for (const Alarms::Transition &t : feed(evaluator, event)) {
                transitions.append(QStringLiteral("%1 %2 %3")
                                       .arg(t.timeMs)
                                       .arg(t.active ? QStringLiteral("raised") : QStringLiteral("cleared"),
                                            Alarms::kindName(t.kind)));
                QVERIFY2(!t.text.isEmpty(), qPrintable(transitions.last()));
            }
        }
        QTEST(transitions, "expected");
    }

    // What an operator or a monitoring system reads of the active alarms.
    void activeAlarmsSayWhatAndHowBad()
    {
        Alarms::Evaluator evaluator;
        QCOMPARE(evaluator.worst(), Alarms::Severity::Ok);
        evaluator.linkUp(0);
        evaluator.settingsReported(0, true, 2.5);
        evaluator.reading(100, 1.23, '1');
        QCOMPARE(evaluator.worst(), Alarms::Severity::Warning);
        QCOMPARE(evaluator.activeTexts(), QStringList{"unit status 1"});
        evaluator.reading(2100, 1.23, '1');
        QCOMPARE(evaluator.worst(), Alarms::Severity::Critical);
        QCOMPARE(
            evaluator.activeTexts(),
            (QStringList{"out of lock: optical 1.23 V, set point 2.50 V (more than 0.10 V off for 2.0 s)",
                         "unit status 1"}));
        evaluator.reading(2200, 1.23, '\x07');
        QCOMPARE(evaluator.activeTexts().last(), QStringLiteral("unit status \\x07"));
    }
};

QTEST_GUILESS_MAIN(TestAlarms)
#include "tst_alarms.moc"
