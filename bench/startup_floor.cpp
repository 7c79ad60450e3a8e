// The floor for the start-up figures: an empty main window of the panel's size, nothing else.
#include "startupprobe.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFixedSize(912, 317);
    reportWhenShown(&window);
    window.show();
    return app.exec();
}
