// The account channel: login, registration and the profile, one CdbMsg request at a time. A
// request that needs the password hashed or checked is answered when a worker has done that;
// meanwhile the connection's later requests wait, so replies keep their order.
#pragma once

#include "protocol/core/db_msg.h"
#include "server/core/hash_jobs.h"
#include "server/core/presence.h"
#include "server/core/server_options.h"
#include "server/store/store.h"

#include <QObject>
#include <functional>
#include <list>
#include <memory>

class QTcpSocket;

namespace kestrel::server {

class AccountService : public QObject {
    Q_OBJECT
public:
    // Tells the rooms that a profile changed; their later user lists show it.
    using ProfileChanged = std::function<void(const Account&)>;

    AccountService(Store& store, Presence& presence, ProfileChanged profileChanged,
                   const ServerOptions& options);
    ~AccountService() override;

    void Accept(QTcpSocket* socket);
    void Shutdown();

private:
    struct Connection;

    bool OnRequest(Connection& connection, const CdbMsg& request);
    void Login(Connection& connection, const CdbMsg& request);
    void Register(Connection& connection, const CdbMsg& request);
    void RefuseLogin(Connection& connection, const std::string& name);
    // Ends the account session: the store cannot answer for the account now.
    void CloseForStore(Connection& connection);
    void FinishLogin(Connection& connection, const Account& account, bool verified);
    void FinishRegister(Connection& connection, Account account, const CdbMsg& refusal);
    void FetchProfile(Connection& connection, const CdbMsg& request);
    void StoreProfile(Connection& connection, const CdbMsg& request);
    // Stores the profile of `request` and, when not empty, the new password hash.
    void SaveProfile(Connection& connection, const CdbMsg& request, std::string passwordHash);
    void RefuseProfileChange(Connection& connection, const QString& reason);
    // The account named `name` when it is logged in from the connection's peer; else logs why
    // `what` is refused.
    std::optional<Account> OwnAccount(Connection& connection, const std::string& name,
                                      const char* what);
    // Runs `work` on a hash worker and `done` with its result on this thread, holding the
    // connection's later requests until then. False when the pending-job bounds refuse it.
    template <class Work, class Done> bool Offload(Connection& connection, Work work, Done done);
    // A reply with the account's profile (never its password) and the user's room tables.
    CdbMsg Reply(const Account& account, int code);

    Store& store_;
    Presence& presence_;
    ProfileChanged profileChanged_;
    const ServerOptions& options_;
    std::list<std::unique_ptr<Connection>> connections_;
    // Last, so destroyed first: no result arrives once the connections are going.
    HashJobs hashJobs_;
};

} // namespace kestrel::server
