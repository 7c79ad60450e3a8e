/*
 * Puts the real main window into a benchmark process and works it through its own widgets. The
 * environment has to be set before the QApplication reads it; after that the window is made and
 * then connected. Every wait goes through waitUntil, which keeps events flowing, so the window
 * goes on working while the benchmark waits.
 */
#include "bench/benchpanel.h"

#include "panel/link/serialportlist.h"
#include "panel/session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace Bench
{

void prepareHeadlessEnvironment(QTemporaryDir &config)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The panel stores its host address on exit; never in the user's own settings.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
}

std::unique_ptr<MainWindow> makeShownPanel()
{
    // Replaced before the constructor runs, so a port listing made there already comes back empty.
    Panel::setSerialPortSourceForTesting([] { return QList<Panel::SerialPortEntry>{}; });
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    // Sleeps in the event loop between checks: a busy wait would be measured as the panel's CPU time.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The loop is the context of this timer, so when done() holds early the pending timeout goes
    // with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(2);
    loop.exec();
    // Either timer may have ended the loop, so the condition is asked again to tell success from
    // timeout.
    return done();
}

bool connectPanel(MainWindow *window, const QString &loopbackHost)
{
    if (!loopbackHost.startsWith(QLatin1String("127.")))
        return false;
    window->findChild<QLineEdit *>(QStringLiteral("HostIP"))->setText(loopbackHost);
    window->findChild<QPushButton *>(QStringLiteral("EthernetConnect"))->click();
    return waitUntil([window] { return window->session().ethernetConnected(); }, 5000);
}

QString labelText(MainWindow *window, const char *objectName)
{
    return window->findChild<QLabel *>(QLatin1String(objectName))->text();
}

} // namespace Bench
