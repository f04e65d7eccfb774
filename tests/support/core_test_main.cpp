#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef KESTREL_SERVER_EVENT_LOOP
    // The server's tests run on the event loop the server itself runs on; the clients' tests
    // keep the default one the clients run on.
    qputenv("QT_NO_GLIB", "1");
#endif
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
