// One part of the panel's start-up on its own: the empty window plus Qt Network and Qt Serial Port, loaded
// and used as the panel uses them (a TCP socket and a serial port object), with no port enumerated.
#include <QApplication>
#include <QMainWindow>
#include <QSerialPort>
#include <QTcpSocket>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    QTcpSocket socket;
    auto *port = new QSerialPort(&window);
    port->setPortName(QStringLiteral("ttyACM0"));
    window.setFixedSize(912, 317);
    window.show();
    return app.exec();
}
