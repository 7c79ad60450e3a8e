#include "app/mainwindow.h"

void MainWindow::ReadSerData()
{
    // Filled in with the reply decoding.
}
