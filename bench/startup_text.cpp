// One part of the panel's start-up on its own: the empty window plus one caption in the application font that
// main() sets up, i.e. what the first text costs (a font matched through fontconfig, its file opened with
// FreeType, the text shaped with HarfBuzz), which an empty window never draws. Fontconfig's own set-up the
// empty window pays too.
#include "panel/ui/panelfonts.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    Panel::usePanelFontResolution();
    QApplication app(argc, argv);
    Panel::usePanelFonts();

    QMainWindow window;
    window.setFixedSize(912, 317);
    auto *caption = new QLabel(QStringLiteral("Optical (V)"), &window);
    caption->setGeometry(20, 230, 61, 41);
    window.show();
    return app.exec();
}
