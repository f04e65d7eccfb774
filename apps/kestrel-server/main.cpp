#include "apps/kestrel-server/command_line.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return kestrel::server::RunCommandLine(arguments);
}
