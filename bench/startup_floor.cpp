// The floor for the start-up figures: an empty main window of the panel's size, nothing else.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFixedSize(912, 317);
    window.show();
    return app.exec();
}
