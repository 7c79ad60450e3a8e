// The panel as app/main.cpp starts it, with no serial ports offered so that start-up discovery probes
// nothing.
#include "app/mainwindow.h"
#include "link/serialportlist.h"
#include "startupprobe.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    setSerialPortSourceForTesting([] { return QList<SerialPortEntry>{}; });
    QApplication app(argc, argv);
    MainWindow window;
    reportWhenShown(&window);
    window.show();
    return app.exec();
}
