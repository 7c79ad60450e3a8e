// For comparison: the empty window plus one enumeration of every serial port of the system through
// QSerialPortInfo, as the panel's start-up discovery did before it read the CDC-ACM ports from sysfs.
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
