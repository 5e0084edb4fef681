#include "AppWindow.h"

AppWindow::AppWindow(const carvalis::ScaleRatios &ratios, QWidget *parent)
    : QDialog(parent), ui(new Application(ratios))
{
    ui->setupUi(this);
    show();
}

AppWindow::~AppWindow() { delete ui; }
