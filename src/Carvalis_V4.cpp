#include "Carvalis_V4.h"

#include <QDialog>
#include <QTabWidget>

Application::Application(const carvalis::ScaleRatios &r) : ratios(r) {}

void Application::setupUi(QDialog *window)
{
    tabWidget = new QTabWidget(window);
    retranslateUi(window);
}

void Application::retranslateUi(QDialog *) {}
