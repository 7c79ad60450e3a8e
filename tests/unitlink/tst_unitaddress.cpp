// The one address rule of every program, row by row from the table the Python module is checked against too.

#include "unitlink/address.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace
{
// The table's first column writes \n, \r, \t and \xHH for the character itself.
QString unescaped(QString text)
{
    // These match a backslash followed by a letter, two characters in the table, and put the
    // single control character in their place.
    text.replace(QLatin1String("\\n"), QLatin1String("\n"))
        .replace(QLatin1String("\\r"), QLatin1String("\r"))
        .replace(QLatin1String("\\t"), QLatin1String("\t"));
    // Only lower-case hex digits match: \x7f becomes one character, while \x7F stays as written.
    static const QRegularExpression byte(QStringLiteral("\\\\x([0-9a-f]{2})"));
    // Each replacement shortens the text, so the offsets of an earlier match no longer hold and
    // the search starts afresh until nothing matches.
    for (QRegularExpressionMatch m = byte.match(text); m.hasMatch(); m = byte.match(text))
        text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toUShort(nullptr, 16)));
    return text;
}
} // namespace

class TestUnitAddress : public QObject
{
    Q_OBJECT

private slots:
    void everyRowOfTheTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error");

        // The path is a string literal defined by the build.
        QFile table(QStringLiteral(UNIT_ADDRESS_TABLE));
        QVERIFY2(table.open(QIODevice::ReadOnly), qPrintable(table.fileName()));
        int rows = 0;
        while (!table.atEnd()) {
            // Cuts off the line break, so the table's last line must end with one too, or it would
            // lose its final character.
            const QString line = QString::fromUtf8(table.readLine()).chopped(1);
            if (line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList columns = line.split(QLatin1Char('\t'));
            // A row is either text, host and port, or text, the word error and the message. A
            // blank line has one column and fails here.
            QVERIFY2(columns.size() == 3, qPrintable(line));
            const bool refused = columns[1] == QLatin1String("error");
            QTest::addRow("%d: \"%s\"", ++rows, qPrintable(columns[0]))
                << unescaped(columns[0]) << (refused ? QString() : columns[1])
                << (refused ? 0 : columns[2].toInt()) << (refused ? columns[2] : QString());
        }
        // Keeps a truncated table from passing with hardly any rows checked.
        QVERIFY(rows > 30);
    }

    void everyRowOfTheTable()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, error);

        QString problem;
        const std::optional<UnitLink::Address> address = UnitLink::Address::parse(text, &problem);
        // An empty error column marks an address that must be accepted.
        if (!error.isEmpty()) {
            QVERIFY(!address);
            QCOMPARE(problem, error);
            return;
        }
        QVERIFY2(address, qPrintable(problem));
        QCOMPARE(address->host, host);
        // QCOMPARE wants both sides of one type, hence the cast from the 16-bit port.
        QCOMPARE(int(address->port), port);
        // What messages show reads back as the same address.
        QCOMPARE(UnitLink::Address::parse(address->text(), &problem), address);
    }

    void textBracketsIpv6Only()
    {
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE((UnitLink::Address{QStringLiteral("127.0.0.1"), 2101}).text(),
                 QStringLiteral("127.0.0.1:2101"));
        QCOMPARE((UnitLink::Address{QStringLiteral("::1"), 2102}).text(), QStringLiteral("[::1]:2102"));
    }
};

QTEST_GUILESS_MAIN(TestUnitAddress)
#include "tst_unitaddress.moc"
