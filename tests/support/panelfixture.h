#pragma once

#include "panel/app/mainwindow.h"
#include "panel/session.h"

#include <QSlider>
#include <QWidget>
#include <QtTest>

#include <memory>

// A widget of the window by object name; fails the test when it is missing.
template <typename T> T *child(QObject *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

// A fresh panel with no serial ports offered, so start-up discovery finds nothing and blocks for nothing.
std::unique_ptr<MainWindow> makePanel();

// Calls a private slot of the window by name, as a signal would.
void invokeSlot(MainWindow *window, const char *slot);

// Where an operator grabs a slider: its handle's centre, from the same style option the slider paints with.
QPoint sliderHandleCentre(QSlider *slider);

// Points the host field at a loopback unit and clicks Connect.
void connectEthernet(MainWindow *window, const QString &host);
