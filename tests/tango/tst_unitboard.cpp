// The board between the unit's side and the event pusher: a watched board wakes its reader with each
// snapshot; an unwatched one leaves the latest for the reader to find when its own wait ends.
#include "tango/unitboard.h"

#include <QtTest>

#include <future>

using TangoServer::UnitBoard;
using TangoServer::UnitSnapshot;

class TestUnitBoard : public QObject
{
    Q_OBJECT

    static UnitSnapshot withStatus(const QString &status)
    {
        UnitSnapshot snapshot;
        snapshot.status = status;
        return snapshot;
    }

private slots:
    void aWatchedBoardWakesItsReader()
    {
        UnitBoard board;
        board.publish(withStatus("first"));
        const quint64 seen = board.latest().sequence;
        UnitSnapshot taken;
        std::future<bool> reader = std::async(std::launch::async, [&] {
            return board.waitForNewer(seen, &taken, 60000); // ended by the publish, or by wake() below
        });
        board.setWatched(true);
        board.publish(withStatus("second"));
        const bool woken = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        board.wake();
        QVERIFY2(woken, "the reader slept through the snapshot");
        QVERIFY(reader.get());
        QCOMPARE(taken.status, QStringLiteral("second"));
    }

    void anUnwatchedBoardLeavesTheLatestForTheReader()
    {
        UnitBoard board;
        board.setWatched(false);
        board.publish(withStatus("first"));
        const quint64 seen = board.latest().sequence;
        board.publish(withStatus("second"));
        board.publish(withStatus("third"));
        UnitSnapshot taken;
        QVERIFY(board.waitForNewer(seen, &taken, 10));
        QCOMPARE(taken.status, QStringLiteral("third"));
        QCOMPARE(taken.sequence, seen + 2);
        QVERIFY(!board.waitForNewer(taken.sequence, &taken, 10));
    }
};

QTEST_GUILESS_MAIN(TestUnitBoard)
#include "tst_unitboard.moc"
