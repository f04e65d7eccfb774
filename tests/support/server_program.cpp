/*
 * Runs the KESTREL_SERVER_BINARY program as a child process in one of two ways: RunServer runs it
 * to its end and keeps its exit code and output, and StartServing leaves it serving, trying
 * another port offset only when its error output mentions an address.
 */
#include "tests/support/server_program.h"

#include "tests/support/wait.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrel::server::testing {

ServerOutcome RunServer(const QStringList& arguments, const QByteArray& input,
                        const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KESTREL_SERVER_BINARY), arguments);
    EXPECT_TRUE(process.waitForStarted());
    if (!input.isEmpty())
        process.write(input);
    // Gives the program end of input, so one that reads standard input is not left waiting.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

int StartServing(QProcess& server, const QStringList& arguments) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Offsets run from 10000 in steps of 211, up to 51989. With pid 1000, the first try gives
        // 31311 and the second gives 39118.
        const int offset = 10000 + 211 * ((getpid() + 101 + attempt * 37) % 200);
        server.start(QStringLiteral(KESTREL_SERVER_BINARY),
                     arguments + QStringList{"--port-offset", QString::number(offset)});
        if (!server.waitForStarted())
            return 0;
        // Peeking leaves the output unread. The offset is returned only if the server printed
        // listening and is still running.
        if (test::WaitUntil([&] {
                return server.state() != QProcess::Running ||
                       server.peek(4096).contains("listening");
            }) &&
            server.state() == QProcess::Running)
            return offset;
        server.waitForFinished();
        // Only ports taken by another program are worth another try.
        if (!server.readAllStandardError().contains("address"))
            return 0;
    }
    return 0;
}

} // namespace kestrel::server::testing
