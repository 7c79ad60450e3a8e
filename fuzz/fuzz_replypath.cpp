// Arbitrary bytes from the unit, delivered in arbitrary pieces, through ReadSerData into a real window.
//
// The bytes travel through a pseudo-terminal into the window's own serial port, so ReadSerData reads them
// from a real QIODevice exactly as it does on a live link. Each delivery is followed by one ReadSerData call,
// as one readyRead would bring; at the end the calls go on until the port is drained.
#include "pieces.h"

#include "app/mainwindow.h"
#include "app/panelstate.h"
#include "link/serialportlist.h"

#include <QApplication>
#include <QSerialPort>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_replypath: %s\n", what);
    std::abort();
}

char configHome[] = "/tmp/lumatrol-fuzz-XXXXXX";

void removeConfigHome()
{
    ::rmdir(configHome);
}

struct Rig {
    QApplication *app = nullptr;
    MainWindow *window = nullptr;
    QSerialPort *port = nullptr;
    int master = -1;
};

Rig &rig()
{
    static Rig r = [] {
        Rig made;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The window is never destroyed, so it never stores settings; it must not read the user's either.
        if (!::mkdtemp(configHome))
            fail("no temporary settings directory");
        std::atexit(removeConfigHome);
        qputenv("XDG_CONFIG_HOME", configHome);
        qputenv("XDG_RUNTIME_DIR", configHome);
        static int argc = 1;
        static char name[] = "fuzz_replypath";
        static char *argv[] = {name, nullptr};
        made.app = new QApplication(argc, argv);
        setSerialPortSourceForTesting([] { return QList<SerialPortEntry>{}; });
        made.window = new MainWindow;
        made.window->show();

        made.master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (made.master < 0 || ::grantpt(made.master) != 0 || ::unlockpt(made.master) != 0)
            fail("no pseudo-terminal");
        made.port = made.window->findChild<QSerialPort *>();
        if (!made.port)
            fail("the window has no serial port");
        made.port->setPortName(QString::fromLocal8Bit(::ptsname(made.master)));
        if (!made.port->open(QIODevice::ReadWrite))
            fail("the serial port does not open the pseudo-terminal");
        // The harness calls ReadSerData itself, once per delivery.
        QObject::disconnect(made.port, &QSerialPort::readyRead, nullptr, nullptr);
        return made;
    }();
    return r;
}

void deliver(Rig &r, const QByteArray &piece)
{
    const qint64 expected = r.port->bytesAvailable() + piece.size();
    qint64 written = 0;
    while (written < piece.size()) {
        const ssize_t n = ::write(r.master, piece.constData() + written, size_t(piece.size() - written));
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            fail("writing the pseudo-terminal failed");
        if (n > 0)
            written += n;
    }
    while (r.port->bytesAvailable() < expected) {
        if (!r.port->waitForReadyRead(2000))
            fail("bytes written to the pseudo-terminal did not arrive");
    }
}

void readOnce(Rig &r)
{
    QMetaObject::invokeMethod(r.window, "ReadSerData", Qt::DirectConnection);
    if (suppressNextCommand != 0)
        fail("suppressNextCommand left set after a reply");
    if (rxBuffer.contains('\0'))
        fail("a start byte was stored in rxBuffer");
    if (!r.window->windowTitle().startsWith(QLatin1String("Lumatrol Driver ")))
        fail("the window title lost its prefix");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rig &r = rig();
    // Each input starts from a fresh reply state; no link is up, so nothing is sent anywhere.
    rxBuffer.clear();
    commandText.clear();
    suppressNextCommand = 0;
    lastStatusChar = 0;
    ethernetConnected = 0;
    serialConnected = 0;

    for (const QByteArray &piece : splitIntoPieces(data, size)) {
        deliver(r, piece);
        readOnce(r);
    }
    // Every call with bytes available takes at least one byte, so this ends within the input's size.
    for (size_t calls = 0; r.port->bytesAvailable() > 0; ++calls) {
        if (calls > size)
            fail("ReadSerData stopped taking bytes");
        readOnce(r);
    }
    return 0;
}
