/*
 * Builds a panel window for tests and operates it through its own widgets and slots, so the
 * panel's handlers run.
 */
#include "tests/support/panelfixture.h"

#include "panel/link/serialportlist.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>

std::unique_ptr<MainWindow> makePanel()
{
    // Set before the window is built, or start-up discovery could probe the machine's real ports.
    Panel::setSerialPortSourceForTesting([] { return QList<Panel::SerialPortEntry>{}; });
    return std::make_unique<MainWindow>();
}

void invokeSlot(MainWindow *window, const char *slot)
{
    // A direct call has finished when this returns; a slot name that does not match ends the test
    // program.
    if (!QMetaObject::invokeMethod(window, slot, Qt::DirectConnection))
        qFatal("no slot %s", slot);
}

void connectEthernet(MainWindow *window, const QString &host)
{
    Q_ASSERT(host.startsWith(QLatin1String("127.")));
    child<QLineEdit>(window, "HostIP")->setText(host);
    child<QPushButton>(window, "EthernetConnect")->click();
}

namespace
{
// QSlider keeps initStyleOption protected; a member pointer taken through a subclass reaches it.
struct SliderProbe : QSlider {
    using QSlider::initStyleOption;
};
} // namespace

QPoint sliderHandleCentre(QSlider *slider)
{
    QStyleOptionSlider option;
    // The using-declaration only changes access, so the pointer's type is still that of a QSlider
    // member and it can be applied to a plain QSlider.
    void (QSlider::*init)(QStyleOptionSlider *) const = &SliderProbe::initStyleOption;
    (slider->*init)(&option);
    return slider->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
        .center();
}
