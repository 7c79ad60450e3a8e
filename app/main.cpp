#include "app/mainwindow.h"
#include "ui/panelfonts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    usePanelFontResolution();
    QApplication app(argc, argv);
    usePanelFonts();

    MainWindow window;
    window.show();
    return app.exec();
}
