/*
 * Runs the console client. It parses the arguments and answers --help and --version at once. It
 * then validates the port offset, TLS port shift and media files before touching the data folder.
 * Any such error exits with kExitUsage before a client exists. Seeding the data root only warns on
 * failure. A ConsoleClient then runs inside the Qt event loop until it emits finished, whose code
 * becomes the exit status.
 */
#include "console/cli_options.h"
#include "console/console_client.h"
#include "platform/data_root.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QTimer>
#include <iostream>
#include <unistd.h>

int main(int argc, char* argv[]) {
    using namespace kestrel;
    QCoreApplication app(argc, argv);
    const cli::ParseResult parsed =
        cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.showHelp) {
        std::cout << cli::HelpText();
        return cli::kExitOk;
    }
    if (parsed.showVersion) {
        std::cout << "kestrel-cli " << KESTREL_VERSION << '\n';
        return cli::kExitOk;
    }
    if (!parsed.error.empty()) {
        std::cerr << "kestrel-cli: " << parsed.error << "\nTry kestrel-cli --help.\n";
        return cli::kExitUsage;
    }
    const cli::Options& options = parsed.options;
    const PortOffset offset = ResolvePortOffset(options.portOffset);
    if (!offset.ok()) {
        std::cerr << "kestrel-cli: " << offset.error << '\n';
        return cli::kExitUsage;
    }
    // The shift is only checked here and the resolved value is dropped; the client later gets the
    // raw option inside options.
    if (const PortOffset shift = ResolveTlsPortShift(options.tlsPortShift, offset.value);
        !shift.ok()) {
        std::cerr << "kestrel-cli: " << shift.error << '\n';
        return cli::kExitUsage;
    }
    if (const std::string problem = cli::PrepareMediaFiles(options); !problem.empty()) {
        std::cerr << "kestrel-cli: " << problem << '\n';
        return cli::kExitUsage;
    }
    const auto root = ResolveDataRoot(options.home);
    if (const SeedResult seeded = SeedDataRoot(root, InstalledDefaultsDir()); !seeded.ok())
        std::cerr << "kestrel-cli: " << seeded.error << " (remembered logins are not kept)\n";

    // isatty tells the client whether stdout is a terminal.
    cli::ConsoleClient client(options, offset.value, root, std::cout, ::isatty(STDOUT_FILENO) != 0);
    int exitCode = cli::kExitOk;
    // The connection is made before Start, so a finished signal emitted during Start still records
    // its code in exitCode.
    QObject::connect(&client, &cli::ConsoleClient::finished, &app, [&](int code) {
        exitCode = code;
        app.exit(code);
    });
    // If Start fails after finished already supplied a non-OK code, that code wins; otherwise the
    // failure maps to kExitFailed.
    if (!client.Start())
        return exitCode != cli::kExitOk ? exitCode : cli::kExitFailed;
    app.exec();
    return exitCode;
}
