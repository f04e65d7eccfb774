// The command line of kestrel-server: serving, and setting up users and rooms in a data
// folder.
#pragma once

#include <QStringList>

namespace kestrel::server {

// Runs the command line (without the program name) and returns the exit status: 0 done,
// 1 the operation failed, 2 the command line is wrong. Needs a QCoreApplication.
int RunCommandLine(const QStringList& arguments);

} // namespace kestrel::server
