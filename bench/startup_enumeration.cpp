// One part of the panel's start-up on its own: the empty window plus one enumeration of the system's serial
// ports, as start-up discovery asks for it.
#include <QApplication>
#include <QMainWindow>
#include <QSerialPortInfo>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFixedSize(912, 317);
    const auto ports = QSerialPortInfo::availablePorts();
    window.setProperty("ports", ports.size());
    window.show();
    return app.exec();
}
