#pragma once
// Helpers shared by the test programs.

#include <QString>

class QWidget;
#include <functional>
#include <string>

namespace testsupport {

// Path of a file in the source tree, e.g. "examples/demo-database.csv".
QString sourcePath(const QString &relative);
// Path of the built command-line tool.
QString cliPath();

std::string readBytes(const QString &path);
void writeBytes(const QString &path, const std::string &bytes);

// Runs `action` on the next modal widget to appear (found from a zero-delay
// timer, retried until one shows), e.g. to pick a file or press a button.
void whenModalAppears(std::function<void(QWidget *)> action);

} // namespace testsupport
