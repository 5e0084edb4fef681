#include "main.h"

#include "AppWindow.h"
#include "file_io.h"
#include "startup.h"

#include <QApplication>

#include <clocale>

int carvalisMain(int argc, char **argv)
{
    QApplication application(argc, argv);
    // Qt has set the user's locale; numbers must never follow it (the workbook
    // library and every C formatting call read LC_NUMERIC).
    std::setlocale(LC_NUMERIC, "C");
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(CARVALIS_APP_ID));
    const std::unique_ptr<AppWindow> window = startWindow(application.arguments().mid(1));
    return application.exec();
}

int main(int argc, char **argv)
{
    carvalis::openClosedStandardDescriptors();
    carvalis::ignoreFileSizeSignal();
    return carvalisMain(argc, argv);
}
