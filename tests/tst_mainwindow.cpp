/*
 * Builds one panel and checks that it is 912 by 317 pixels and cannot be resized.
 */
#include "support/panelfixture.h"

#include <QtTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void windowComesUpWithItsFixedSize()
    {
        auto window = makePanel();
        QCOMPARE(window->size(), QSize(912, 317));
        QCOMPARE(window->minimumSize(), window->maximumSize());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
