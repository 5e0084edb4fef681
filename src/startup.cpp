#include "startup.h"

#include "AppWindow.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

std::unique_ptr<AppWindow> startWindow(const QStringList &arguments)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    auto window = std::make_unique<AppWindow>(carvalis::ScaleRatios::fromScreenSize(screen.width(), screen.height()));
    if (!arguments.isEmpty()) {
        // The path field then reads as after the file dialog, which gives absolute paths.
        const QString &path = arguments.first();
        window->openDatabaseFile(path.isEmpty() ? path : QFileInfo(path).absoluteFilePath());
    }
    return window;
}
