// One part of the panel's start-up on its own: the empty window plus the list of serial ports that start-up
// discovery examines.
#include "panel/link/serialportlist.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFixedSize(912, 317);
    const auto ports = Panel::systemSerialPorts();
    window.setProperty("ports", ports.size());
    window.show();
    return app.exec();
}
