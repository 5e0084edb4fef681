#include "main.h"

#include "AppWindow.h"

#include <QApplication>
#include <QScreen>

#include <clocale>

int carvalisMain(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Qt has set the user's locale; numbers must never follow it (the workbook
    // library and every C formatting call read LC_NUMERIC).
    std::setlocale(LC_NUMERIC, "C");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const carvalis::ScaleRatios ratios = carvalis::ScaleRatios::fromScreenSize(screen.width(), screen.height());
    AppWindow window(ratios);
    return application.exec();
}

int main(int argc, char **argv) { return carvalisMain(argc, argv); }
