// The hub's query scheduler in-process: a unit played on an in-memory link, clients as real sessions over
// socket pairs, and a clock the test moves. Each row is a script of what the clients ask, what the unit
// answers and how much time passes; it checks the lines the unit got, in order, and the replies each client
// got, in order.
#include "hub/clientsession.h"
#include "hub/clientstream.h"
#include "hub/queryscheduler.h"
#include "hub/unitconnection.h"
#include "tests/support/frames.h"
#include "unitlink/memorylink.h"

#include <QSignalSpy>
#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

using Hub::QueryScheduler;
using Lumatrol::ReplyKind;

namespace
{
// The replies a script names, and back: a client's frames read as these names.
const std::map<QByteArray, QByteArray> &namedReplies()
{
    static const std::map<QByteArray, QByteArray> replies{
        {"?", Example::identity},
        {"Status", Example::status},
        {"StatusOpen", Example::statusOpenLoop},
        {"Meas", Example::meas},
        {"Meas2", "Meas, 0, 246, 067, 090"},
        {"Meas3", "Meas, 0, 247, 067, 090"},
    };
    return replies;
}

QByteArray replyText(const QByteArray &name)
{
    const auto found = namedReplies().find(name);
    return found == namedReplies().end() ? name : found->second;
}

QByteArray replyName(const QByteArray &text)
{
    for (const auto &[name, reply] : namedReplies()) {
        if (reply == text)
            return name;
    }
    return text;
}

ReplyKind queryKind(const QByteArray &query)
{
    return query == "?" ? ReplyKind::Identity : query == "Status" ? ReplyKind::Status : ReplyKind::Meas;
}

// One client of the hub: a real session on one end of a socket pair, the test reading the other.
class Client
{
public:
    Client()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            qFatal("socketpair failed");
        ours = ends[1];
        session = new Hub::ClientSession(new Hub::ClientStream(ends[0]), true);
        session->start();
    }
    ~Client()
    {
        delete session;
        ::close(ours);
    }

    // The names of the replies it got so far, in order.
    QByteArrayList replies()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(ours, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            received.append(buffer, int(n));
        QByteArrayList names;
        for (QByteArray text : received.split('\xff')) {
            if (text.startsWith('\0'))
                names << replyName(text.mid(1));
        }
        return names;
    }

    Hub::ClientSession *session;

private:
    int ours;
    QByteArray received;
};

QByteArrayList linesOf(const QByteArray &written)
{
    QByteArrayList lines = written.split('\n');
    lines.removeLast();
    for (QByteArray &line : lines)
        line.chop(1);
    return lines;
}
} // namespace

class TestQueryScheduler : public QObject
{
    Q_OBJECT

    struct Hub {
        UnitLink::MemoryLink *unit = new UnitLink::MemoryLink;
        ::Hub::UnitConnection link{unit};
        QueryScheduler scheduler{&link};
        qint64 nowUs = 1000000;
        std::map<QByteArray, std::unique_ptr<Client>> clients;
        QByteArrayList unitGot; // the lines the unit took so far, in order

        Hub()
        {
            scheduler.setClock([this] { return nowUs; });
            link.start();
        }

        Client &client(const QByteArray &name)
        {
            std::unique_ptr<Client> &client = clients[name];
            if (!client)
                client = std::make_unique<Client>();
            return *client;
        }

        QByteArrayList takeLines()
        {
            unitGot += linesOf(unit->takeWritten());
            return unitGot;
        }
    };

private slots:
    void routing_data()
    {
        QTest::addColumn<QByteArrayList>("script");
        // Each step: "A Meas" (client A asks), "A set LINE" (a setting command), "unit REPLY" (a reply frame;
        // "unit begun REPLY" sends it without its end byte, "unit end" the end byte), "unit gone REASON",
        // "+MS" (time passes), "sent LINE" (the unit gets this line next), "unanswered" (a query is given
        // up).
        QTest::addColumn<QByteArrayList>("unitLines"); // every line the unit got, in order
        QTest::addColumn<QByteArrayList>("replies");   // "A: Status ? Meas" per client

        // The link comes up: the hub asks for the identity and the settings for itself.
        const QByteArrayList up{"sent ?", "unit ?", "sent Status", "unit Status"};

        QTest::newRow("each client gets its own replies in the order it asked")
            << up + QByteArrayList{"+200",     "A Status", "A ?",         "A Meas",          "B Meas",
                                   "B ?",      "B Status", "sent Status", "unit StatusOpen", "sent Meas",
                                   "unit Meas"}
            << QByteArrayList{"?", "Status", "Status", "Meas"}
            << QByteArrayList{"A: StatusOpen ? Meas", "B: Meas ? StatusOpen"};
        QTest::newRow("settings reach the unit as sent, behind the queries asked before them")
            << up +
                   QByteArrayList{
                       "+200",        "A Status",    "A set OpticalSP 300", "A set SetFreq 81.500000",
                       "sent Status", "unit Status", "sent OpticalSP 300",  "sent SetFreq 81.500000"}
            << QByteArrayList{"?", "Status", "Status", "OpticalSP 300", "SetFreq 81.500000"}
            << QByteArrayList{"A: Status"};
        QTest::newRow("a Status after a setting is asked of the unit again, however fresh the last")
            << up + QByteArrayList{"A Status", "B set SetLoop o", "sent SetLoop o", "+30",
                                   "A Status", "sent Status",     "unit StatusOpen"}
            << QByteArrayList{"?", "Status", "SetLoop o", "Status"} << QByteArrayList{"A: Status StatusOpen"};
        QTest::newRow("an unanswered query holds up nothing behind it")
            << up + QByteArrayList{"+200",       "A Meas",      "A Status",       "sent Meas",
                                   "unanswered", "sent Status", "unit StatusOpen"}
            << QByteArrayList{"?", "Status", "Meas", "Status"} << QByteArrayList{"A: StatusOpen"};
        QTest::newRow("a reply begun before the query left answers nothing")
            << up + QByteArrayList{"+200",        "unit begun Status", "A Status",
                                   "sent Status", "unit end",          "unit StatusOpen"}
            << QByteArrayList{"?", "Status", "Status"} << QByteArrayList{"A: StatusOpen"};
        QTest::newRow("a reply that came after its query was given up answers nothing later")
            << up + QByteArrayList{"+200",     "A Status",    "sent Status", "unanswered",
                                   "A Status", "unit Status", "sent Status", "unit StatusOpen"}
            << QByteArrayList{"?", "Status", "Status", "Status"} << QByteArrayList{"A: StatusOpen"};
        QTest::newRow("a frame nobody asked for is dropped")
            << up + QByteArrayList{"unit Meas", "+200", "A Meas", "sent Meas", "unit Meas2"}
            << QByteArrayList{"?", "Status", "Meas"} << QByteArrayList{"A: Meas2"};
        QTest::newRow("each reading reaches each client once, and a fresh one is shared")
            << up + QByteArrayList{"A Meas", "sent Meas", "unit Meas", "A Meas",
                                   "B Meas", "+100",      "sent Meas", "unit Meas2"}
            << QByteArrayList{"?", "Status", "Meas", "Meas"} << QByteArrayList{"A: Meas Meas2", "B: Meas"};
        QTest::newRow("Meas goes to the unit no sooner than 90 ms after the last")
            << up + QByteArrayList{"A Meas", "sent Meas", "unit Meas", "+50",       "A Meas",
                                   "+30",    "A Meas",    "+20",       "sent Meas", "unit Meas2"}
            << QByteArrayList{"?", "Status", "Meas", "Meas"} << QByteArrayList{"A: Meas Meas2 Meas2"};
        QTest::newRow("a link that goes down answers nothing more")
            << up + QByteArrayList{"+200", "A Meas", "sent Meas", "unit gone cable pulled", "A Status"}
            << QByteArrayList{"?", "Status", "Meas"} << QByteArrayList{"A: "};
    }

    void routing()
    {
        QFETCH(QByteArrayList, script);
        Hub hub;
        QSignalSpy unanswered(&hub.scheduler, &QueryScheduler::queryUnanswered);
        int sentSeen = 0;
        for (const QByteArray &step : qAsConst(script)) {
            const QByteArray who = step.left(step.indexOf(' '));
            const QByteArray what = step.mid(who.size() + 1);
            if (step.startsWith('+')) {
                hub.nowUs += step.mid(1).toLongLong() * 1000;
                hub.scheduler.clockMoved();
            } else if (who == "sent") {
                // The line may wait for a timer of the scheduler's own: wait for the event, not a time.
                QTRY_VERIFY2_WITH_TIMEOUT(hub.takeLines().size() > sentSeen, step.constData(), 2000);
                QCOMPARE(hub.unitGot.at(sentSeen), what);
                ++sentSeen;
            } else if (step == "unanswered") {
                hub.nowUs += qint64(QueryScheduler::replyTimeoutMs) * 1000;
                hub.scheduler.clockMoved();
                QCOMPARE(unanswered.size(), 1);
            } else if (who == "unit" && what.startsWith("begun ")) {
                hub.unit->deliver(QByteArray(1, '\0') + replyText(what.mid(6)));
            } else if (who == "unit" && what == "end") {
                hub.unit->deliver(QByteArray(1, '\xff'));
            } else if (who == "unit" && what.startsWith("gone ")) {
                hub.unit->lose(QString::fromLatin1(what.mid(5)));
            } else if (who == "unit") {
                hub.unit->deliver(frame(replyText(what)));
            } else if (what.startsWith("set ")) {
                hub.client(who); // a setting is the hub's, whoever sent it
                QVERIFY(hub.scheduler.send(what.mid(4)) != QueryScheduler::SendResult::QueueFull);
            } else {
                hub.scheduler.ask(hub.client(who).session, queryKind(what));
            }
        }
        QFETCH(QByteArrayList, unitLines);
        const QByteArrayList got = hub.takeLines();
        QCOMPARE(got.mid(0, unitLines.size()), unitLines);
        // Beyond them, only the hub's own Status that announces a setting, on a timer of its own.
        const bool setting = std::any_of(script.cbegin(), script.cend(),
                                         [](const QByteArray &step) { return step.contains(" set "); });
        for (const QByteArray &more : got.mid(unitLines.size()))
            QVERIFY2(setting && more == "Status", more.constData());
        QFETCH(QByteArrayList, replies);
        for (const QByteArray &expected : qAsConst(replies)) {
            const QByteArray name = expected.left(expected.indexOf(':'));
            QTRY_COMPARE(name + ": " + hub.client(name).replies().join(' '), expected);
        }
    }

    // Ten polls a second at most: never eleven Meas to the unit within 990 ms however many are asked, on the
    // scheduler's clock.
    void measLeavesAtMostTenTimesASecond()
    {
        Hub hub;
        hub.unit->deliver(frame(Example::identity));
        QTRY_VERIFY(hub.takeLines().size() >= 2);
        hub.unit->deliver(frame(Example::status));
        QList<qint64> sentAtUs;
        int reading = 0;
        // Polls every 10 ms for two seconds; each reading is a new one, so each poll needs the unit.
        for (int step = 0; step < 200; ++step) {
            hub.scheduler.ask(hub.client("A").session, ReplyKind::Meas);
            const int before = hub.unitGot.size();
            if (hub.takeLines().size() > before) {
                sentAtUs << hub.nowUs;
                hub.unit->deliver(
                    frame("Meas, 0, " + QByteArray::number(100 + reading++ % 800) + ", 067, 090"));
            }
            hub.nowUs += 10000;
            hub.scheduler.clockMoved();
        }
        QVERIFY2(sentAtUs.size() >= 15, qPrintable(QString::number(sentAtUs.size())));
        for (int i = 1; i < sentAtUs.size(); ++i)
            QVERIFY2(sentAtUs[i] - sentAtUs[i - 1] >= 90000, qPrintable(QString::number(i)));
        for (int i = 10; i < sentAtUs.size(); ++i)
            QVERIFY2(sentAtUs[i] - sentAtUs[i - 10] >= 990000, qPrintable(QString::number(i)));
    }
};

QTEST_GUILESS_MAIN(TestQueryScheduler)
#include "tst_queryscheduler.moc"
