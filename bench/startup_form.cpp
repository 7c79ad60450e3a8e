// One part of the panel's start-up on its own: the panel's form (every widget, text and picture) on a plain
// main window, with the application font that main() sets, but no MainWindow: no settings, no serial port
// enumeration, no Qt Network or Serial Port.
#include "ui/mainwindowform.h"

#include <QApplication>
#include <QFont>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial"));
    QApplication::setFont(font);

    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);
    window.setFixedSize(window.width(), window.height());
    window.show();
    return app.exec();
}
