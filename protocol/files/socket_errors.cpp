/*
 * Maps POSIX socket errno values to Windows Sockets codes, and those codes to fixed UTF-8
 * messages. SocketErrorTextForErrno chains the two, so an unmapped errno becomes code 0 and gets
 * the general message.
 */
#include "protocol/files/socket_errors.h"

#include <cerrno>

namespace kestrel::files {

int WindowsSocketsCode(int posixErrno) {
    switch (posixErrno) {
    case ECONNREFUSED:
        return 10061;
    case ECONNRESET:
    case EPIPE:
        return 10054;
    case EADDRINUSE:
        return 10048;
    case ENOTCONN:
        return 10057;
    case ENOTSOCK:
        return 10038;
    case EAGAIN:
        return 10035;
    default:
        return 0;
    }
}

std::string_view SocketErrorText(int windowsSocketsCode) {
    switch (windowsSocketsCode) {
    case 10035:
        return "对方已经关闭";
    case 10038:
        return "在一个非套接字上尝试了一个操作";
    case 10048:
        return "特定的地址已在使用中";
    case 10054:
        return "与主机的连接被关闭";
    case 10057:
        return "对方没有启动";
    case 10061:
        return "连接的尝试被拒绝";
    // No errno maps to this code; its text is reached only through SocketErrorText directly.
    case 10093:
        return "初始化错误";
    default:
        return "一般性错误";
    }
}

std::string_view SocketErrorTextForErrno(int posixErrno) {
    return SocketErrorText(WindowsSocketsCode(posixErrno));
}

} // namespace kestrel::files
