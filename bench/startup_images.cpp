// One part of the panel's start-up on its own: the empty window plus the pictures the panel's form shows at
// start, loaded as the form loads them and drawn at the same sizes: the window icon, two grey LEDs and the OK
// image in 31 px labels, one arrow icon shared by four buttons and the help icon, all but the window icon
// from their copies drawn at the size shown. The buttons have no text.
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace
{

void addIndicator(QWidget *parent, int x, int y, const QString &image)
{
    auto *label = new QLabel(parent);
    label->setGeometry(x, y, 31, 31);
    label->setScaledContents(true);
    label->setPixmap(QPixmap(image));
}

void addButton(QWidget *parent, int x, int y, const QIcon &icon)
{
    auto *button = new QPushButton(parent);
    button->setGeometry(x, y, 81, 31);
    button->setIcon(icon);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setFixedSize(912, 317);
    window.setWindowIcon(QIcon(QStringLiteral(":/images/Sine-Wave Inv.png")));
    auto *central = new QWidget(&window);
    window.setCentralWidget(central);

    addIndicator(central, 420, 60, QStringLiteral(":/images/small/LED_Grey.png"));
    addIndicator(central, 420, 160, QStringLiteral(":/images/small/LED_Grey.png"));
    addIndicator(central, 320, 230, QStringLiteral(":/images/small/OK.png"));
    const QIcon arrow(QStringLiteral(":/images/small/Arrow.png"));
    addButton(central, 10, 50, arrow);
    addButton(central, 330, 60, arrow);
    addButton(central, 550, 230, arrow);
    addButton(central, 640, 230, arrow);
    addButton(central, 420, 230, QIcon(QStringLiteral(":/images/small/HelpIcon.png")));

    window.show();
    return app.exec();
}
