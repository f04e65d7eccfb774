/*
 * Serves the account channel: each accepted socket becomes a Connection whose RecordLink hands
 * CdbMsg requests to OnRequest, which dispatches to login, registration, profile fetch or profile
 * store. Password checks and hashes go through Offload to HashJobs workers; the link is paused
 * meanwhile and resumed after the result's callback has run on this thread. A store that cannot
 * answer closes the connection. Refusals differ by request: login stays silent, registration
 * echoes the request as kNameTaken, and profile requests close. Reply builds every answer from the
 * account, the store's room tables and presence counts.
 */
#include "server/core/account_service.h"

#include "net/gbk_qt.h"
#include "net/tls_socket.h"
#include "protocol/core/gbk.h"
#include "server/core/record_link.h"
#include "server/core/wire_forms.h"

#include <QDebug>
#include <QTcpSocket>
#include <algorithm>

namespace kestrel::server {

namespace {

// Profile image indexes are clamped into 0 to 15: 20 becomes 15, -3 becomes 0.
constexpr int kImageCount = 16;
// Profile texts go into every user-list line; a room's list must stay far below the record
// size a client accepts.
constexpr std::size_t kMaxProfileText = 64;

// Keeps the prefix gbk::PrefixLength measures out for a limit of kMaxProfileText bytes; the result
// is a copy, not a view into the request.
std::string ProfileText(std::string_view text) {
    return std::string(text.substr(0, gbk::PrefixLength(text, kMaxProfileText)));
}

// Copies only the profile fields; name, password hash and grade are left for the caller to set.
void CopyProfile(Account& account, const CdbMsg& request) {
    account.sex = ProfileText(request.sex);
    account.company = ProfileText(request.company);
    account.duty = ProfileText(request.duty);
    account.mailbox = ProfileText(request.mailbox);
    // Age is clamped into 0 to 200: 250 is stored as 200, -1 as 0.
    account.age = std::clamp(request.age, 0, 200);
    account.image = std::clamp(request.image, 0, kImageCount - 1);
}

} // namespace

// A QObject so that a result of a hash worker that arrives after it closed is dropped.
struct AccountService::Connection : QObject {
    // The label prefixes every log line for this connection; a TlsSocket marks the connection as
    // encrypted.
    Connection(QTcpSocket* socket, const ServerOptions& options)
        : link(socket, PeerLabel(QStringLiteral("account"), *socket), options.link),
          encrypted(qobject_cast<TlsSocket*>(socket) != nullptr) {}
    RecordLink<CdbMsg> link;
    // On a TLS port: a login gets a session token.
    bool encrypted;
};

AccountService::AccountService(Store& store, Presence& presence, ProfileChanged profileChanged,
                               const ServerOptions& options)
    : store_(store), presence_(presence), profileChanged_(std::move(profileChanged)),
      options_(options), hashJobs_(options.hashJobs) {}

AccountService::~AccountService() = default;

void AccountService::Accept(QTcpSocket* socket) {
    auto owned = std::make_unique<Connection>(socket, options_);
    Connection& connection = *owned;
    connections_.push_back(std::move(owned));
    // The callbacks hold a reference to the Connection; that stays valid because connections_
    // holds each one by unique_ptr in a list.
    connection.link.Start(
        [this, &connection](CdbMsg& request) { return OnRequest(connection, request); },
        [this, &connection](const QString&) {
            // Removal is deferred to the event loop so the Connection and its link are not
            // destroyed inside the link's own close callback.
            QTimer::singleShot(0, this, [this, target = &connection] {
                connections_.remove_if([target](const auto& c) { return c.get() == target; });
            });
        });
}

void AccountService::Shutdown() {
    for (auto& connection : connections_)
        connection->link.Close(QStringLiteral("server stops"));
    // Destroying the Connections drops any hash result still on its way to them.
    connections_.clear();
}

// Returns false once the link is closed, whether by kEnd or by a handler that closed it, such as a
// refused profile request.
bool AccountService::OnRequest(Connection& connection, const CdbMsg& request) {
    switch (request.code) {
    case account::kLogin:
        Login(connection, request);
        break;
    case account::kRegister:
        Register(connection, request);
        break;
    case account::kFetchProfile:
        FetchProfile(connection, request);
        break;
    case account::kStoreProfile:
        StoreProfile(connection, request);
        break;
    case account::kEnd:
        connection.link.Close(QStringLiteral("account session ended"));
        return false;
    default:
        qInfo().noquote() << connection.link.label() << "unknown request code" << request.code;
        break;
    }
    return connection.link.open();
}

template <class Work, class Done>
bool AccountService::Offload(Connection& connection, Work work, Done done) {
    // The job is tied to the peer and to the Connection, so a result for a connection that is gone
    // is dropped.
    const bool started = hashJobs_.Run(connection.link.peer(), &connection, std::move(work),
                                       [&connection, done = std::move(done)](auto result) mutable {
                                           done(std::move(result));
                                           connection.link.Resume();
                                       });
    // Pausing holds the connection's later requests until `done` has run and Resume is called, so
    // replies keep their order.
    if (started)
        connection.link.Pause();
    else
        qWarning().noquote() << connection.link.label() << "too many password checks pending";
    return started;
}

void AccountService::Login(Connection& connection, const CdbMsg& request) {
    const AccountLookup lookup = store_.LookUpAccount(request.name);
    // A failed lookup is not the same as a missing name: the first closes, the second is refused.
    if (lookup.storeFailed) {
        CloseForStore(connection);
        return;
    }
    const std::optional<Account>& account = lookup.account;
    // False both for an unknown name, which costs no hash, and for a check the job bounds refused;
    // each case ends in a silent refusal.
    const bool started =
        account && Offload(
                       connection,
                       [password = request.password, hash = account->passwordHash] {
                           return VerifyPassword(password, hash);
                       },
                       [this, &connection, found = *account](bool verified) {
                           FinishLogin(connection, found, verified);
                       });
    if (!started)
        RefuseLogin(connection, request.name);
}

void AccountService::RefuseLogin(Connection& connection, const std::string& name) {
    // No reply: the client reports the failure itself when no success comes.
    qInfo().noquote() << connection.link.label() << "login refused for" << FromGbk(name);
}

void AccountService::CloseForStore(Connection& connection) {
    // No reply code says so: the closed connection tells the client at once that nothing
    // comes, and it reports its failure.
    connection.link.Close(QStringLiteral("refused: the store is unavailable"));
}

// Steps run in order: password verified, then the token made (only on a TLS connection), then the
// room check, then presence. A failure at any step stops before presence records a login.
void AccountService::FinishLogin(Connection& connection, const Account& account, bool verified) {
    if (!verified) {
        RefuseLogin(connection, account.name);
        return;
    }
    std::optional<SessionToken> token;
    if (connection.encrypted && !(token = NewSessionToken())) {
        qWarning().noquote() << connection.link.label() << "no random bytes for a session token";
        RefuseLogin(connection, account.name);
        return;
    }
    // An empty optional means the store could not answer; true means the user is already in a room
    // elsewhere.
    const std::optional<bool> elsewhere = store_.InARoomElsewhere(account.name);
    if (!elsewhere) {
        CloseForStore(connection);
        return;
    }
    // When the user is in a room elsewhere, presence is not asked at all; either refusal gets
    // kNameLoggedIn.
    if (*elsewhere || !presence_.LogIn(account.name, connection.link.peer(), token)) {
        CdbMsg reply = Reply(account, account::kNameLoggedIn);
        reply.grade = account::kNameLoggedIn; // never read as a successful login's grade
        connection.link.Send(reply);
        return;
    }
    QDebug line = qInfo().noquote();
    line << connection.link.label() << "logged in:" << FromGbk(account.name);
    if (token)
        line << "(session token given)";
    // The token right before the reply, in one write: the client closes the channel on the reply.
    QByteArray bytes = RecordBytes(Reply(account, account::kLoginAccepted));
    if (token)
        bytes.prepend(QByteArray::fromStdString(EncodeSessionToken(*token)));
    connection.link.SendEncoded(bytes);
}

void AccountService::Register(Connection& connection, const CdbMsg& request) {
    // The refusal echoes the request with its password cleared, so no refusal sends a password
    // back.
    CdbMsg refusal = request;
    refusal.password.clear();
    refusal.code = account::kNameTaken;
    // A password the login dialog would not send could never be used.
    if (!ValidAccountName(request.name) || request.password.size() < kMinPassword) {
        qInfo().noquote() << connection.link.label() << "registration refused: invalid name"
                          << FromGbk(request.name) << "or password too short";
        connection.link.Send(refusal);
        return;
    }
    Account account;
    account.name = request.name;
    CopyProfile(account, request);
    // Every new account starts at grade 1.
    account.grade = 1;
    const AccountLookup existing = store_.LookUpAccount(account.name);
    if (existing.storeFailed) {
        CloseForStore(connection);
        return;
    }
    // A taken name costs no hash.
    const bool started =
        !existing.account && Offload(
                                 connection,
                                 [password = request.password, cost = options_.hashCost] {
                                     return HashPassword(password, cost);
                                 },
                                 [this, &connection, account, refusal](std::string hash) mutable {
                                     account.passwordHash = std::move(hash);
                                     FinishRegister(connection, std::move(account), refusal);
                                 });
    // With no hash made, whether the name is taken or the job bounds refused the hash,
    // FinishRegister gets an empty hash and sends the refusal.
    if (!started)
        FinishRegister(connection, std::move(account), refusal);
}

void AccountService::FinishRegister(Connection& connection, Account account,
                                    const CdbMsg& refusal) {
    // An empty hash covers a taken name, a refused job and a failed hash; CreateAccount is tried
    // only with a hash in hand.
    if (account.passwordHash.empty() || !store_.CreateAccount(account)) {
        // A name taken meanwhile is refused as taken; a store that cannot say so, by closing.
        if (!account.passwordHash.empty() && store_.LookUpAccount(account.name).storeFailed) {
            CloseForStore(connection);
            return;
        }
        qInfo().noquote() << connection.link.label() << "registration refused for"
                          << FromGbk(account.name);
        connection.link.Send(refusal);
        return;
    }
    qInfo().noquote() << connection.link.label() << "registered:" << FromGbk(account.name);
    connection.link.Send(Reply(account, account::kRegistered));
}

std::optional<Account> AccountService::OwnAccount(Connection& connection, const std::string& name,
                                                  const char* what) {
    // FindAccount gives no store-failure flag, so a store that cannot answer is refused the same
    // way as a missing account.
    std::optional<Account> account = store_.FindAccount(name);
    // Refused unless presence has this account logged in from this connection's peer.
    if (!account || !presence_.LoggedInFrom(account->name, connection.link.peer())) {
        qWarning().noquote() << connection.link.label() << what << "of" << FromGbk(name)
                             << "refused: not logged in from this address";
        return std::nullopt;
    }
    return account;
}

void AccountService::FetchProfile(Connection& connection, const CdbMsg& request) {
    // On success the profile is sent with kProfileFollows; otherwise the connection is closed.
    if (const std::optional<Account> account = OwnAccount(connection, request.name, "profile"))
        connection.link.Send(Reply(*account, account::kProfileFollows));
    else
        // No reply code says "refused" either: the closed connection tells the client at once.
        connection.link.Close(QStringLiteral("profile refused: not logged in from this address"));
}

void AccountService::StoreProfile(Connection& connection, const CdbMsg& request) {
    // Ownership is checked before any hashing, so a request for another user's account costs no
    // hash.
    if (!OwnAccount(connection, request.name, "profile change")) {
        RefuseProfileChange(connection, QStringLiteral("not logged in from this address"));
        return;
    }
    // An empty password keeps the current one.
    if (request.password.empty()) {
        SaveProfile(connection, request, {});
        return;
    }
    const bool started = Offload(
        connection,
        [password = request.password, cost = options_.hashCost] {
            return HashPassword(password, cost);
        },
        [this, &connection, request](std::string hash) {
            if (hash.empty())
                RefuseProfileChange(connection, QStringLiteral("password hashing failed"));
            else
                SaveProfile(connection, request, std::move(hash));
        });
    if (!started)
        RefuseProfileChange(connection, QStringLiteral("too many password jobs pending"));
}

void AccountService::SaveProfile(Connection& connection, const CdbMsg& request,
                                 std::string passwordHash) {
    // Checked again: the user may have left while the password was hashed.
    std::optional<Account> account = OwnAccount(connection, request.name, "profile change");
    if (!account) {
        RefuseProfileChange(connection, QStringLiteral("not logged in from this address"));
        return;
    }
    CopyProfile(*account, request);
    // An empty hash here means the password was not changed; it is passed on to the store as it
    // is.
    account->passwordHash = std::move(passwordHash);
    if (!store_.UpdateProfile(*account)) {
        RefuseProfileChange(connection, QStringLiteral("the store failed"));
        return;
    }
    // Called only after the store accepted the change, so the rooms never show a profile that was
    // not saved.
    profileChanged_(*account);
    qInfo().noquote() << connection.link.label() << "profile stored:" << FromGbk(account->name);
    connection.link.Send(Reply(*account, account::kProfileStored));
}

void AccountService::RefuseProfileChange(Connection& connection, const QString& reason) {
    // The replies have no code for a failed change; a closed connection tells the client at
    // once that no confirmation will come, instead of letting it wait for its timeout.
    connection.link.Close(QStringLiteral("profile change refused: ") + reason);
}

// The password hash is never copied into the reply; the room fields follow the account's own
// levels.
CdbMsg AccountService::Reply(const Account& account, int code) {
    CdbMsg reply;
    reply.name = account.name;
    reply.sex = account.sex;
    reply.company = account.company;
    reply.duty = account.duty;
    reply.mailbox = account.mailbox;
    reply.age = account.age;
    reply.image = account.image;
    reply.grade = account.grade;
    reply.code = code;
    // Room tables come from the store, the user's levels from the store by name, occupancy from
    // presence, and the server limit from the store.
    FillRoomFields(reply, store_.Rooms(), store_.Levels(account.name), presence_.Counts(),
                   store_.ServerLimit());
    return reply;
}

} // namespace kestrel::server
