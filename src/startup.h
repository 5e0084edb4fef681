#pragma once
// What the window does at start-up, apart from the application object and the
// event loop: shared by main() and the tests.

#include <QStringList>

#include <memory>

class AppWindow;

// Builds the main window scaled to the primary screen and shows it; when the
// command line names a database (`arguments` without the program name, as a
// file manager passes it), opens it as "Open Database" would. Arguments after
// the first are ignored: the window holds one database.
std::unique_ptr<AppWindow> startWindow(const QStringList &arguments);
