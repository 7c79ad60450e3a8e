#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The panel's text-only options print and end before any window: they need no display, as over ssh, in a
// package's build or in a terminal without X.
class TestPanelCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void printsWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("contains");
        // The usage line names the program as it was called.
        const QString usage = QStringLiteral("Usage: " LUMATROL_DRIVER_PATH " [options]\n");

        QTest::newRow("--help lists the options") << QStringList{"--help"} << usage << "--record <FILE>";
        QTest::newRow("-h as --help") << QStringList{"-h"} << usage << "--version";
        QTest::newRow("--help-all lists Qt's options too")
            << QStringList{"--help-all"} << usage << "-platform";
        QTest::newRow("--version names the version")
            << QStringList{"--version"} << "lumatrol-driver " LUMATROL_VERSION "\n"
            << "";
        QTest::newRow("help wins over a platform that needs a display")
            << QStringList{"-platform", "xcb", "--help"} << usage << "--record <FILE>";
    }

    void printsWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, start);
        QFETCH(QString, contains);
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess panel;
        panel.setProcessEnvironment(environment);
        panel.setProgram(QStringLiteral(LUMATROL_DRIVER_PATH));
        panel.setArguments(arguments);
        panel.start();
        QVERIFY(panel.waitForFinished(20000));
        const QString printed = QString::fromUtf8(panel.readAllStandardOutput());
        const QString errors = QString::fromUtf8(panel.readAllStandardError());
        QVERIFY2(panel.exitStatus() == QProcess::NormalExit && panel.exitCode() == 0, qPrintable(errors));
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY2(printed.startsWith(start), qPrintable(printed));
        QVERIFY2(printed.contains(contains), qPrintable(printed));
    }
};

QTEST_GUILESS_MAIN(TestPanelCommandLine)
#include "tst_panelcommandline.moc"
