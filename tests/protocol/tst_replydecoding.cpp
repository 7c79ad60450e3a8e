/*
 * Checks, with table-driven rows, how a raw reply frame is sorted into a kind and then turned into
 * values. Each _data slot fills a table, and the slot of the same name runs once per row, with
 * QTEST comparing a result with the named column. The decoders are judged by three things: how
 * many fields they reached, the values they read, and where restAt leaves the rest of the frame.
 * Frames are built by collected(), so the end byte takes part in each case that uses it.
 */
#include "protocol/replies.h"
#include "tests/support/frames.h"

#include <QtTest>

using namespace Lumatrol;

// QTest columns carry their values as QVariant, so the enum has to be known to the meta-type
// system before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(ReplyKind)

namespace
{
// A frame as the collector hands it out: the reply text and its end byte.
QByteArray collected(const QByteArray &text)
{
    // The end byte is part of the frame the decoders see, so it can fall inside a fixed-width
    // slice and spoil its number.
    return text + '\xff';
}

// Status values in field order, fields 2 to 12 (beam as 0/1); what a truncated frame did not reach stays 0.
using StatusValues = QList<double>;

StatusValues valuesOf(const StatusReply &s)
{
    // Ten values stand for eleven fields: field 11, between frequency and amplitude, has no entry.
    // The casts are there because a braced list of doubles refuses a narrowing conversion from an
    // integer variable.
    return {double(s.closedLoop),
            double(s.firstOrder),
            double(s.propGain),
            double(s.intGain),
            double(s.opticalSetPoint),
            double(s.rfSetPoint),
            double(s.rfGain),
            s.phaseGain,
            s.frequencyMHz,
            double(s.amplitude)};
}
} // namespace

// Routing and decoding of the unit's replies, without a window or a link.
class TestReplyDecoding : public QObject
{
    Q_OBJECT

private slots:
    void routingFollowsKeywordOrder_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<ReplyKind>("kind");

        QTest::newRow("identity") << collected(Example::identity) << ReplyKind::Identity;
        // A keyword inside the identity text must not win. Compare the row with the remains of an
        // identity frame, where an end byte stands between the identity and Meas and the result is
        // Meas.
        QTest::newRow("identity holding Meas is identity only")
            << collected("?, LUMA100 FW 1.2.3, Meas, 0") << ReplyKind::Identity;
        QTest::newRow("Status holding Meas is Status only")
            << collected(Example::status + ", Meas") << ReplyKind::Status;
        QTest::newRow("Meas") << collected(Example::meas) << ReplyKind::Meas;
        QTest::newRow("Meas behind the remains of an identity frame is Meas")
            << collected(Example::identity) + collected(Example::meas) << ReplyKind::Meas;
        // The question mark also occurs as a status byte, so finding one somewhere in the frame is
        // not enough to call it an identity.
        QTest::newRow("Meas whose status byte is ? is Meas")
            << collected("Meas, ?, 083, 056, 090") << ReplyKind::Meas;
        QTest::newRow("Status holding ? is Status") << collected("Status, ?, c, 1") << ReplyKind::Status;
        // The keyword need not be at the start of the frame; text in front of it does not change
        // the kind.
        QTest::newRow("keyword behind other text: the old searches")
            << collected("xx Meas, 0, 245") << ReplyKind::Meas;
        QTest::newRow("keywords are case-sensitive") << collected("meas, 0, 245") << ReplyKind::Other;
        QTest::newRow("end byte alone") << collected("") << ReplyKind::Other;
    }

    void routingFollowsKeywordOrder()
    {
        QFETCH(QByteArray, frame);
        QTEST(replyKind(frame), "kind");
    }

    // The title shows 16 bytes from offset 3; a short frame gives fewer, its end byte included.
    void identityText_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("text");

        // Offset 3 skips the question mark, comma and space. The text "LUMA100 FW 1.2.3" is
        // exactly 16 bytes long, so the end byte behind it falls just outside.
        QTest::newRow("identity and the nine bytes after it")
            << collected(Example::identity) << QByteArray("LUMA100 FW 1.2.3");
        QTest::newRow("bytes beyond the sixteen are left out")
            << collected(Example::identity + " build 7") << QByteArray("LUMA100 FW 1.2.3");
        QTest::newRow("short text keeps its end byte") << collected("?, LUMA") << QByteArray("LUMA\xff");
        // The end byte is the fourth byte, at offset 3, so it is all that the slice finds.
        QTest::newRow("three bytes") << collected("?, ") << QByteArray("\xff");
        // With its end byte this frame is two bytes long. Offset 3 lies beyond it, and the result
        // must be empty.
        QTest::newRow("one byte") << collected("?") << QByteArray();
    }

    void identityText()
    {
        QFETCH(QByteArray, frame);
        // The qualification is needed: inside the class the plain name means this test slot, which
        // hides the library function. The same goes for printableText below.
        QTEST(Lumatrol::identityText(frame), "text");
    }

    // What a title or a terminal may show of the unit's bytes.
    void printableText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        // QTest stores a plain string literal in a row as a QString, which is why the text column
        // has that type.
        QTest::newRow("plain identity") << QByteArray("LUMA100 FW 1.2.3") << "LUMA100 FW 1.2.3";
        QTest::newRow("end byte left out") << QByteArray("LUMA\xff") << "LUMA";
        QTest::newRow("line breaks and tabs left out") << QByteArray("LUMA\r\n100\tFW") << "LUMA100FW";
        // The three bytes are UTF-8 for U+202E, which would make the text after it display right
        // to left. The literal is split because a hex escape takes in all hex digits that follow,
        // and would swallow "001".
        QTest::newRow("direction override left out") << QByteArray("LUMA\xe2\x80\xae"
                                                                   "001")
                                                     << "LUMA001";
        // 0xc3 opens a two-byte sequence, but 0x28 cannot continue it. Only the broken lead byte
        // is dropped; 0x28 survives as "(". The split keeps "A", itself a hex digit, out of the
        // escape.
        QTest::newRow("invalid UTF-8 and DEL left out") << QByteArray("\xc3\x28"
                                                                      "A\x7f")
                                                        << "(A";
    }

    void printableText()
    {
        QFETCH(QByteArray, bytes);
        QTEST(Lumatrol::printableText(bytes), "text");
    }

    void statusReply_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("fieldsRead");
        QTest::addColumn<StatusValues>("values");
        QTest::addColumn<QByteArray>("left");

        // Two values are scaled: the phase gain field 015 counts tenths and gives 1.5, and the
        // frequency field 080000000 is in hertz and gives 80.0 MHz.
        const StatusValues example{1, 1, 50, 20, 250, 75, 40, 1.5, 80.0, 512};
        // After a full frame restAt stands at the start of the last field, not behind it, so the
        // amplitude digits and the end byte are left.
        QTest::newRow("example") << collected(Example::status) << 12 << example << QByteArray("0512\xff");
        // Fields are counted from the keyword, so the earlier bytes add none, while restAt still
        // counts from the start of the whole frame.
        QTest::newRow("remains in front of the keyword go with it")
            << QByteArray("090\xff") + collected(Example::status) << 12 << example << QByteArray("0512\xff");
        QTest::newRow("open loop") << collected(Example::statusOpenLoop) << 12
                                   << StatusValues{0, 1, 50, 20, 250, 75, 40, 1.5, 80.0, 512}
                                   << QByteArray("0512\xff");
        QTest::newRow("any loop byte but c is open, beam 0 is zero order")
            << collected("Status, 0, x, 0, 050") << 4 << StatusValues{0, 0, 50, 0, 0, 0, 0, 0, 0, 0}
            << QByteArray();
        QTest::newRow("beam not a digit is zero order")
            << collected("Status, 0, c, x") << 3 << StatusValues{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}
            << QByteArray();
        QTest::newRow("beam 5 is first order") << collected("Status, 0, c, 5") << 3
                                               << StatusValues{1, 1, 0, 0, 0, 0, 0, 0, 0, 0} << QByteArray();
        // The three-byte slice at "50, 020" is "50,", which is no number and gives 0. Reading does
        // not move the walk, so the next step still finds that comma and the following field reads
        // 20 as usual.
        QTest::newRow("field narrower than its slice reads 0")
            << collected("Status, 0, c, 1, 50, 020, 250, 075, 040, 015, 080000000, 0, 0512") << 12
            << StatusValues{1, 1, 0, 20, 250, 75, 40, 1.5, 80.0, 512} << QByteArray("0512\xff");
        // Limiting values is not the decoder's work: 300 tenths come out as 30.0 and 300000000 Hz
        // as 300.0 MHz.
        QTest::newRow("values beyond the controls' ranges come through unclamped")
            << collected("Status, 0, c, 1, 150, 120, 900, 175, 040, 300, 300000000, 0, 2000") << 12
            << StatusValues{1, 1, 150, 120, 900, 175, 40, 30.0, 300.0, 2000} << QByteArray("2000\xff");
        // The frequency counts as reached, making ten fields, but its nine-byte slice holds "0800"
        // and the end byte and so reads 0. No comma follows, so the walk runs to the end and
        // nothing is left.
        QTest::newRow("frame ending inside the frequency stops there")
            << collected("Status, 0, c, 1, 050, 020, 250, 075, 040, 015, 0800") << 10
            << StatusValues{1, 1, 50, 20, 250, 75, 40, 1.5, 0.0, 0} << QByteArray();
        QTest::newRow("frame ending before the loop mode")
            << collected("Status, 0") << 1 << StatusValues{0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << QByteArray();
        // Without a comma the walk never reaches a first field, so the count is 0 and the values
        // keep their defaults.
        QTest::newRow("keyword alone")
            << collected("Status") << 0 << StatusValues{0, 0, 0, 0, 0, 0, 0, 0, 0, 0} << QByteArray();
    }

    void statusReply()
    {
        QFETCH(QByteArray, frame);

        // Kept for the last comparison: decoding reports its progress through restAt and must
        // leave the frame's bytes alone.
        const QByteArray before = frame;
        const StatusReply reply = decodeStatusReply(frame);

        QTEST(reply.fieldsRead, "fieldsRead");
        QTEST(valuesOf(reply), "values");
        QTEST(frame.mid(reply.restAt), "left");
        QCOMPARE(frame, before);
    }

    // Which fields a truncated Status frame reached decides which controls the panel may move.
    void statusReplyReachesFieldsInOrder()
    {
        // Six fields arrive, and the optical set point is the sixth. A value of 0 cannot tell a
        // missing field from a real zero, so callers have to ask has() first.
        const QByteArray frame = collected("Status, 0, c, 1, 050, 020, 250");
        const StatusReply reply = decodeStatusReply(frame);
        QVERIFY(reply.has(StatusField::OpticalSetPoint));
        QVERIFY(!reply.has(StatusField::RfSetPoint));
        QVERIFY(!reply.has(StatusField::Amplitude));
    }

    void measReply_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("fieldsRead");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QByteArray>("left");

        QTest::newRow("example") << collected(Example::meas) << 4 << int('0') << QList<int>{245, 67, 90}
                                 << QByteArray("090\xff");
        QTest::newRow("error status, small optical level")
            << collected("Meas, E, 005, 067, 090") << 4 << int('E') << QList<int>{5, 67, 90}
            << QByteArray("090\xff");
        QTest::newRow("values beyond the bars' ranges come through unclamped")
            << collected("Meas, 0, 999, 067, 200") << 4 << int('0') << QList<int>{999, 67, 200}
            << QByteArray("200\xff");
        QTest::newRow("field narrower than its slice reads 0")
            << collected("Meas, 0, 245, 67, 090") << 4 << int('0') << QList<int>{245, 0, 90}
            << QByteArray("090\xff");
        // The step over the first comma also takes the space and lands on the second comma, which
        // becomes the status. The next step starts from that same comma, so 245 is still found as
        // the second field.
        QTest::newRow("empty status field makes the comma the status")
            << collected("Meas, , 245") << 2 << int(',') << QList<int>{245, 0, 0} << QByteArray();
        // The step takes the comma and the byte after it, here the end byte. The field counts as
        // reached although no byte is left for it, hence one field with status 0.
        QTest::newRow("nothing after the first separator reads status 0")
            << collected("Meas,") << 1 << int('\0') << QList<int>{0, 0, 0} << QByteArray();
        QTest::newRow("frame ending after the optical level")
            << collected("Meas, 0, 245") << 2 << int('0') << QList<int>{245, 0, 0} << QByteArray();
        QTest::newRow("keyword alone")
            << collected("Meas") << 0 << int('\0') << QList<int>{0, 0, 0} << QByteArray();
    }

    void measReply()
    {
        QFETCH(QByteArray, frame);

        const QByteArray before = frame;
        const MeasReply reply = decodeMeasReply(frame);

        QTEST(reply.fieldsRead, "fieldsRead");
        QTEST(int(reply.status), "status");
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // separators between its arguments.
        QTEST((QList<int>{reply.optical, reply.rfLevel, reply.phase}), "values");
        QTEST(frame.mid(reply.restAt), "left");
        QCOMPARE(frame, before);
    }
};

// Starts a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestReplyDecoding)
#include "tst_replydecoding.moc"
