#include "app/mainwindow.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The window's fixed geometry was laid out for Arial-width text; wider default fonts (DejaVu Sans on most
    // Linux desktops) clip the captions. Arial, or a metric-compatible font, keeps them whole.
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial"));
    QApplication::setFont(font);

    MainWindow window;
    window.show();
    return app.exec();
}
