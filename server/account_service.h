// The account channel: login, registration and the profile, one CdbMsg request at a time.
#pragma once

#include "core/db_msg.h"
#include "server/presence.h"
#include "server/server_options.h"
#include "server/store.h"

#include <QObject>
#include <list>
#include <memory>

class QTcpSocket;

namespace kestrel::server {

class TextRooms;

class AccountService : public QObject {
public:
    AccountService(Store& store, Logins& logins, TextRooms& rooms, const ServerOptions& options);
    ~AccountService() override;

    void Accept(QTcpSocket* socket);
    void Shutdown();

private:
    struct Connection;

    bool OnRequest(Connection& connection, const CdbMsg& request);
    void Login(Connection& connection, const CdbMsg& request);
    void Register(Connection& connection, const CdbMsg& request);
    void FetchProfile(Connection& connection, const CdbMsg& request);
    void StoreProfile(Connection& connection, const CdbMsg& request);
    // A reply with the account's profile (never its password) and the user's room tables.
    CdbMsg Reply(const Account& account, int code);

    Store& store_;
    Logins& logins_;
    TextRooms& rooms_;
    const ServerOptions& options_;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace kestrel::server
