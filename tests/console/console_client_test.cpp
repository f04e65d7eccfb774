// The console client in-process against a server on loopback. This binary is built with
// AddressSanitizer, so a write into the frame of a call that has returned fails the test.
#include "console/console_client.h"
#include "tests/support/server_harness.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

extern "C" const char* __asan_default_options() {
    // Qt keeps allocations until exit; leaks are not what this binary looks for.
    return "detect_stack_use_after_return=1:detect_leaks=0";
}

namespace kestrel::cli {
namespace {

TEST(ConsoleClient, ALaterTextChannelSignalDoesNotReachTheFinishedStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    server::testing::ServerFixture fixture;
    fixture.AddUser("ann");

    Options options;
    options.server = "127.0.0.1";
    options.name = "ann";
    options.password = server::testing::PasswordOf("ann");
    options.room = "0";
    options.answer = false;
    std::ostringstream out;
    ConsoleClient client(options, fixture.server().options().portOffset,
                         dir.filePath("inf.ini").toStdString(), out);
    ASSERT_TRUE(client.Start()) << out.str();
    const std::string printed = out.str();

    // Start's wait for the text channel is over; a repeated signal must find nobody waiting.
    emit client.session().textChannelOpened(false);
    EXPECT_EQ(out.str(), printed);
}

TEST(ConsoleClient, LeftoverTemporaryFilesAreRemovedAtStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    const std::filesystem::path root = dir.path().toStdString();
    const std::filesystem::path leftover = root / "images/tempfiles/7.zip";
    const std::filesystem::path received = root / "images/00/7.bmp";
    for (const auto& file : {leftover, received}) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "bytes";
    }

    Options options;
    options.answer = false;
    std::ostringstream out;
    ConsoleClient client(options, 0, root, out);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_TRUE(std::filesystem::exists(received)) << "received files stay";
}

} // namespace
} // namespace kestrel::cli
