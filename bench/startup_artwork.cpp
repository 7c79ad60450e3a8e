// A second reference for the start-up figures: a main window of the panel's size that shows what the panel's
// form shows at start-up apart from its controls: the same images at the same label and icon sizes, and text
// on its buttons. The difference to the empty window is what the artwork and the fonts cost by themselves.
#include "startupprobe.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace
{

void addLed(QWidget *window, int x, int y, const char *image)
{
    auto *label = new QLabel(window);
    label->setGeometry(x, y, 31, 31);
    label->setScaledContents(true);
    label->setPixmap(QPixmap(QLatin1String(image)));
}

void addButton(QWidget *window, int x, int y, int width, const char *text, const char *image)
{
    auto *button = new QPushButton(QString::fromLatin1(text), window);
    button->setGeometry(x, y, width, 31);
    button->setIcon(QIcon(QLatin1String(image)));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFixedSize(912, 317);
    window.setWindowIcon(QIcon(QStringLiteral(":/images/Sine-Wave Inv.png")));
    addLed(&window, 420, 60, ":/images/LED_Grey.png");
    addLed(&window, 420, 160, ":/images/LED_Grey.png");
    addLed(&window, 320, 230, ":/images/OK.png");
    addButton(&window, 10, 50, 81, "Connect", ":/images/Arrow.png");
    addButton(&window, 330, 60, 81, "Connect", ":/images/Arrow.png");
    addButton(&window, 550, 230, 81, "Send", ":/images/Arrow.png");
    addButton(&window, 640, 230, 81, "Clear", ":/images/Arrow.png");
    addButton(&window, 420, 230, 61, "About", ":/images/HelpIcon.png");
    reportWhenShown(&window);
    window.show();
    return app.exec();
}
