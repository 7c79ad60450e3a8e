/*
 * Pins down the walk that reply decoding rests on: next() looks for a comma from the current
 * position and steps over it and one more byte, or runs to the end and returns false. slice(),
 * integer(), real() and firstByte() then read at that position without moving it. A field is
 * therefore read by fixed width, not up to its comma, and text that is no number gives 0.
 */
#include "protocol/replyfields.h"

#include <QtTest>

using namespace Lumatrol;

// The field walk over reply bytes, without a window.
class TestReplyFields : public QObject
{
    Q_OBJECT

private slots:
    void nextFieldStepsOverOneSeparator_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("keyword and separator go")
            << QByteArray("Meas, 0, 245") << true << QByteArray("0, 245");
        QTest::newRow("comma in front: only the separator goes")
            << QByteArray(", 245") << true << QByteArray("245");
        // The step is two bytes whatever the second one is: from the comma at offset 1 it goes to
        // offset 3, so the 7 is lost and "1" remains.
        QTest::newRow("byte after the comma goes unseen") << QByteArray("a,71") << true << QByteArray("1");
        QTest::newRow("end byte after the comma goes too") << QByteArray("Meas,\xff") << true << QByteArray();
        // Nothing follows the comma, yet the step still counts as found. A true result does not
        // promise that the field has any bytes.
        QTest::newRow("comma as last byte") << QByteArray("Meas,") << true << QByteArray();
        // A failed step also moves the walk to the end, so the last field can no longer be read
        // after it.
        QTest::newRow("no comma left: frame has ended") << QByteArray("090\xff") << false << QByteArray();
        QTest::newRow("empty reply") << QByteArray() << false << QByteArray();
    }

    void nextFieldStepsOverOneSeparator()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, found);
        QFETCH(QByteArray, after);

        const QByteArray before = reply;
        // The position is an offset into the unchanged reply, so mid() from there shows what the
        // walk has still to read.
        FieldWalk walk(reply);
        QCOMPARE(walk.next(), found);
        QCOMPARE(reply.mid(walk.position()), after);
        QCOMPARE(reply, before);
    }

    void slicesReadFromTheFront_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("slice");
        QTest::addColumn<int>("integer");
        QTest::addColumn<double>("real");

        QTest::newRow("zero-padded field") << QByteArray("050, 020") << 3 << QByteArray("050") << 50 << 50.0;
        // The width takes in the comma, and "50," as a whole is no number; the digits in front of
        // it are not rescued.
        QTest::newRow("field narrower than its slice reads 0")
            << QByteArray("50, 020") << 3 << QByteArray("50,") << 0 << 0.0;
        QTest::newRow("last field before the end byte")
            << QByteArray("0512\xff") << 4 << QByteArray("0512") << 512 << 512.0;
        QTest::newRow("end byte inside the slice reads 0")
            << QByteArray("12\xff") << 3 << QByteArray("12\xff") << 0 << 0.0;
        // A slice is cut to what is there, so a lone digit without an end byte still reads as 7.
        QTest::newRow("reply shorter than the slice") << QByteArray("7") << 3 << QByteArray("7") << 7 << 7.0;
        QTest::newRow("empty reply reads 0") << QByteArray() << 3 << QByteArray() << 0 << 0.0;
        QTest::newRow("one-digit beam field") << QByteArray("5, 050") << 1 << QByteArray("5") << 5 << 5.0;
        QTest::newRow("letter reads 0") << QByteArray("x, 050") << 1 << QByteArray("x") << 0 << 0.0;
        // Nine digits reach at most 999999999, which fits a 32-bit int.
        QTest::newRow("nine-digit frequency in hertz")
            << QByteArray("080000000, 0") << 9 << QByteArray("080000000") << 80000000 << 80000000.0;
    }

    void slicesReadFromTheFront()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, width);
        // The same field behind a keyword, read where the walk stands.
        const QByteArray frame = "Meas, " + reply;
        // The prefix puts the field at offset 6, so the reads are tested away from the start of
        // the frame. With an empty reply the step lands exactly on the end and still succeeds.
        FieldWalk walk(frame);
        QVERIFY(walk.next());

        QTEST(walk.slice(width), "slice");
        QTEST(walk.integer(width), "integer");
        QTEST(walk.real(width), "real");
        // Read a second time to show that none of the three reads has moved the walk.
        QTEST(walk.slice(width), "slice");
    }

    void firstByteOfReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("byte");

        QTest::newRow("status byte") << QByteArray("0, 245") << int('0');
        // Whether char is signed depends on the platform, so 0xff may become -1 or 255. Going
        // through char gives the expected value the same conversion as the result.
        QTest::newRow("end byte") << QByteArray("\xff") << int(char(0xff));
        QTest::newRow("empty reply gives 0") << QByteArray() << 0;
    }

    void firstByteOfReply()
    {
        QFETCH(QByteArray, reply);
        QTEST(int(FieldWalk(reply).firstByte()), "byte");
    }
};

QTEST_GUILESS_MAIN(TestReplyFields)
#include "tst_replyfields.moc"
