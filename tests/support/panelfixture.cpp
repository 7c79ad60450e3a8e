#include "support/panelfixture.h"

#include "app/panelstate.h"
#include "link/serialportlist.h"

#include <QLineEdit>
#include <QPushButton>

std::unique_ptr<MainWindow> makePanel()
{
    setSerialPortSourceForTesting([] { return QList<SerialPortEntry>{}; });
    return std::make_unique<MainWindow>();
}

void resetPanelState()
{
    commandText.clear();
    suppressNextCommand = 0;
    ethernetConnected = 0;
    serialConnected = 0;
    rxBuffer.clear();
    lastStatusChar = 0;
}

void invokeSlot(MainWindow *window, const char *slot)
{
    if (!QMetaObject::invokeMethod(window, slot, Qt::DirectConnection))
        qFatal("no slot %s", slot);
}

void connectEthernet(MainWindow *window, const QString &host)
{
    Q_ASSERT(host.startsWith(QLatin1String("127.")));
    child<QLineEdit>(window, "HostIP")->setText(host);
    child<QPushButton>(window, "EthernetConnect")->click();
}
