#include "recording/reading.h"

#include "protocol/replies.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>

namespace Recording
{

std::optional<Reading> readingFromMeas(const Lumatrol::MeasReply &meas, qint64 timeNs, const QString &unit)
{
    if (!meas.has(Lumatrol::MeasField::Phase))
        return std::nullopt;
    Reading reading;
    reading.timeNs = timeNs;
    // The reply counts the optical level in hundredths of a volt: 250 becomes 2.5 V.
    reading.opticalV = meas.optical / 100.0;
    reading.rfLevelPct = meas.rfLevel;
    reading.phaseDeg = meas.phase;
    reading.status = meas.status;
    reading.unit = unit;
    return reading;
}

QString unitFromIdentity(const QByteArray &identityText)
{
    return Lumatrol::printableText(identityText);
}

QString modelOf(const QString &identity)
{
    return identity.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

QString firmwareOf(const QString &identity)
{
    const QStringList words = identity.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int fw = words.indexOf(QStringLiteral("FW"));
    return words.mid(fw >= 0 ? fw + 1 : 1).join(QLatin1Char(' '));
}

int statusCode(char status)
{
    return status >= '0' && status <= '9' ? status - '0' : -1;
}

QString escapedText(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative; without the cast it would print
        // as \xFFFFFFE9.
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value <= 0x7e && byte != '\\')
            text += QLatin1Char(byte);
        else
            text += QString::asprintf("\\x%02X", value);
    }
    return text;
}

QString isoTime(qint64 timeNs)
{
    // Floor division: a time before the epoch still shows the millisecond it falls in.
    const qint64 ms = timeNs >= 0 ? timeNs / 1000000 : -((-timeNs + 999999) / 1000000);
    // One nanosecond before the epoch gives ms = -1 and so 1969-12-31T23:59:59.999Z, where plain
    // division would give 0.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace Recording
