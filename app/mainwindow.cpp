#include "app/mainwindow.h"

#include "app/panelconstants.h"
#include "ui/editorfocus.h"
#include "ui/mainwindowform.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

namespace
{
// The form shows the indicators as 31 px copies. A label scales its picture to its size in device pixels, so
// a scaled screen needs the copy drawn at twice that size, and beyond twice the original. (The buttons' icons
// find their @2x copies by themselves.)
QPixmap indicatorForScaledScreen(const QString &name, qreal scale)
{
    return QPixmap(scale > 2 ? QStringLiteral(":/images/") + name
                             : QStringLiteral(":/images/small/") + QString(name).replace(".png", "@2x.png"));
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setFixedSize(width(), height());
    const qreal scale = qApp->devicePixelRatio();
    if (scale > 1) {
        const QPixmap grey = indicatorForScaledScreen(QStringLiteral("LED_Grey.png"), scale);
        ui->USBLED->setPixmap(grey);
        ui->TCPLED->setPixmap(grey);
        ui->SysStatusLED->setPixmap(indicatorForScaledScreen(QStringLiteral("OK.png"), scale));
    }

    editorFocus = new EditorFocus(this);
    for (QAbstractSpinBox *editor :
         {static_cast<QAbstractSpinBox *>(ui->FrequencySetting),
          static_cast<QAbstractSpinBox *>(ui->Amplitude), static_cast<QAbstractSpinBox *>(ui->PhaseGain),
          static_cast<QAbstractSpinBox *>(ui->TuneVal)})
        editorFocus->watch(editor);

    QSettings settings(Lumatrol::settingsOrganization, Lumatrol::settingsApplication);
    ui->HostIP->setText(settings.value(Lumatrol::hostSettingsKey, Lumatrol::defaultHost).toString());

    // The Ethernet link's own timer, so that the poll timer stays the window's one timer.
    ethernetDeadline = new QTimer(&tcpSocket);
    ethernetDeadline->setSingleShot(true);
    connect(ethernetDeadline, &QTimer::timeout, this, &MainWindow::ethernetDeadlinePassed);

    pollTimer = new QTimer(this);
    serialPort = new QSerialPort(this);

    // Probes the serial ports before the window is first shown.
    FindSerialPorts();

    connect(pollTimer, &QTimer::timeout, this, &MainWindow::SendPeriodicCmd);
}

MainWindow::~MainWindow()
{
    QSettings settings(Lumatrol::settingsOrganization, Lumatrol::settingsApplication);
    settings.setValue(Lumatrol::hostSettingsKey, ui->HostIP->text());

    // No link handler may run on a half-destroyed window.
    tcpSocket.disconnect(this);
    tcpSocket.disconnectFromHost();

    delete ui;
}
