#include "apps/kestrel-server/command_line.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // GLib's event loop takes time in proportion to all the sockets it watches whenever one
    // socket's watch changes; Qt's own loop does not.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return kestrel::server::RunCommandLine(arguments);
}
