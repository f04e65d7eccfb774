// The kestrel-server program run by a test as an operator runs it: a command to its end, or a
// server serving at a port offset of its own.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kestrel::server::testing {

struct ServerOutcome {
    int exitCode = -1; // -1 when the program crashed or did not end
    QString out, err;
};

// Runs `kestrel-server arguments` to its end with `input` on its standard input.
ServerOutcome
RunServer(const QStringList& arguments, const QByteArray& input = {},
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Starts `server` serving with `arguments` (in the environment set on it) at a port offset no
// other program uses; the offset once it listens, or 0 when it would not start.
int StartServing(QProcess& server, const QStringList& arguments);

} // namespace kestrel::server::testing
