#pragma once

#include "unitlink/link.h"

#include <QSerialPort>
#include <QTimer>

namespace UnitLink
{

// The unit on a USB serial port (or any serial device path), at the port's default line settings. open()
// reports before it returns. The link is lost when the device goes away (unplugged) or hangs up (a
// pseudo-terminal whose other side closed); every other serial error (framing, parity, a read or write that
// failed once) leaves it up.
class SerialLink : public Link
{
    Q_OBJECT

public:
    explicit SerialLink(const QString &portName = QString(), QObject *parent = nullptr);
    ~SerialLink() override;

    // The port the next open() opens: a name as the system lists it ("ttyACM0") or a device path.
    void setPortName(const QString &name) { portName = name; }

    QString name() const override { return portName; }
    void open() override;
    void close(int graceMs = 1000) override;
    void abort() override;
    qint64 unsentBytes() const override;
    bool waitForWritten(int ms) override;
    bool waitForReceived(int ms) override;

protected:
    void writeBytes(const QByteArray &bytes) override;

private slots:
    // The one rule for a lost device; reached by name from the tests, which cannot make a port fail at will.
    void portError(QSerialPort::SerialPortError error);

private:
    void readPort();
    void bytesWritten();
    void closePort();

    QString portName;
    QSerialPort port;
    QTimer closeDeadline;
};

} // namespace UnitLink
