#include "protocol/framecollector.h"
#include "tests/support/frames.h"

#include <QtTest>

using Lumatrol::FrameCollector;

// Reply frames collected from link bytes, however the link cuts or joins them.
class TestFrameCollector : public QObject
{
    Q_OBJECT

    // Feeds the deliveries in order and returns every frame handed out, as it was at that moment.
    static QList<QByteArray> collect(FrameCollector &collector, const QList<QByteArray> &deliveries)
    {
        QList<QByteArray> frames;
        for (const QByteArray &bytes : deliveries)
            collector.feed(bytes, [&frames](QByteArray &frame) { frames.append(frame); });
        return frames;
    }

private slots:
    void framesComeOutWholeAndInOrder_data()
    {
        QTest::addColumn<QList<QByteArray>>("deliveries");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QByteArray>("left");

        const QByteArray meas = "Meas, 0, 245, 067, 090\xff";
        const QByteArray whole = frame("Meas, 0, 245, 067, 090");
        QTest::newRow("whole frame") << QList<QByteArray>{whole} << QList<QByteArray>{meas} << meas;
        QTest::newRow("split inside a field")
            << QList<QByteArray>{whole.left(11), whole.mid(11)} << QList<QByteArray>{meas} << meas;
        QTest::newRow("end byte on its own")
            << QList<QByteArray>{whole.chopped(1), "\xff"} << QList<QByteArray>{meas} << meas;
        QTest::newRow("two frames in one delivery") << QList<QByteArray>{frame("?, LUMA100") + whole}
                                                    << QList<QByteArray>{"?, LUMA100\xff", meas} << meas;
        QTest::newRow("start byte mid-frame drops what came before it")
            << QList<QByteArray>{QByteArray("\0Meas, 0, 1", 11) + whole} << QList<QByteArray>{meas} << meas;
        QTest::newRow("bytes before the start byte are dropped")
            << QList<QByteArray>{"noise, 9, 999" + whole} << QList<QByteArray>{meas} << meas;
        QTest::newRow("start and end byte only")
            << QList<QByteArray>{frame("")} << QList<QByteArray>{"\xff"} << QByteArray("\xff");
        QTest::newRow("no end byte yet: nothing handed out")
            << QList<QByteArray>{whole.chopped(1)} << QList<QByteArray>{} << meas.chopped(1);
        QTest::newRow("empty delivery")
            << QList<QByteArray>{QByteArray()} << QList<QByteArray>{} << QByteArray();
    }

    void framesComeOutWholeAndInOrder()
    {
        QFETCH(QList<QByteArray>, deliveries);
        FrameCollector collector;

        QTEST(collect(collector, deliveries), "frames");
        QTEST(collector.buffer(), "left");
    }

    // Whether the bytes taken so far end inside a frame, and how many frames have begun: what a reader that
    // must tell a frame already underway from a new one asks.
    void tellsAFrameUnderway_data()
    {
        QTest::addColumn<QList<QByteArray>>("deliveries");
        QTest::addColumn<bool>("inFrame");
        QTest::addColumn<int>("starts");

        const QByteArray whole = frame("Meas, 0, 245, 067, 090");
        QTest::newRow("nothing yet") << QList<QByteArray>{} << false << 0;
        QTest::newRow("a start byte alone") << QList<QByteArray>{QByteArray(1, '\0')} << true << 1;
        QTest::newRow("cut inside a frame") << QList<QByteArray>{whole.left(8)} << true << 1;
        QTest::newRow("a whole frame") << QList<QByteArray>{whole} << false << 1;
        QTest::newRow("a frame and the start of the next")
            << QList<QByteArray>{whole + whole.left(3)} << true << 2;
        QTest::newRow("bytes without a start byte") << QList<QByteArray>{"Meas, 0"} << false << 0;
    }

    void tellsAFrameUnderway()
    {
        QFETCH(QList<QByteArray>, deliveries);
        FrameCollector collector;
        collect(collector, deliveries);
        QTEST(collector.inFrame(), "inFrame");
        QTEST(int(collector.startBytesTaken()), "starts");
        collector.clear();
        QVERIFY(!collector.inFrame());
    }

    // Two different frames alternately cut at every position: nothing comes out before the end byte.
    void frameCutAtEveryPosition()
    {
        const QByteArray frames[] = {frame("Meas, 0, 245, 067, 090"), frame("Meas, 1, 123, 045, 170")};
        FrameCollector collector;
        for (int cut = 1; cut < frames[0].size(); ++cut) {
            const QByteArray &bytes = frames[cut % 2];
            QCOMPARE(collect(collector, {bytes.left(cut)}), QList<QByteArray>{});
            QCOMPARE(collector.buffer(), bytes.mid(1, cut - 1));
            QCOMPARE(collect(collector, {bytes.mid(cut)}), QList<QByteArray>{bytes.mid(1)});
        }
    }

    // What a reader leaves of a frame stays in front of the next one, unless a start byte comes first.
    void remainsStayInFrontOfTheNextFrame()
    {
        FrameCollector collector;
        QList<QByteArray> frames;
        auto takeFourBytes = [&frames](QByteArray &frame) {
            frames.append(frame);
            frame.remove(0, 4);
        };

        collector.feed(frame("Meas, 0, 245"), takeFourBytes);
        collector.feed("?\xff", takeFourBytes);
        QCOMPARE(frames.last(), QByteArray(", 0, 245\xff?\xff"));

        collector.feed(frame("Meas"), takeFourBytes);
        QCOMPARE(frames.last(), QByteArray("Meas\xff"));
        QCOMPARE(collector.buffer(), QByteArray("\xff"));
    }

    // However long a burst without start bytes runs, and whatever it holds, the buffer stays within its bound
    // and at most that many frames come out of it, so a burst costs time in proportion to its length. The
    // next frame with a start byte comes out whole.
    void burstsWithoutStartByteStayBounded_data()
    {
        QTest::addColumn<QByteArray>("lead");
        QTest::addColumn<QByteArray>("pattern");

        QByteArray text;
        for (int i = 0; i < 250; ++i)
            text.append(char(1 + i)); // neither a start nor an end byte
        QTest::newRow("text without end bytes") << QByteArray() << text;
        QTest::newRow("end bytes only") << QByteArray() << QByteArray(250, '\xff');
        QTest::newRow("end bytes behind an identity frame")
            << frame("?, LUMA100 FW 1.2.3") << QByteArray(250, '\xff');
        QTest::newRow("short frames without start bytes")
            << QByteArray() << QByteArray("?\xff").repeated(125);
    }

    void burstsWithoutStartByteStayBounded()
    {
        QFETCH(QByteArray, lead);
        QFETCH(QByteArray, pattern);
        const QByteArray burst = lead + pattern.repeated(256 * 1024 / pattern.size());

        FrameCollector collector;
        int frames = 0;
        int largest = 0;
        for (int at = 0; at < burst.size(); at += 1000) {
            collector.feed(burst.mid(at, 1000), [&](QByteArray &frame) {
                ++frames;
                largest = qMax(largest, frame.size());
            });
            largest = qMax(largest, collector.buffer().size());
        }
        QVERIFY2(largest <= FrameCollector::maxCollectedBytes, qPrintable(QString::number(largest)));
        QVERIFY2(frames <= FrameCollector::maxCollectedBytes, qPrintable(QString::number(frames)));

        // Taken whole or a byte at a time, the same bytes leave the same buffer.
        FrameCollector bytewise;
        for (const char byte : burst)
            bytewise.feed(QByteArray(1, byte), [](QByteArray &) {});
        QCOMPARE(bytewise.buffer(), collector.buffer());

        QCOMPARE(collect(collector, {frame("Meas, 0, 245, 067, 090")}),
                 QList<QByteArray>{"Meas, 0, 245, 067, 090\xff"});
    }
};

QTEST_GUILESS_MAIN(TestFrameCollector)
#include "tst_framecollector.moc"
