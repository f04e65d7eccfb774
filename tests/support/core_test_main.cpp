#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The event loop the server runs on in use.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
