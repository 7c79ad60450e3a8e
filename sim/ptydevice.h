#pragma once

#include <QByteArray>
#include <QIODevice>

class QSocketNotifier;

namespace Sim
{

// The master side of a pseudo-terminal as a QIODevice.
// The simulator keeps a slave descriptor of its own open, so the master never reads EIO and never
// spins; clients coming and going are seen through inotify open and close events on the slave.
class PtyDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit PtyDevice(QObject *parent = nullptr);
    ~PtyDevice() override;

    bool create(QString *error);
    QString slavePath() const { return slave; }
    // Bytes written that the client has not read yet.
    qint64 unreadByClient() const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return received.size() + QIODevice::bytesAvailable(); }
    qint64 bytesToWrite() const override { return unsent.size(); }

signals:
    void clientAttached();
    void clientDetached();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    void service();
    void deliver(QByteArray &bytes);
    void followOpensAndCloses(QByteArray &unread);
    void writeMaster();
    void detach();

    int master = -1;
    int ownSlave = -1;
    int watch = -1;
    QString slave;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
    QSocketNotifier *watchNotifier = nullptr;
    QByteArray received;
    QByteArray unsent;
    int clientOpens = 0;
};

} // namespace Sim
