#include "app/mainwindow.h"
#include "ui/panelfonts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The panel draws nothing with OpenGL, yet on X11 Qt loads its GLX integration and with it the whole GL
    // stack (with software GL about 100 ms and 50 MiB at every start). An operator's own setting is kept.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    usePanelFontResolution();
    QApplication app(argc, argv);
    usePanelFonts();

    MainWindow window;
    window.show();
    return app.exec();
}
