#pragma once

class QWidget;

// Prints "shown <CLOCK_MONOTONIC ns> <VmHWM KiB>" once the window has been painted for the first time, then
// quits the application. The runner compares the time with the moment it started this process.
void reportWhenShown(QWidget *window);
