#include "unitlink/address.h"

#include "protocol/unit.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace UnitLink
{

namespace
{
// Blanks and control characters, ASCII's and Unicode's (a line break pasted along, a blank around the
// address, an invisible format character): no form of an address holds one, and Qt's parsers would drop some
// of them without a word (QHostAddress trims, QString::toUInt skips blanks).
bool isBlankOrControl(uint character)
{
    switch (QChar::category(character)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The text on one line, each blank or control character but the plain blank written as an escape.
QString shown(const QString &text)
{
    QString line;
    for (const uint character : text.toUcs4()) {
        if (character == ' ' || !isBlankOrControl(character))
            line += QString::fromUcs4(&character, 1);
        else if (character == '\n')
            line += QLatin1String("\\n");
        else if (character == '\r')
            line += QLatin1String("\\r");
        else if (character == '\t')
            line += QLatin1String("\\t");
        else if (character < 0x100)
            line += QStringLiteral("\\x%1").arg(character, 2, 16, QLatin1Char('0'));
        else if (character < 0x10000)
            line += QStringLiteral("\\u%1").arg(character, 4, 16, QLatin1Char('0'));
        else
            line += QStringLiteral("\\U%1").arg(character, 8, 16, QLatin1Char('0'));
    }
    return line;
}

bool isIpv6(const QString &text)
{
    return text.contains(QLatin1Char(':')) && QHostAddress(text).protocol() == QAbstractSocket::IPv6Protocol;
}

// QHostAddress takes "fe80::1%" for fe80::1 with no scope; the mark names no interface, so it is a mistake.
bool isIpv6WithEmptyScope(const QString &text)
{
    return text.endsWith(QLatin1Char('%')) && text.indexOf(QLatin1Char('%')) == text.size() - 1 &&
           isIpv6(text.chopped(1));
}

// A port is 1 to 65535 in plain decimal digits: no sign, no blank. (Anchored with \A and \z here and below:
// `$` would match before a final line break.)
std::optional<quint16> portFrom(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,5}\\z"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const uint value = text.toUInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

// Four decimal numbers of one to three digits, each up to 255; leading zeros are decimal (a lab's 010 is ten,
// not the eight that inet_aton would make of it). Named without them.
std::optional<QString> ipv4From(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    QStringList numbers;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        if (!ok || value > 255)
            return std::nullopt;
        numbers.append(QString::number(value));
    }
    return numbers.join(QLatin1Char('.'));
}

// Labels of letters, digits, hyphens and underscores between dots, none starting or ending with a hyphen.
bool isHostName(const QString &text)
{
    static const QRegularExpression label(
        QStringLiteral("\\A[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?\\z"));
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

// One part of an IPv4 address as C writes numbers: 0x... hexadecimal, 0... octal, else decimal.
std::optional<quint64> cNumberFrom(const QString &part)
{
    if (part.isEmpty() || !part.at(0).isDigit())
        return std::nullopt;
    int base = 10;
    int start = 0;
    if (part.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        start = 2;
        if (part.size() == start)
            return std::nullopt;
    } else if (part.startsWith(QLatin1Char('0'))) {
        base = 8;
    }
    quint64 value = 0;
    for (int i = start; i < part.size(); ++i) {
        const int digit = QStringLiteral("0123456789abcdef").indexOf(part.at(i).toLower());
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * quint64(base) + quint64(digit);
        if (value > 0xffffffffu)
            return std::nullopt;
    }
    return value;
}

// What the system's resolver would take for an IPv4 address in another form (0x7f.1, 0177.0.0.1, 127.1,
// 2130706433): a name of that form reaches an address nobody meant. The resolvers of Linux and Windows
// both read one to four parts, the last filling the bytes that are left.
bool looksLikeIpv4ToTheSystem(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 4)
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<quint64> value = cNumberFrom(parts.at(i));
        if (!value)
            return false;
        const bool last = i == parts.size() - 1;
        const quint64 limit = last ? (quint64(1) << (8 * (4 - i))) - 1 : 0xff;
        if (*value > limit)
            return false;
    }
    return true;
}

std::optional<QString> hostFrom(const QString &text, QString *problem)
{
    // Digits and dots only (at least one digit): an IPv4 address or nothing.
    static const QRegularExpression dottedNumbers(QStringLiteral("\\A[0-9.]*[0-9][0-9.]*\\z"));
    if (dottedNumbers.match(text).hasMatch()) {
        const std::optional<QString> ipv4 = ipv4From(text);
        if (!ipv4)
            *problem = QStringLiteral("not an IPv4 address");
        return ipv4;
    }
    if (looksLikeIpv4ToTheSystem(text)) {
        *problem = QStringLiteral("not an IPv4 address");
        return std::nullopt;
    }
    if (!isHostName(text)) {
        *problem = QStringLiteral("not a host name or IPv4 address");
        return std::nullopt;
    }
    return text;
}
} // namespace

QString Address::text() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

std::optional<Address> Address::parse(const QString &text, QString *error)
{
    auto refuse = [&](const QString &problem) -> std::optional<Address> {
        *error = QStringLiteral("%1: %2").arg(text, problem);
        return std::nullopt;
    };
    if (text.isEmpty()) {
        *error = QStringLiteral("empty address");
        return std::nullopt;
    }
    const QVector<uint> characters = text.toUcs4();
    if (std::any_of(characters.begin(), characters.end(), isBlankOrControl)) {
        *error =
            QStringLiteral("%1: blanks and control characters have no place in an address").arg(shown(text));
        return std::nullopt;
    }

    const QString noScope = QStringLiteral("no scope after '%' (an interface name or number)");
    Address address{QString(), Lumatrol::unitTcpPort};
    QString portText;
    bool hasPort = false;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("no ']' after the IPv6 address"));
        address.host = text.mid(1, close - 1);
        if (isIpv6WithEmptyScope(address.host))
            return refuse(noScope);
        if (!isIpv6(address.host))
            return refuse(QStringLiteral("not an IPv6 address: %1").arg(address.host));
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return refuse(QStringLiteral("expected :PORT after ']'"));
        hasPort = !rest.isEmpty();
        portText = rest.mid(1);
    } else if (text.count(QLatin1Char(':')) > 1) {
        if (isIpv6WithEmptyScope(text))
            return refuse(noScope);
        if (!isIpv6(text))
            return refuse(QStringLiteral("not an IPv6 address (an IPv6 address with a port goes in brackets: "
                                         "[ADDRESS]:PORT)"));
        address.host = text;
    } else {
        const int colon = text.indexOf(QLatin1Char(':'));
        const QString hostText = colon < 0 ? text : text.left(colon);
        hasPort = colon >= 0;
        portText = text.mid(colon + 1);
        if (hostText.isEmpty())
            return refuse(QStringLiteral("no host"));
        QString problem;
        const std::optional<QString> host = hostFrom(hostText, &problem);
        if (!host)
            return refuse(problem);
        address.host = *host;
    }

    if (hasPort) {
        const std::optional<quint16> port = portFrom(portText);
        if (!port)
            return refuse(QStringLiteral("not a port (1 to 65535): %1").arg(portText));
        address.port = *port;
    }
    return address;
}

bool operator==(const Address &a, const Address &b)
{
    return a.host == b.host && a.port == b.port;
}

} // namespace UnitLink
