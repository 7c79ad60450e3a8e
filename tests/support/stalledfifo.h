#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO with its reader open, reading only when the test says: its pipe holds 4 KiB, so a program recording
// into it fills it after a few dozen records and then meets a reader that does not keep up.
class StalledFifo
{
public:
    static constexpr int capacity = 4096;

    explicit StalledFifo(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) == 0)
            reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        if (reader >= 0 && ::fcntl(reader, F_SETPIPE_SZ, capacity) < 0) {
            ::close(reader);
            reader = -1;
        }
    }
    ~StalledFifo()
    {
        if (reader >= 0)
            ::close(reader);
    }
    StalledFifo(const StalledFifo &) = delete;
    StalledFifo &operator=(const StalledFifo &) = delete;

    bool isOpen() const { return reader >= 0; }
    // Bytes written that the reader has not taken yet.
    int waiting() const
    {
        int bytes = 0;
        return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    // Takes everything that waits.
    void readAll()
    {
        char chunk[1024];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            got.append(chunk, int(n));
    }
    const QByteArray &received() const { return got; }

private:
    int reader = -1;
    QByteArray got;
};
