#pragma once

// The generated form, for the files that reach the window's widgets. It keeps the combo box size policy the
// window was designed with, which Qt 5.15 marks as deprecated; the warning is silenced here and nowhere else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include "ui_mainwindow.h"
#pragma GCC diagnostic pop
