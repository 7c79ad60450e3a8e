/*
 * Builds a dialog from its form and frees that form.
 */
#include "panel/ui/about.h"

#include "ui_about.h"

About::About(QWidget *parent) : QDialog(parent), ui(new Ui::About)
{
    ui->setupUi(this);
}

About::~About()
{
    delete ui;
}
