// One part of the panel's start-up on its own: the panel's form (every widget, text and picture) on a plain
// main window, with the fonts that main() sets up, but no MainWindow: no settings, no serial port
// enumeration, no Qt Network or Serial Port.
#include "panel/ui/mainwindowform.h"
#include "panel/ui/panelfonts.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    Panel::usePanelFontResolution();
    QApplication app(argc, argv);
    Panel::usePanelFonts();

    QMainWindow window;
    Ui::MainWindow form;
    form.setupUi(&window);
    window.setFixedSize(window.width(), window.height());
    window.show();
    return app.exec();
}
