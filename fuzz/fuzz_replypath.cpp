// Arbitrary bytes from the unit, delivered in arbitrary pieces, through the panel's session: its reply reader
// with the receive buffer it walks, the routing, the decodings and the one-shot echo suppression. The session
// runs as in the panel, on an Ethernet link that is up; the link is an in-memory one, so no window, socket or
// pseudo-terminal slows the run down.
#include "panel/session.h"
#include "unitlink/memorylink.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_replypath: %s\n", what);
    std::abort();
}

struct Rig {
    QCoreApplication *app = nullptr;
    UnitLink::MemoryLink *unit = nullptr;
    Panel::Session *session = nullptr;
};

Rig &rig()
{
    static Rig r = [] {
        Rig made;
        static int argc = 1;
        static char name[] = "fuzz_replypath";
        static char *argv[] = {name, nullptr};
        made.app = new QCoreApplication(argc, argv);
        made.unit = new UnitLink::MemoryLink;
        made.session = new Panel::Session(made.unit, new UnitLink::MemoryLink);
        // As the window does: a Status reply moves controls, whose handlers send commands that the armed
        // suppression must swallow.
        QObject::connect(made.session, &Panel::Session::statusReceived, [session = made.session] {
            session->armEchoSuppression();
            session->send(QStringLiteral("SetLoop c"));
            session->armEchoSuppression();
        });
        made.session->connectEthernet({QStringLiteral("127.0.0.1"), 2101});
        if (!made.session->ethernetConnected())
            fail("the in-memory link did not come up");
        made.session->pausePolling();
        return made;
    }();
    return r;
}

void checkDelivery(const Rig &r)
{
    if (r.session->echoSuppressionArmed())
        fail("the echo suppression outlived its reply");
}

void checkInput(const Rig &r)
{
    const QByteArray &buffer = r.session->receiveBuffer();
    if (buffer.contains('\0'))
        fail("a start byte was stored in the receive buffer");
    if (buffer.size() > 4097)
        fail("the receive buffer outgrew its bound");
    if (r.unit->written().contains("SetLoop"))
        fail("a command the suppression should have swallowed went out");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rig &r = rig();
    // Each input starts from an empty receive buffer, as after a start byte.
    r.unit->deliver(QByteArray(1, '\0'));
    r.unit->takeWritten();
    // The pieces as splitIntoPieces() (pieces.h) cuts them, read in place rather than copied.
    for (size_t at = 0; at < size;) {
        const size_t length = qMin<size_t>(data[at], size - at - 1);
        r.unit->deliver(QByteArray::fromRawData(reinterpret_cast<const char *>(data + at + 1), int(length)));
        at += 1 + length;
        checkDelivery(r);
    }
    checkInput(r);
    return 0;
}
