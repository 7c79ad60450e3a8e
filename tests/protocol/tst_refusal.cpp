#include "protocol/commands.h"
#include "protocol/framecollector.h"
#include "protocol/refusal.h"
#include "protocol/replies.h"

#include <QtTest>

using namespace Lumatrol;

// The hub's answer to a setting it did not pass on: its sender reads command and reason back, and every
// program's routing takes it for no reply at all.
class TestRefusal : public QObject
{
    Q_OBJECT

private slots:
    void readBack_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason");
        const QString notAllowed =
            QStringLiteral("this client may not change settings (not in the hub's --control)");
        QTest::newRow("set point outside --control") << Command::opticalSetPoint(200) << notAllowed;
        QTest::newRow("frequency while the unit is down")
            << Command::frequency(123.456) << "the unit is down";
        QTest::newRow("loop switch to a unit that takes nothing")
            << Command::loop(true) << "the unit takes no commands";
    }

    void readBack()
    {
        QFETCH(QString, command);
        QFETCH(QString, reason);
        const QByteArray frame = refusalFrame(command.toLatin1(), reason);

        QByteArray collected;
        FrameCollector collector;
        collector.feed(frame, [&](QByteArray &f) { collected = f; });
        QCOMPARE(replyKind(collected), ReplyKind::Other);
        const std::optional<Refusal> read = refusal(collected);
        QVERIFY(read);
        QCOMPARE(read->command, command);
        QCOMPARE(read->reason, reason);
    }

    void otherFramesAreNoRefusal_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("identity") << QByteArray("?LUMA100 FW 1.2.3\xff");
        QTest::newRow("settings") << QByteArray("Status,x,c,0,085,020,0250\xff");
        QTest::newRow("readings") << QByteArray("Meas,0,0250,050,045\xff");
        QTest::newRow("keyword without a reason") << QByteArray("Refused OpticalSP 200\xff");
        QTest::newRow("keyword further in") << QByteArray("xRefused OpticalSP 200: no\xff");
    }

    void otherFramesAreNoRefusal()
    {
        QFETCH(QByteArray, frame);
        QVERIFY(!refusal(frame));
    }
};

QTEST_APPLESS_MAIN(TestRefusal)
#include "tst_refusal.moc"
