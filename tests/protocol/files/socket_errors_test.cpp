/*
 * Checks how system errno values map to Windows Sockets codes and their text. Each listed errno
 * must give its own code and message, while any other errno, zero and -1 included, gets the
 * general message. SocketErrorText is also checked on codes passed in directly.
 */
#include "protocol/files/socket_errors.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace kestrel::files {
namespace {

TEST(SocketErrorText, SystemErrorsShowTheirWindowsSocketsText) {
    struct Case {
        int error;
        int code;
        std::string_view text;
    };
    // Different errno values can share a code and text: ECONNRESET and EPIPE both expect 10054.
    const Case cases[] = {
        {ECONNREFUSED, 10061, "连接的尝试被拒绝"},
        {ECONNRESET, 10054, "与主机的连接被关闭"},
        {EPIPE, 10054, "与主机的连接被关闭"},
        {EADDRINUSE, 10048, "特定的地址已在使用中"},
        {ENOTCONN, 10057, "对方没有启动"},
        {ENOTSOCK, 10038, "在一个非套接字上尝试了一个操作"},
        {EAGAIN, 10035, "对方已经关闭"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsSocketsCode(c.error), c.code) << c.error;
        EXPECT_EQ(SocketErrorTextForErrno(c.error), c.text) << c.error;
    }
}

TEST(SocketErrorText, OtherErrorsAreGeneral) {
    for (int error : {0, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH, EACCES, -1})
        EXPECT_EQ(SocketErrorTextForErrno(error), "一般性错误") << error;
    // A code that is passed in directly and has its own text keeps it, even though no errno in the
    // table maps to it; 10060 gets the general text.
    EXPECT_EQ(SocketErrorText(10093), "初始化错误");
    EXPECT_EQ(SocketErrorText(10060), "一般性错误");
}

} // namespace
} // namespace kestrel::files
