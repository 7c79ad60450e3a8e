/*
 * Answers each call from a replaceable source function if one is set, otherwise by asking Qt
 * afresh.
 */
#include "link/serialportlist.h"

#include <QSerialPortInfo>

namespace
{
SerialPortSource &testSource()
{
    // Built on first use, so static initialisation order cannot matter.
    static SerialPortSource source;
    return source;
}
} // namespace

QList<SerialPortEntry> availableSerialPorts()
{
    if (testSource())
        return testSource()();

    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append({info.portName(), info.description(), info.productIdentifier()});
    return ports;
}

void setSerialPortSourceForTesting(SerialPortSource source)
{
    testSource() = std::move(source);
}
