// The texts shown when a file transfer's connection fails. Users and existing documentation
// know them by the Windows Sockets codes, so a system error is first mapped to its code.
#pragma once

#include <string_view>

namespace kestrel::files {

// ECONNREFUSED 10061, ECONNRESET and EPIPE 10054, EADDRINUSE 10048, ENOTCONN 10057, ENOTSOCK
// 10038, EAGAIN 10035; 0 for any other errno value.
int WindowsSocketsCode(int posixErrno);

// The message for a Windows Sockets code, UTF-8 (convert with Gbk() for the prompt port);
// "一般性错误" for codes without a text of their own.
std::string_view SocketErrorText(int windowsSocketsCode);

// Both steps at once.
std::string_view SocketErrorTextForErrno(int posixErrno);

} // namespace kestrel::files
