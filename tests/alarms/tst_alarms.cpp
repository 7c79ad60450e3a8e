// The alarm rules of tests/data/alarm_cases.txt, run once through the one feed that the panel, lumatrolctl,
// the hub and the Tango server all give their decoded replies to (UnitAlarms, around the evaluator); and
// through each program's pace around that feed: the panel's UnitWatch, and the signalling feed as the hub
// (ticking while up) and lumatrolctl monitor (waiting for each answer) set it up. The Tango server and check
// are seen fed in their own suites.

#include "alarms/alarms.h"
#include "alarms/alarmsignals.h"
#include "alarms/unitalarms.h"
#include "panel/telemetry/unitwatch.h"
#include "protocol/replies.h"

#include <QFile>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// One block of the table, from its case line to the next. Events and expected transitions stay
// text, since each test row carries them on as string lists.
struct Case {
    QString name;
    bool paced = false;
    QStringList events;   // "T what ..." as written
    QStringList expected; // "T raised|cleared KIND"
};

// Sorts each line by its start: a case line opens a new case, a lone "paced" marks it, "=> " adds
// an expected transition, and the rest are events. A case line has to come first, because the
// other kinds go to cases.last(). Blank lines and lines starting with # are skipped.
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
            cases.append({line.mid(5), false, {}, {}});
        else if (line == QLatin1String("paced"))
            cases.last().paced = true;
        else if (line.startsWith(QLatin1String("=> ")))
            cases.last().expected.append(line.mid(3));
        else
            cases.last().events.append(line);
    }
    return cases;
}

struct Event {
    qint64 timeMs = 0;
    QString what;   // "link up", "link down", "link closed", "settings", "reading", "tick", "unanswered",
                    // "polling resumed"
    QString reason; // link down
    bool closedLoop = false; // settings
    double opticalV = 0;     // settings: the set point; reading: the level
    char status = '0';       // reading
};

// Splits at single spaces. In "0 settings closed 2.5" the second word is the event and the set
// point is 2.5 V; in "300 link down timed out" the event is "link down" and the reason, which may
// be empty, is "timed out".
Event parse(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '));
    Event event;
    event.timeMs = words.value(0).toLongLong();
    const bool twoWords =
        words.value(1) == QLatin1String("link") || words.value(1) == QLatin1String("polling");
    event.what = twoWords ? words.mid(1, 2).join(QLatin1Char(' ')) : words.value(1);
    if (event.what == QLatin1String("link down"))
        event.reason = words.mid(3).join(QLatin1Char(' '));
    if (event.what == QLatin1String("settings")) {
        event.closedLoop = words.value(2) == QLatin1String("closed");
        event.opticalV = words.value(3).toDouble();
    }
    if (event.what == QLatin1String("reading")) {
        event.opticalV = words.value(2).toDouble();
        // A reading line must have a fourth word, as at(0) needs a character to take.
        event.status = words.value(3).at(0).toLatin1();
    }
    return event;
}

// Hundredths of a volt in at least three digits: 2.5 gives 250 and 0.05 gives 005. It rounds
// because 1.15 * 100 comes out just below 115 in binary, which cutting off would turn into 114.
QString centivolts(double v)
{
    return QStringLiteral("%1").arg(std::lround(v * 100), 3, 10, QLatin1Char('0'));
}

// The replies the unit would have sent, as a frame collector hands them on (text and end byte).
QByteArray statusFrame(const Event &event)
{
    // The fields other than the loop mode and the set point are fixed. In this UTF-16 literal \xff
    // is one character, which toLatin1() makes the single end byte 0xFF.
    return QStringLiteral("Status, 0, %1, 1, 050, 020, %2, 075, 040, 015, 080000000, 0, 0512\xff")
        .arg(QLatin1String(event.closedLoop ? "c" : "o"), centivolts(event.opticalV))
        .toLatin1();
}

QByteArray measFrame(const Event &event)
{
    return QStringLiteral("Meas, %1, %2, 067, 090\xff")
        .arg(QString(QLatin1Char(event.status)), centivolts(event.opticalV))
        .toLatin1();
}

// One program's way into the rules: it is given the table's events as that program learns them, and writes
// down every alarm it reports.
class Program
{
public:
    virtual ~Program() = default;
    virtual void feed(const Event &event) = 0;

    QStringList transitions;

protected:
    // Writes a transition the way the table does, so the lists compare as text. One without a text
    // gets a suffix, which keeps it from equalling a plain "T raised KIND" line.
    void noted(const Alarms::Transition &t)
    {
        transitions.append(QStringLiteral("%1 %2 %3%4")
                               .arg(t.timeMs)
                               .arg(t.active ? QStringLiteral("raised") : QStringLiteral("cleared"),
                                    Alarms::kindName(t.kind),
                                    t.text.isEmpty() ? QStringLiteral(" (with no text)") : QString()));
    }
    // The parameter hides the member of the same name; the overload called for each transition
    // appends to the member.
    void noted(const QVector<Alarms::Transition> &transitions)
    {
        for (const Alarms::Transition &t : transitions)
            noted(t);
    }
};

// The feed every program holds: decoded replies, the link, questions unanswered and time, on the caller's
// clock.
class ThroughUnitAlarms : public Program
{
public:
    void feed(const Event &e) override
    {
        if (e.what == QLatin1String("link up"))
            noted(alarms.linkUp(e.timeMs));
        else if (e.what == QLatin1String("link down"))
            noted(alarms.linkDown(e.timeMs, e.reason));
        else if (e.what == QLatin1String("link closed"))
            noted(alarms.linkClosed(e.timeMs));
        else if (e.what == QLatin1String("settings"))
            noted(alarms.statusReply(e.timeMs, Lumatrol::decodeStatusReply(statusFrame(e))));
        else if (e.what == QLatin1String("reading"))
            noted(alarms.measReply(e.timeMs, Lumatrol::decodeMeasReply(measFrame(e))));
        else if (e.what == QLatin1String("tick"))
            noted(alarms.tick(e.timeMs));
        else if (e.what == QLatin1String("unanswered"))
            noted(alarms.unanswered(e.timeMs));
        else if (e.what == QLatin1String("polling resumed"))
            alarms.pollingResumed(e.timeMs);
        else
            qFatal("unknown event: %s", qPrintable(e.what));
    }

private:
    Alarms::UnitAlarms alarms;
};

// The panel: one link, its settings and readings as the session decodes them, its poll's pace and pauses.
class ThroughUnitWatch : public Program
{
public:
    ThroughUnitWatch()
    {
        // The watch asks for the time through this callback, so the table's times count instead of
        // real ones.
        watch.setClock([this] { return clock; });
        QObject::connect(&watch, &Panel::UnitWatch::alarmChanged,
                         [this](const Alarms::Transition &t) { noted(t); });
    }

    void feed(const Event &e) override
    {
        // Set before the event is passed on, so that the time the watch reads during the call is
        // the event's.
        clock = e.timeMs;
        const QString link = QStringLiteral("Ethernet");
        if (e.what == QLatin1String("link up"))
            watch.linkUp(link, true);
        else if (e.what == QLatin1String("link down"))
            watch.linkDown(link, e.reason, true);
        else if (e.what == QLatin1String("link closed"))
            watch.linkDown(link, QString(), true);
        else if (e.what == QLatin1String("settings"))
            watch.settingsReported(Lumatrol::decodeStatusReply(statusFrame(e)));
        else if (e.what == QLatin1String("reading"))
            watch.reading(Lumatrol::decodeMeasReply(measFrame(e)));
        else if (e.what == QLatin1String("tick"))
            watch.tick();
        else if (e.what == QLatin1String("polling resumed"))
            watch.pollingResumed();
        else
            qFatal("the panel cannot see: %s", qPrintable(e.what));
    }

private:
    qint64 clock = 0;
    Panel::UnitWatch watch;
};

// The hub and lumatrolctl monitor, through the signalling feed each configures with its pace: the hub ticks
// while the link is up and sees the replies its clients asked for and the queries it gave up; monitor waits
// for the answer to each question it asks, and sees no time passing between them.
class ThroughAlarmSignals : public Program
{
public:
    explicit ThroughAlarmSignals(bool waitsForAnswers)
        : waitsForAnswers(waitsForAnswers), alarms(Alarms::unpaced(Alarms::Settings()))
    {
        alarms.setClock([this] { return clock; });
        if (waitsForAnswers)
            alarms.waitForAnswers(int(Alarms::Settings().silentMs));
        else
            alarms.tickWhileUp(250);
        QObject::connect(&alarms, &Alarms::AlarmSignals::alarmChanged,
                         [this](const Alarms::Transition &t) { noted(t); });
    }

    void feed(const Event &e) override
    {
        clock = e.timeMs;
        if (e.what == QLatin1String("link up")) {
            alarms.linkUp();
        } else if (e.what == QLatin1String("link down")) {
            alarms.linkDown(e.reason);
        } else if (e.what == QLatin1String("settings") || e.what == QLatin1String("reading")) {
            if (waitsForAnswers)
                alarms.asked();
            alarms.replyReceived(
                Lumatrol::decodeReply(e.what == QLatin1String("settings") ? statusFrame(e) : measFrame(e)));
        } else if (e.what == QLatin1String("tick") && !waitsForAnswers) {
            alarms.tick();
        } else if (e.what == QLatin1String("unanswered")) {
            alarms.unanswered();
        } else {
            qFatal("the program cannot see: %s", qPrintable(e.what));
        }
    }

private:
    bool waitsForAnswers;
    qint64 clock = 0;
    Alarms::AlarmSignals alarms;
};

struct ProgramKind {
    const char *name;
    // The events it never sees; "paced" for the cases that need a program asking at a pace of its own.
    QStringList unseen;
    // Makes a fresh program for each row, so no alarm carries over from one case to the next.
    std::function<std::unique_ptr<Program>()> make;
};

const QList<ProgramKind> &programs()
{
    static const QList<ProgramKind> kinds{
        {"feed", {}, [] { return std::make_unique<ThroughUnitAlarms>(); }},
        {"panel", {"unanswered"}, [] { return std::make_unique<ThroughUnitWatch>(); }},
        {"hub",
         {"paced", "link closed", "polling resumed"},
         [] { return std::make_unique<ThroughAlarmSignals>(false); }},
        {"lumatrolctl monitor",
         {"paced", "link closed", "polling resumed", "tick"},
         [] { return std::make_unique<ThroughAlarmSignals>(true); }},
    };
    return kinds;
}

// One unseen event drops the whole case, since the transitions expected after it would not fit. A
// case with a tick event is left out for lumatrolctl monitor, and a paced one for it and the hub.
bool sees(const ProgramKind &program, const Case &c)
{
    if (c.paced && program.unseen.contains(QLatin1String("paced")))
        return false;
    for (const QString &event : c.events) {
        if (program.unseen.contains(parse(event).what))
            return false;
    }
    return true;
}
} // namespace

class TestAlarms : public QObject
{
    Q_OBJECT

private slots:
    void table_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        const QList<Case> cases = readCases();
        // Keeps a table with too few cases from passing. The evaluator has no unseen events and
        // runs every case, so with nine or more for each of the other three there are at least 37
        // rows.
        QVERIFY(cases.size() >= 10);
        for (int p = 0; p < programs().size(); ++p) {
            int run = 0;
            for (const Case &c : cases) {
                if (!sees(programs()[p], c))
                    continue;
                QTest::addRow("%s: %s", programs()[p].name, qPrintable(c.name))
                    << p << c.events << c.expected;
                ++run;
            }
            // Each program's own part of the rules, not a handful of them.
            QVERIFY2(run >= 9, programs()[p].name);
        }
    }

    void table()
    {
        QFETCH(int, program);
        QFETCH(QStringList, events);
        const std::unique_ptr<Program> run = programs()[program].make();
        for (const QString &event : qAsConst(events))
            run->feed(parse(event));
        // Compares the whole lists, so a transition that is extra, missing, late or out of order
        // fails the row.
        QTEST(run->transitions, "expected");
    }

    // What the feed takes from the decoded replies and the settings sent, beyond what the table's events say:
    // each step is "T status|meas TEXT" (a reply frame's text) or "T setting COMMAND".
    void feedTakesWholeRepliesAndSettingsSent_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString closedAt250 =
            "0 status Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 080000000, 0, 0512";
        QTest::newRow("whole readings far from the set point: out of lock")
            << QStringList{closedAt250, "100 meas Meas, 0, 270, 067, 090", "2100 meas Meas, 0, 270, 067, 090"}
            << QStringList{"2100 raised out of lock"};
        // Cut inside or just after its optical field, a reading may hold a level the unit never measured.
        QTest::newRow("a reading cut short before its phase is none")
            << QStringList{closedAt250, "100 meas Meas, 0, 270, 067", "2100 meas Meas, 0, 2"}
            << QStringList{};
        QTest::newRow("a Status cut short before its RF fields tells no set point")
            << QStringList{"0 status Status, 0, c, 1, 050, 020, 250", "100 meas Meas, 0, 270, 067, 090",
                           "2100 meas Meas, 0, 270, 067, 090"}
            << QStringList{};
        QTest::newRow("a setting sent moves the set point at once")
            << QStringList{closedAt250, "100 meas Meas, 0, 270, 067, 090", "200 setting OpticalSP 270",
                           "2100 meas Meas, 0, 270, 067, 090"}
            << QStringList{};
        QTest::newRow("a setting of the loop opens it at once")
            << QStringList{closedAt250, "100 meas Meas, 0, 270, 067, 090", "200 setting SetLoop o",
                           "2100 meas Meas, 0, 270, 067, 090"}
            << QStringList{};
    }

    void feedTakesWholeRepliesAndSettingsSent()
    {
        QFETCH(QStringList, steps);
        Alarms::UnitAlarms alarms;
        QStringList seen;
        auto note = [&seen](const QVector<Alarms::Transition> &transitions) {
            for (const Alarms::Transition &t : transitions)
                seen << QStringLiteral("%1 %2 %3")
                            .arg(t.timeMs)
                            .arg(t.active ? "raised" : "cleared", Alarms::kindName(t.kind));
        };
        note(alarms.linkUp(0));
        for (const QString &step : qAsConst(steps)) {
            const qint64 time = step.section(' ', 0, 0).toLongLong();
            const QString what = step.section(' ', 1, 1);
            const QString text = step.section(' ', 2);
            if (what == "status")
                note(alarms.statusReply(time, Lumatrol::decodeStatusReply((text + '\xff').toLatin1())));
            else if (what == "meas")
                note(alarms.measReply(time, Lumatrol::decodeMeasReply((text + '\xff').toLatin1())));
            else
                note(alarms.settingSent(time, text));
        }
        QTEST(seen, "expected");
    }

    // What an operator or a monitoring system reads of the active alarms.
    void activeAlarmsSayWhatAndHowBad()
    {
        Alarms::Evaluator evaluator;
        QCOMPARE(evaluator.worst(), Alarms::Severity::Ok);
        evaluator.linkUp(0);
        evaluator.settingsReported(0, true, 2.5);
        // 1.27 V off the set point, but only since this moment, so just the status alarm is up.
        evaluator.reading(100, 1.23, '1');
        QCOMPARE(evaluator.worst(), Alarms::Severity::Warning);
        QCOMPARE(evaluator.activeTexts(), QStringList{"unit status 1"});
        // 2000 ms after the first reading that was off: the 2.0 s have passed and the lock alarm
        // joins, ahead of the status text.
        evaluator.reading(2100, 1.23, '1');
        QCOMPARE(evaluator.worst(), Alarms::Severity::Critical);
        QCOMPARE(
            evaluator.activeTexts(),
            (QStringList{"out of lock: optical 1.23 V, set point 2.50 V (more than 0.10 V off for 2.0 s)",
                         "unit status 1"}));
        // A control character has to show as an escape rather than go into the text raw.
        evaluator.reading(2200, 1.23, '\x07');
        QCOMPARE(evaluator.activeTexts().last(), QStringLiteral("unit status \\x07"));
    }
};

// Makes a QCoreApplication only, so the tests run without a display. The moc file is included
// below because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestAlarms)
#include "tst_alarms.moc"
