// The hub's parts that need no network (the address rule is the one of every program, tested with the link):
// its command line, the access policy, the reconnect waits, the log
// throttle and the reply cache's freshness rules.
#include "hub/accesspolicy.h"
#include "hub/hublog.h"
#include "hub/huboptions.h"
#include "hub/replycache.h"
#include "unitlink/backoff.h"

#include <QtTest>

using Lumatrol::ReplyKind;
using namespace Hub;

// Checks the parts by direct calls, with times passed in as plain numbers, so no case waits on a
// clock. Where a slot has a twin ending in _data, Qt Test runs the twin first to fill a table and
// then the slot once per row. The other slots carry their values inline. ReplyKind is declared as
// a metatype here because a table column can hold it only then.
Q_DECLARE_METATYPE(ReplyKind)

class TestHubParts : public QObject
{
    Q_OBJECT

private slots:
    // Arguments are listed without the program name, which options() puts in front.
    void options_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // For a valid command line: "unit|serial|listen...|max-clients"; for a bad one, part of the error.
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("expected");

        // The empty field between the two bars is the serial path. A unit address without a port
        // gets 2101.
        QTest::newRow("TCP unit, defaults")
            << QStringList{"--unit", "10.0.5.20"} << true << "10.0.5.20:2101||127.0.0.1:2101|16";
        // The unit field is empty here because options() leaves it out once a serial path is set.
        QTest::newRow("serial unit") << QStringList{"--serial", "/dev/ttyACM0"} << true
                                     << "|/dev/ttyACM0|127.0.0.1:2101|16";
        QTest::newRow("several listening addresses")
            << QStringList{"--unit", "10.0.5.20:2300", "--listen", "0.0.0.0", "--listen", "[::1]:2102"}
            << true << "10.0.5.20:2300||0.0.0.0:2101 [::1]:2102|16";
        QTest::newRow("client limit") << QStringList{"--unit", "10.0.5.20", "--max-clients", "3"} << true
                                      << "10.0.5.20:2101||127.0.0.1:2101|3";

        QTest::newRow("no unit") << QStringList{} << false << "either --unit";
        QTest::newRow("both units") << QStringList{"--unit", "10.0.5.20", "--serial", "/dev/ttyACM0"} << false
                                    << "either --unit";
        // A repeated --unit is an error; the last one does not silently win.
        QTest::newRow("two units") << QStringList{"--unit", "10.0.5.20", "--unit", "10.0.5.21"} << false
                                   << "one unit per hub";
        QTest::newRow("listen on a host name")
            << QStringList{"--unit", "10.0.5.20", "--listen", "example.org"} << false << "not an IP address";
        // An IPv4 prefix ends at 32, so /33 must fail while the command line is parsed, not when a
        // client connects.
        QTest::newRow("bad subnet") << QStringList{"--unit", "10.0.5.20", "--control", "10.0.5.0/33"} << false
                                    << "--control";
        QTest::newRow("alarm band out of reason") << QStringList{"--unit", "10.0.5.20", "--alarm-band", "9"}
                                                  << false << "--alarm-band: needs a number";
        QTest::newRow("hysteresis wider than the band")
            << QStringList{"--unit", "10.0.5.20", "--alarm-band", "0.05", "--alarm-hysteresis", "0.1"}
            << false << "--alarm-hysteresis: must be narrower than the band (0.05 V)";
        // The comparison is strict: a hysteresis equal to the band is refused too, with the band's
        // value in the message.
        QTest::newRow("hysteresis as wide as the band")
            << QStringList{"--unit", "10.0.5.20", "--alarm-band", "0.1", "--alarm-hysteresis", "0.1"} << false
            << "--alarm-hysteresis: must be narrower than the band (0.1 V)";
        // Zero is refused and does not mean "no limit".
        QTest::newRow("no clients") << QStringList{"--unit", "10.0.5.20", "--max-clients", "0"} << false
                                    << "--max-clients";
        QTest::newRow("stray argument")
            << QStringList{"--unit", "10.0.5.20", "extra"} << false << "unexpected argument";
        QTest::newRow("unknown option")
            << QStringList{"--unit", "10.0.5.20", "--bind", "x"} << false << "bind";
    }

    void options()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(QString, expected);
        Hub::Options options;
        QString message;
        const ParseResult result = parseOptions(QStringList{"lumatrol-hub"} + arguments, &options, &message);
        if (!valid) {
            // Only part of the message is compared, so its wording can change around that part.
            // The row ends here, since the options of a failed parse are not checked.
            QCOMPARE(result, ParseResult::Error);
            QVERIFY2(message.contains(expected), qPrintable(message));
            return;
        }
        QCOMPARE(result, ParseResult::Run);
        QStringList listen;
        for (const UnitLink::Address &endpoint : options.listen)
            listen.append(endpoint.text());
        const QString unit = options.serialPath.isEmpty() ? options.unit.text() : QString();
        QCOMPARE(
            QStringList({unit, options.serialPath, listen.join(' '), QString::number(options.maxClients)})
                .join('|'),
            expected);
    }

    // Neither call names a unit, yet both return ShowText: these options win over the "either
    // --unit" error that an empty command line gives.
    void helpAndVersion()
    {
        Hub::Options options;
        QString message;
        QCOMPARE(parseOptions({"lumatrol-hub", "--help"}, &options, &message), ParseResult::ShowText);
        QVERIFY(message.contains("--control"));
        // It reads in an 80-column terminal, as the manual page made from it does.
        for (const QString &line : message.split('\n'))
            QVERIFY2(line.size() <= 80, qPrintable(line));
        QCOMPARE(parseOptions({"lumatrol-hub", "--version"}, &options, &message), ParseResult::ShowText);
    }

    void access_data()
    {
        QTest::addColumn<QStringList>("subnets"); // empty: the default
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("mayControl");

        QTest::newRow("default: loopback") << QStringList{} << "127.0.0.1" << true;
        QTest::newRow("default: all of 127/8") << QStringList{} << "127.3.4.5" << true;
        QTest::newRow("default: IPv6 loopback") << QStringList{} << "::1" << true;
        QTest::newRow("default: the lab network may not") << QStringList{} << "10.0.5.7" << false;
        // A dual-stack socket reports IPv4 peers in this mapped form, so the policy has to see
        // through it, or local clients would lose control.
        QTest::newRow("default: mapped loopback") << QStringList{} << "::ffff:127.0.0.1" << true;
        QTest::newRow("inside a /24") << QStringList{"10.0.5.0/24"} << "10.0.5.7" << true;
        QTest::newRow("outside a /24") << QStringList{"10.0.5.0/24"} << "10.0.6.7" << false;
        QTest::newRow("given subnets replace loopback") << QStringList{"10.0.5.0/24"} << "127.0.0.1" << false;
        QTest::newRow("single address") << QStringList{"127.0.0.184"} << "127.0.0.184" << true;
        QTest::newRow("single address, neighbour") << QStringList{"127.0.0.184"} << "127.0.0.185" << false;
        QTest::newRow("netmask form") << QStringList{"10.0.0.0/255.255.0.0"} << "10.0.77.1" << true;
        QTest::newRow("mapped IPv4 client in an IPv4 subnet")
            << QStringList{"10.0.5.0/24"} << "::ffff:10.0.5.7" << true;
        QTest::newRow("second of two subnets")
            << QStringList{"10.0.5.0/24", "192.0.2.0/24"} << "192.0.2.9" << true;
        QTest::newRow("IPv6 subnet") << QStringList{"2001:db8::/32"} << "2001:db8::5" << true;
    }

    void access()
    {
        QFETCH(QStringList, subnets);
        QFETCH(QString, client);
        AccessPolicy policy = AccessPolicy::loopbackOnly();
        if (!subnets.isEmpty()) {
            policy = AccessPolicy();
            QString error;
            for (const QString &subnet : subnets)
                QVERIFY2(policy.addSubnet(subnet, &error), qPrintable(error));
        }
        QTEST(policy.mayControl(QHostAddress(client)), "mayControl");
    }

    void backoffDoublesToTenSecondsAndResets()
    {
        UnitLink::ReconnectBackoff backoff;
        QList<int> delays;
        // Seven calls reach past the cap: the fifth gives 8000, the sixth would double to 16000
        // but is held at 10000, and the seventh shows that it stays there.
        for (int i = 0; i < 7; ++i)
            delays.append(backoff.nextDelayMs());
        QCOMPARE(delays, (QList<int>{500, 1000, 2000, 4000, 8000, 10000, 10000}));
        backoff.reset();
        QCOMPARE(backoff.nextDelayMs(), 500);
    }

    void throttleCountsWhatItHoldsBack()
    {
        LogThrottle throttle(2, 1000);
        // Starts at -1 so that the 0 checked below proves admit() wrote it.
        int leftOut = -1;
        QVERIFY(throttle.admit(0, &leftOut));
        QCOMPARE(leftOut, 0);
        QVERIFY(throttle.admit(10, &leftOut));
        QVERIFY(!throttle.admit(20, &leftOut));
        // The limit is two lines per 1000. At 999 the lines admitted at 0 and 10 both still count.
        QVERIFY(!throttle.admit(999, &leftOut));
        QCOMPARE(throttle.heldBack(), 2);
        // At exactly 1000 a line passes again. It reports the two held back at 20 and 999, and the
        // count starts over.
        QVERIFY(throttle.admit(1000, &leftOut));
        QCOMPARE(leftOut, 2);
        QCOMPARE(throttle.heldBack(), 0);
    }

    // Every address within its own throttle, too many of them in one period: the overall bound holds, and
    // the first line of the next period says how many were held back.
    void addressThrottlesHoldOverManyAddresses()
    {
        AddressThrottles throttles(2, 10, 1000);
        int admitted = 0, leftOut = -1, leftOutOverall = -1;
        for (int i = 0; i < 3000; ++i)
            admitted += throttles.admit(QHostAddress(QStringLiteral("fd00::%1").arg(i, 0, 16)), 0, &leftOut,
                                        &leftOutOverall);
        QCOMPARE(admitted, 10);
        QVERIFY(throttles.admit(QHostAddress(QStringLiteral("fd00::1:0")), 1000, &leftOut, &leftOutOverall));
        QCOMPARE(leftOut, 0);
        QCOMPARE(leftOutOverall, 2990);
    }

    void cachedRepliesStayFreshAsLongAsAllowed_data()
    {
        QTest::addColumn<ReplyKind>("kind");
        QTest::addColumn<qint64>("ageUs");
        QTest::addColumn<int>("settingsSince");
        QTest::addColumn<bool>("fresh");

        // Taken from the class so the rows sit right at its limit, which is exclusive: one
        // microsecond less is fresh, the limit itself is not.
        const qint64 limit = ReplyCache::freshForUs;
        QTest::newRow("Meas just under 100 ms") << ReplyKind::Meas << limit - 1 << 0 << true;
        QTest::newRow("Meas at 100 ms") << ReplyKind::Meas << limit << 0 << false;
        QTest::newRow("Meas after a setting command") << ReplyKind::Meas << qint64(1000) << 1 << true;
        QTest::newRow("Status just under 100 ms") << ReplyKind::Status << limit - 1 << 0 << true;
        QTest::newRow("Status at 100 ms") << ReplyKind::Status << limit << 0 << false;
        // Only 1000 µs old, but a setting command since then may have changed what Status shows.
        // Meas of the same age stays usable.
        QTest::newRow("Status after a setting command") << ReplyKind::Status << qint64(1000) << 1 << false;
        // An hour is 3,600,000,000 µs, more than a 32-bit int holds, so the product is computed as
        // qint64.
        QTest::newRow("identity an hour later") << ReplyKind::Identity << qint64(3600) * 1000000 << 5 << true;
    }

    void cachedRepliesStayFreshAsLongAsAllowed()
    {
        QFETCH(ReplyKind, kind);
        QFETCH(qint64, ageUs);
        QFETCH(int, settingsSince);
        QFETCH(bool, fresh);
        const qint64 sentAt = 50000000;
        // The length is given because the frame begins with a zero byte, where a plain C string
        // would end and leave it empty.
        const QByteArray frame("\0reply\xff", 7);
        ReplyCache cache;
        // The 3 is the count of setting commands when the query was sent. The lookup passes a
        // later count, and a difference makes Status stale.
        cache.store(kind, frame, sentAt, 3);
        QCOMPARE(cache.fresh(kind, sentAt + ageUs, 3 + quint64(settingsSince)), fresh ? frame : QByteArray());
        cache.clear();
        // Age zero and an unchanged count would pass for every kind, so an empty result can only
        // come from clear().
        QCOMPARE(cache.fresh(kind, sentAt, 3), QByteArray());
    }

    void measPace_data()
    {
        QTest::addColumn<QVector<qint64>>("sentMs");
        QTest::addColumn<qint64>("askedMs");
        QTest::addColumn<qint64>("waitMs");
        const auto every = [](qint64 firstMs, qint64 stepMs, int count) {
            QVector<qint64> times;
            for (int i = 0; i < count; ++i)
                times.append(firstMs + i * stepMs);
            return times;
        };
        QTest::newRow("the first Meas goes at once") << QVector<qint64>() << qint64(0) << qint64(0);
        QTest::newRow("a Meas within 90 ms of the last waits")
            << QVector<qint64>{0} << qint64(30) << qint64(60);
        QTest::newRow("a poll 10 ms early goes at once") << QVector<qint64>{0} << qint64(90) << qint64(0);
        QTest::newRow("an eleventh poll at 10 Hz, 10 ms early, goes at once")
            << every(0, 100, 10) << qint64(990) << qint64(0);
        QTest::newRow("ten Meas 90 ms apart hold the eleventh to 990 ms")
            << every(0, 90, 10) << qint64(900) << qint64(90);
        QTest::newRow("a late poll holds the next one back by no more than it was late")
            << (every(0, 100, 9) << 905) << qint64(1000) << qint64(0);
        QTest::newRow("the eleventh back counts no more")
            << (every(0, 90, 10) << 990 << 1080) << qint64(1170) << qint64(0);
    }

    void measPace()
    {
        QFETCH(QVector<qint64>, sentMs);
        QFETCH(qint64, askedMs);
        QFETCH(qint64, waitMs);
        ReplyCache cache;
        for (qint64 ms : sentMs)
            cache.measSent(ms * 1000);
        QCOMPARE(cache.measWaitUs(askedMs * 1000), waitMs * 1000);
    }

    void measPaceSurvivesClear()
    {
        ReplyCache cache;
        QCOMPARE(cache.measWaitUs(1000), qint64(0));
        cache.measSent(1000);
        cache.clear();
        QCOMPARE(cache.measWaitUs(1000 + 30000), ReplyCache::measGapUs - 30000);
        QCOMPARE(cache.measWaitUs(1000 + ReplyCache::measGapUs), qint64(0));
    }

    void logQuotesBytesItCannotShow()
    {
        QCOMPARE(Log::quoted("OpticalSP 250"), QStringLiteral("\"OpticalSP 250\""));
        // Quote and backslash become hex like the unprintable bytes, so a bare quote inside the
        // text can't be taken for its end.
        QCOMPARE(Log::quoted(QByteArray("a\0\"\\\xff", 5)), QStringLiteral("\"a\\x00\\x22\\x5c\\xff\""));
        // Text is cut after 64 bytes, and the dots stand outside the closing quote so they can't
        // be read as part of it.
        QCOMPARE(Log::quoted(QByteArray(100, 'x')), '"' + QString(64, 'x') + "\"...");
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestHubParts)
#include "tst_hubparts.moc"
