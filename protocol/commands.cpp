#include "protocol/commands.h"

#include <QByteArray>

// QString::asprintf formats like C's printf in the "C" locale, whatever the system's: the unit reads no other
// decimal point.
namespace Lumatrol::Command
{

QString identify()
{
    return QStringLiteral("?");
}

QString status()
{
    return QStringLiteral("Status");
}

QString meas()
{
    return QStringLiteral("Meas");
}

QString opticalSetPoint(int hundredthsOfVolt)
{
    // The value must not be negative: the cast would turn -1 into 4294967295.
    return QString::asprintf("OpticalSP %u", unsigned(hundredthsOfVolt));
}

QString rfSetPoint(int percent)
{
    return QString::asprintf("RFSP %u", unsigned(percent));
}

QString rfGain(int percent)
{
    return QString::asprintf("RFGain %u", unsigned(percent));
}

QString phase(int degrees)
{
    return QString::asprintf("SetPhase %u", unsigned(degrees));
}

QString propGain(int percent)
{
    return QString::asprintf("setpropgain %u", unsigned(percent));
}

QString intGain(int percent)
{
    return QString::asprintf("setintgain %u", unsigned(percent));
}

QString frequency(double megahertz)
{
    // %f gives six decimals, a step of one hertz: 80.123456789 goes out as 80.123457.
    return QString::asprintf("SetFreq %f", megahertz);
}

QString amplitude(int value)
{
    return QString::asprintf("SetAmp %u", unsigned(value));
}

QString phaseGain(double percent)
{
    // 12.5 percent becomes 125; %0.0f rounds off anything finer than a tenth.
    return QString::asprintf("PhaseGain %0.0f", percent * 10);
}

QString tune(int percent)
{
    return QString::asprintf("Tune %u", unsigned(percent));
}

QString tuneOff()
{
    return QStringLiteral("Tune 0");
}

QString loop(bool open)
{
    return open ? QStringLiteral("SetLoop o") : QStringLiteral("SetLoop c");
}

QString beam(bool zeroOrder)
{
    return zeroOrder ? QStringLiteral("SetBeam 0") : QStringLiteral("SetBeam 1");
}

QByteArray line(const QString &command)
{
    return command.toUtf8() + "\r\n";
}

QByteArray panelLine(QString &commandText)
{
    const QByteArray wire = line(commandText);
    commandText += QLatin1String("\r\n");
    return QByteArray(wire.constData());
}

} // namespace Lumatrol::Command
