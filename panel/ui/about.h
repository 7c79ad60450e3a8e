#pragma once

#include <QDialog>

namespace Ui
{
class About;
}

// Names the product and shows the licence that parts of the panel are released under.
class About : public QDialog
{
    Q_OBJECT

public:
    explicit About(QWidget *parent = nullptr);
    ~About() override;

private:
    Ui::About *ui;
};
