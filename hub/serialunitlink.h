#pragma once

#include "hub/unitlink.h"

#include <QSerialPort>

// The unit on a USB serial port (or any serial device path), at the port's default line settings. Unplugging
// the unit ends the link; the hub opens the path again until the device is back.
class SerialUnitLink : public UnitLink
{
    Q_OBJECT

public:
    explicit SerialUnitLink(const QString &path, QObject *parent = nullptr);
    ~SerialUnitLink() override;
    QString name() const override { return path; }

protected:
    void attempt() override;
    QIODevice *device() override { return &port; }
    const QIODevice *device() const override { return &port; }
    void flushDevice() override { port.flush(); }

private:
    void portError(QSerialPort::SerialPortError error);

    QString path;
    QSerialPort port;
};
