/*
 * Parses the kestrel-server command line and either serves rooms or runs one store command:
 * add-user, set-level, room, limit, migrate, import or fingerprint. RunCommandLine answers --help
 * and --version first. Parse then fills an Invocation, and scope checks refuse options that do not
 * apply to the chosen command. ChooseStore then picks the SQLite or PostgreSQL store and the
 * server name, and password hashing is started before dispatch. Serve validates every option,
 * opens the store, takes the lease and listens, then runs the event loop with a SignalWatcher.
 * Every handler writes through the shared Out and Err streams and returns 0, kExitUsage or
 * kExitFailed.
 */
#include "apps/kestrel-server/command_line.h"

#include "apps/kestrel-server/password_input.h"
#include "apps/kestrel-server/signal_watcher.h"
#include "net/gbk_qt.h"
#include "net/tls_certificate.h"
#include "net/tls_socket.h"
#include "platform/data_root.h"
#include "platform/paths.h"
#include "protocol/chat/user_info.h"
#include "protocol/core/gbk.h"
#include "protocol/core/ports.h"
#include "server/core/room_server.h"
#include "server/core/tls_identity.h"
#include "server/core/wire_forms.h"
#include "server/store/server_lease.h"
#include "server/store/sql_store.h"
#include "server/store/store_import.h"
#include "server/store/store_location.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextStream>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace kestrel::server {

namespace {

// Status 1 marks a run-time failure (store, TLS, lease, listen, saving). Status 2 marks a usage
// error, such as a bad argument or a misplaced option.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Printed as is by --help. The ranges it states (threads 1-10, shift 1-65535, levels 0-100) are
// repeated in the usage messages of the handlers below, so changing a limit means changing both.
const char* const kHelp = R"(Usage:
  kestrel-server --data DIR [--port-offset N] [--listen ADDR] [--threads N]
                 [--tls-cert FILE --tls-key FILE] [--tls-port-shift N]
                 [--require-tls | --no-tls] [--store URL [--server-name NAME]]
  kestrel-server STORE add-user NAME PASSWORD
  kestrel-server STORE set-level NAME ROOM|all LEVEL
  kestrel-server STORE room INDEX [--name TEXT] [--open y|n] [--limit N] [--password TEXT]
  kestrel-server STORE limit [N]
  kestrel-server STORE migrate
  kestrel-server STORE import sqlite:PATH
  kestrel-server --data DIR [--tls-cert FILE --tls-key FILE] fingerprint
  kestrel-server --help | --version
where STORE is --data DIR, or --store URL [--server-name NAME] (or $KESTREL_STORE).

Reference room server for Kestrel video chat rooms: accounts, ten rooms, the account
channel (port 900) and the rooms' text channels (ports 700-709).

Serving
  --data DIR        data folder; created on first use with ten open rooms (limit 50, no
                    password) and a server limit of 500 users. Kept in DIR/kestrel.sqlite;
                    shared files and room pictures in DIR/files.
  --port-offset N   added to every port (default: $KESTREL_PORT_OFFSET, else 0), so the
                    account channel is 900+N and room r's text channel 700+r+N.
  --listen ADDR     address to listen on (default 127.0.0.1; 0.0.0.0 for every interface).
  --threads N       threads serving the rooms, 1-10 (default: one per core); room r is
                    served by thread r mod N. Accounts and password checks have their own.
  --tls-cert FILE --tls-key FILE
                    the certificate (PEM, with its chain) and private key the TLS ports show;
                    without them the data folder's own self-signed one (see fingerprint).
  --tls-port-shift N
                    every plain port P has its TLS port at P+N for Kestrel clients (default
                    10000); a shift that puts a port above 65535 is refused.
  --require-tls     TLS ports only: the plain ports stay closed, so clients that cannot
                    encrypt (every legacy client) cannot connect.
  --no-tls          plain ports only.
  SIGINT or SIGTERM (Ctrl+C) stops the server: every client is told first. SIGHUP reads
  the TLS certificate and key again (renewed by an ACME client, say): new connections get
  the new certificate; a pair that does not load leaves the current one, and the log says why.

The store (accounts, levels, rooms, the user limit)
  --store URL       sqlite:PATH, an SQLite file of this server's own (default: the data
                    folder's kestrel.sqlite), or postgresql://USER@HOST[:PORT]/DB[?OPTIONS]
                    for a PostgreSQL database that several servers share: accounts and
                    presence are everybody's (a user in a room on one server is logged in
                    on all; a server's user limit counts the users of all), while levels,
                    rooms and the user limit are each server's.
                    OPTIONS: sslmode, sslrootcert, sslcert, sslkey, sslcrl, passfile,
                    connect_timeout, application_name, target_session_attrs, and host for a
                    socket folder, as key=value joined by &. The password never goes in the
                    URL (the process list would show it): libpq reads it from ~/.pgpass or
                    the file $PGPASSFILE names.
  --server-name NAME
                    this server's name on a shared store, 1 to 63 letters, digits, ".", "-"
                    or "_" (default: the host name). An SQLite store has one server only.
                    A running server renews a lease on its name: a second server under the
                    same name (or on the same SQLite store) is refused, and the name and the
                    users of one that ended without stopping are free again within 30
                    seconds.

Setting up (the server may be running; changes apply at the next login or command)
  add-user NAME PASSWORD
                    create an account. NAME: 2 to 23 bytes in GBK (a Chinese character is
                    two), no control characters, "," or "*". PASSWORD "-" asks for it at a
                    terminal without showing it, or reads the first line of standard input;
                    either keeps it out of the process list.
  set-level NAME ROOM|all LEVEL
                    a user's level in room ROOM (0-9) or in all ten rooms, LEVEL 0-100:
                    below 30 ordinary, 30-79 host (may expel and warn), 80-100 manager
                    (also makes hosts, changes room settings), 100 also appoints
                    managers. 90 or more in every room makes a system user.
  room INDEX [options]
                    show room INDEX (0-9), or change it:
                    --name TEXT      room name, up to 20 GBK bytes, no "(", unique
                    --open y|n       whether the room is listed to users
                    --limit N        users admitted, 1-250 (hosts and managers may exceed it)
                    --password TEXT  room password, up to 20 bytes; "n" for none
  limit [N]         show the server's user limit (users admitted at once, all rooms
                    together; 500 in a new data folder), or set it to N, 1-100000.
                    Everybody counts, hosts and managers too.
  migrate           bring the store's schema up to date. An SQLite store is upgraded when
                    its server starts; a shared one only by this command, once every server
                    on it runs this version. No server starts on a schema newer than its own.
  import sqlite:PATH
                    copy the accounts (with their password hashes: every password still
                    works), levels, rooms and user limit of another server's SQLite file
                    into this store and server, all or nothing. The file may be in use and
                    is not changed. An account already in the store is kept when it has the
                    same password hash, and stops the import otherwise.
  fingerprint       print the SHA-256 fingerprint of the server's TLS certificate
                    ("SHA256:" and 64 hex digits), for users to compare with what their
                    client shows. Without --tls-cert and --tls-key (PEM files, both), the
                    data folder's own: a self-signed ECDSA P-256 certificate, made on first
                    use in DIR/tls (the key readable by the owner only).

Environment
  KESTREL_PORT_OFFSET   default for --port-offset
  KESTREL_STORE         default for --store
  KESTREL_PWHASH_COST   password hashing cost: interactive (default), moderate, or min
                        (fast, for tests only)

Examples
  kestrel-server --data ~/kestrel-server add-user alice secret99
  kestrel-server --data ~/kestrel-server set-level alice all 100
  kestrel-server --data ~/kestrel-server room 0 --name Lobby --password n --limit 100
  kestrel-server --data ~/kestrel-server limit 2500
  kestrel-server --data ~/kestrel-server --port-offset 10000
  kestrel-server --store postgresql://kestrel@db.example.org/kestrel migrate
  kestrel-server --store postgresql://kestrel@db.example.org/kestrel --server-name east \
                 import sqlite:/home/kestrel/kestrel-server/kestrel.sqlite
  kestrel-server --data ~/east --store postgresql://kestrel@db.example.org/kestrel \
                 --server-name east
)";

// A function-local static that is created on first use and shared by every handler. QTextStream
// buffers, so output only appears after a flush (see the end of Serve).
QTextStream& Out() {
    static QTextStream stream(stdout);
    return stream;
}

// The error stream is shared in the same way. Usage and Failed flush it at once, so a message is
// out before the process returns.
QTextStream& Err() {
    static QTextStream stream(stderr);
    return stream;
}

// Returns kExitUsage, so callers can write return Usage(...). The hint to --help sets it apart
// from Failed.
int Usage(const QString& problem) {
    Err() << "kestrel-server: " << problem << "\nTry 'kestrel-server --help'.\n";
    Err().flush();
    return kExitUsage;
}

// Same as Usage but without the --help hint, for failures of files, store or network rather than
// of the arguments.
int Failed(const QString& problem) {
    Err() << "kestrel-server: " << problem << "\n";
    Err().flush();
    return kExitFailed;
}

// Accepts only a decimal integer that fills the whole text and lies in [min, max]. from_chars
// rejects leading spaces and "+". The end check rejects trailing text, and an out-of-range number
// sets ec. Examples with min 1 and max 10: "7" gives 7, "07" gives 7, "7x" stops at x and fails,
// "11" fails the range, and "-1" parses but is below min.
std::optional<int> WholeNumber(const QString& text, int min, int max) {
    const std::string s = text.toStdString();
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

// The arguments as typed, not yet validated. Each optional stays nullopt when its option is
// absent, so later checks can tell "not given" from "given empty". Each value is checked only by
// the code that uses it.
struct Invocation {
    std::optional<QString> data;
    std::optional<QString> portOffset;
    std::optional<QString> listen;
    std::optional<QString> threads;
    std::optional<QString> tlsCertificate;
    std::optional<QString> tlsKey;
    std::optional<QString> tlsPortShift;
    std::optional<QString> store;
    std::optional<QString> serverName;
    bool requireTls = false;
    bool noTls = false;
    QString command; // empty: serve
    QStringList positional;
    // Keyed by option name, so a repeated room option keeps its last value. std::map iterates in
    // key order (--limit, --name, --open, --password), not command-line order.
    std::map<QString, QString> roomOptions;
};

// Splits "--opt=value" and "--opt value" forms; positional words go to the command.
std::optional<QString> Parse(const QStringList& arguments, Invocation& invocation) {
    static const QStringList kCommands = {"add-user", "set-level", "room",       "limit",
                                          "migrate",  "import",    "fingerprint"};
    // Maps each value-taking option to the Invocation field it fills. Giving an option twice
    // overwrites the earlier value.
    const std::map<QString, std::optional<QString>*> valueOptions = {
        {"--data", &invocation.data},
        {"--port-offset", &invocation.portOffset},
        {"--listen", &invocation.listen},
        {"--threads", &invocation.threads},
        {"--tls-cert", &invocation.tlsCertificate},
        {"--tls-key", &invocation.tlsKey},
        {"--tls-port-shift", &invocation.tlsPortShift},
        {"--store", &invocation.store},
        {"--server-name", &invocation.serverName}};
    static const QStringList kRoomOptions = {"--name", "--open", "--limit", "--password"};
    for (int i = 0; i < arguments.size(); ++i) {
        QString arg = arguments[i];
        std::optional<QString> inlineValue;
        // section('=', 1) keeps everything after the first "=", so "--password=a=b" yields "a=b",
        // and "--data=" yields an empty value rather than a missing one.
        if (arg.startsWith("--") && arg.contains('=')) {
            inlineValue = arg.section('=', 1);
            arg = arg.section('=', 0, 0);
        }
        // Uses the inline value when there is one. Otherwise it consumes the next argument by
        // advancing i, so "--data --listen" takes "--listen" as the folder. A value is missing
        // only at the end of the list.
        const auto value = [&]() -> std::optional<QString> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        if (const auto option = valueOptions.find(arg); option != valueOptions.end()) {
            const auto v = value();
            if (!v)
                return arg + " needs a value";
            *option->second = *v;
        } else if (arg == "--require-tls" || arg == "--no-tls") {
            (arg == "--require-tls" ? invocation.requireTls : invocation.noTls) = true;
        } else if (invocation.command == "room" && kRoomOptions.contains(arg)) {
            const auto v = value();
            if (!v)
                return arg + " needs a value";
            invocation.roomOptions[arg] = *v;
        } else if (arg.startsWith("-") && arg != "-") {
            return "unknown option " + arg;
        } else if (invocation.command.isEmpty()) {
            if (!kCommands.contains(arg))
                return "unknown command " + arg;
            invocation.command = arg;
        } else {
            invocation.positional << arg;
        }
    }
    return std::nullopt;
}

// The store to open, plus the name this server uses inside it. SQLite always gets
// kEmbeddedServerName.
struct StoreChoice {
    StoreLocation location;
    std::string serverName;
};

// The store the command line or the environment names, else the data folder's own.
std::optional<StoreChoice> ChooseStore(const Invocation& invocation, QString* problem) {
    // --store overrides $KESTREL_STORE. An explicit empty --store= yields an empty url, so the
    // data folder's SQLite file is used even when the variable is set.
    const QString url = invocation.store.value_or(qEnvironmentVariable("KESTREL_STORE"));
    StoreChoice choice;
    if (url.isEmpty()) {
        if (!invocation.data || invocation.data->isEmpty()) {
            *problem = "--data DIR or --store URL is required";
            return std::nullopt;
        }
        choice.location = SqliteLocationIn(invocation.data->toStdString());
    } else {
        const std::optional<StoreLocation> location = ParseStoreUrl(url, problem);
        if (!location)
            return std::nullopt;
        choice.location = *location;
    }
    // An SQLite store serves a single server, so a --server-name is refused instead of ignored.
    if (choice.location.backend == StoreLocation::Backend::Sqlite) {
        if (invocation.serverName) {
            *problem = "--server-name applies to a shared PostgreSQL store; an SQLite store has "
                       "one server only";
            return std::nullopt;
        }
        choice.serverName = kEmbeddedServerName;
        return choice;
    }
    // The name defaults to the machine's host name, and both sources must match the same pattern.
    // For example, "east" passes, while a host name containing a space or 64 characters fails. The
    // message then says whether to fix --server-name or to give one.
    const QString name = invocation.serverName.value_or(QSysInfo::machineHostName());
    static const QRegularExpression kServerName(QStringLiteral("^[A-Za-z0-9._-]{1,63}$"));
    if (!kServerName.match(name).hasMatch()) {
        *problem =
            invocation.serverName
                ? "--server-name must be 1 to 63 letters, digits, \".\", \"-\" or \"_\", "
                  "not \"" +
                      name + "\""
                : "the host name \"" + name + "\" cannot name this server; give --server-name";
        return std::nullopt;
    }
    choice.serverName = name.toStdString();
    return choice;
}

// SIGHUP: the certificate and key are read again (an ACME client renews them in place); new
// connections get the renewed ones, and a pair that does not load leaves the current one.
void ReloadCertificate(const TlsOptions& tls) {
    // The context is null when serving with --no-tls, since Serve loads one only when TLS is on.
    if (!tls.context) {
        qInfo() << "SIGHUP received; no TLS certificate to reload";
        return;
    }
    QString error;
    // On failure Reload keeps the context it already had, so open and new connections go on with
    // the old certificate.
    if (!tls.context->Reload(&error)) {
        qWarning().noquote() << "SIGHUP: keeping the current TLS certificate:" << error;
        return;
    }
    // The fingerprint of the newly loaded file is logged next to its path, so it can be compared
    // with what clients display.
    const QString fingerprint = FingerprintOfPemFile(tls.context->files().certificate, &error);
    qInfo().noquote() << "SIGHUP: TLS certificate reloaded from" << tls.context->files().certificate
                      << fingerprint;
}

// All options are checked before anything is opened. The order after that is TLS identity, store,
// lease, listen, so a bad argument never touches the store or a port.
int Serve(const Invocation& invocation, const StoreChoice& storeChoice) {
    // Even with --store, serving needs --data, because shared files and the default TLS identity
    // live in that folder.
    if (!invocation.data || invocation.data->isEmpty())
        return Usage("--data DIR is required: the server keeps its files there");
    ServerOptions options;
    // An absent --port-offset passes nullopt, so ResolvePortOffset applies its own default.
    const PortOffset offset = ResolvePortOffset(
        invocation.portOffset ? std::optional<std::string>(invocation.portOffset->toStdString())
                              : std::nullopt);
    if (!offset.ok())
        return Usage(QString::fromStdString(offset.error));
    options.portOffset = offset.value;
    if (invocation.listen) {
        // Building a QHostAddress from text does not resolve names. A host name such as
        // "localhost" gives a null address and is refused.
        options.listen = QHostAddress(*invocation.listen);
        if (options.listen.isNull())
            return Usage("--listen needs an IP address, not \"" + *invocation.listen + "\"");
    }
    if (invocation.threads) {
        // The upper bound kRoomCount is the number of rooms, since a thread with no room to serve
        // would be pointless.
        const std::optional<int> threads = WholeNumber(*invocation.threads, 1, kRoomCount);
        if (!threads)
            return Usage("--threads must be 1 to 10, not \"" + *invocation.threads + "\"");
        options.roomThreads = *threads;
    }
    if (invocation.requireTls && invocation.noTls)
        return Usage("--require-tls and --no-tls exclude each other");
    // Any TLS option given with --no-tls is an error rather than being silently dropped.
    if (invocation.noTls &&
        (invocation.tlsCertificate || invocation.tlsKey || invocation.tlsPortShift))
        return Usage("--no-tls takes no TLS option");
    if (invocation.tlsPortShift) {
        // Without --tls-port-shift, options.tls.portShift keeps the default it was constructed
        // with.
        const std::optional<int> shift = WholeNumber(*invocation.tlsPortShift, 1, 65535);
        if (!shift)
            return Usage("--tls-port-shift must be 1 to 65535, not \"" + *invocation.tlsPortShift +
                         "\"");
        options.tls.portShift = *shift;
    }
    QString fingerprint;
    // With TLS, the identity comes from --tls-cert and --tls-key or from the data folder's own
    // pair. The loaded context sits in options.tls, where the SIGHUP handler later reloads it in
    // place.
    if (!invocation.noTls) {
        QString error;
        const auto identity = ResolveTlsIdentity(*invocation.data, invocation.tlsCertificate,
                                                 invocation.tlsKey, &error);
        if (!identity)
            return Failed(error);
        options.tls.context = ServerTlsContext::Load(*identity, &error);
        if (!options.tls.context)
            return Failed(error);
        fingerprint = FingerprintOfPemFile(identity->certificate, &error);
        options.tls.ports =
            invocation.requireTls ? TlsOptions::Ports::TlsOnly : TlsOptions::Ports::PlainAndTls;
    }
    // The hashing cost is read from the environment here, and a bad value stops the start as a
    // usage error.
    const auto cost = HashCostFromEnvironment();
    if (!cost)
        return Usage("KESTREL_PWHASH_COST must be interactive, moderate or min");
    options.hashCost = *cost;
    options.files.folder = std::filesystem::path(invocation.data->toStdString()) / "files";
    // Every room starts with the pictures a client's room folders start with.
    options.files.defaultPictures = InstalledDefaultsDir() / "images" / "00";

    // The store is opened only after every option passed its checks.
    SqlStore store(storeChoice.location, storeChoice.serverName);
    if (!store.ok())
        return Failed(store.error());
    // lease stays in scope until Serve returns, so the name is held for the whole event loop.
    // Taking it before Listen makes a second server under the same name fail before it binds any
    // port.
    ServerLease lease(store);
    QString leaseError;
    if (!lease.Take(&leaseError))
        return Failed(leaseError);
    RoomServer server(store, options);
    QString error;
    if (!server.Listen(&error))
        return Failed(error);
    // A queued connection makes quit run on the next pass of the event loop rather than inside the
    // code that emits stopped.
    QObject::connect(&server, &RoomServer::stopped, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    // The lambda holds references to server and options. Both are declared earlier in this scope,
    // so they outlive the watcher, which is destroyed first.
    SignalWatcher watcher([&server, &options](int signal) {
        if (signal == SIGHUP) {
            ReloadCertificate(options.tls);
            return;
        }
        qInfo() << "signal" << signal << "received; stopping";
        // Shutdown does not quit by itself. The quit comes through the stopped connection above.
        server.Shutdown();
    });
    if (!watcher.ok())
        return Failed("cannot watch for signals");
    // With --port-offset 10000 the help's formula gives account port 10900 and text ports
    // 10700-10709, and PortFor computes exactly those figures here.
    Out() << "kestrel-server listening on " << options.listen.toString() << ": account port "
          << PortFor(Channel::Account, 0, options.portOffset) << ", text ports "
          << PortFor(Channel::Text, 0, options.portOffset) << "-"
          << PortFor(Channel::Text, kRoomCount - 1, options.portOffset) << "; "
          << server.shardCount() << " room threads\n"
          << "store " << storeChoice.location.Describe();
    if (storeChoice.location.backend == StoreLocation::Backend::Postgres)
        Out() << " as server \"" << QString::fromStdString(storeChoice.serverName) << "\"";
    Out() << "\n";
    if (options.tls.ports != TlsOptions::Ports::PlainOnly)
        Out() << "TLS on every port plus " << options.tls.portShift
              << (options.tls.ports == TlsOptions::Ports::TlsOnly ? " (plain ports closed)" : "")
              << "; certificate " << fingerprint << "\n";
    // The flush is needed here because exec() blocks, and the buffered banner would otherwise not
    // appear while the server runs.
    Out().flush();
    // Any nonzero status from the event loop maps to kExitFailed.
    return QCoreApplication::exec() == 0 ? 0 : kExitFailed;
}

int AddUser(Store& store, const Invocation& invocation) {
    if (invocation.positional.size() != 2)
        return Usage("add-user needs NAME and PASSWORD");
    // Both name and password are converted to GBK before validation, so the byte limits count GBK
    // bytes. For example, "阿明" is four bytes.
    const std::string name = ToGbk(invocation.positional[0]);
    std::string password;
    // "-" reads the password interactively or from standard input. That text arrives as UTF-8 and
    // goes through gbk::FromUtf8, while a literal argument goes through ToGbk.
    if (invocation.positional[1] == "-") {
        const std::string prompt = "Password for " + invocation.positional[0].toStdString() + ": ";
        const std::optional<std::string> typed = ReadPassword(prompt);
        if (!typed)
            return Failed("no password on standard input");
        // Typed blind: a second time, so a slip does not become the password.
        if (InputIsTerminal() && ReadPassword("Repeat the password: ") != typed)
            return Failed("the two passwords differ; no account was created");
        password = gbk::FromUtf8(*typed);
    } else {
        password = ToGbk(invocation.positional[1]);
    }
    if (!ValidAccountName(name))
        return Usage("NAME must be 2 to 23 GBK bytes without control characters, \",\" or "
                     "\"*\", and must not end in a level suffix such as (主持)");
    if (password.size() < kMinPassword)
        return Usage("PASSWORD needs at least two bytes");
    const auto cost = HashCostFromEnvironment();
    if (!cost)
        return Usage("KESTREL_PWHASH_COST must be interactive, moderate or min");
    // The account is looked up before it is created, so an existing name gets a clear message
    // instead of a failed CreateAccount. Every account made here starts with sex "男".
    if (store.FindAccount(name))
        return Failed("an account named \"" + invocation.positional[0] + "\" exists already");
    Account account;
    account.name = name;
    account.sex = Gbk("男");
    account.passwordHash = HashPassword(password, *cost);
    // An empty hash means hashing failed. It and a failed insert report the same message, and
    // nothing is stored in either case.
    if (account.passwordHash.empty() || !store.CreateAccount(account))
        return Failed("the account could not be stored");
    Out() << "account \"" << invocation.positional[0] << "\" created\n";
    return 0;
}

// Dereferencing invocation.data relies on RunCommandLine having required a non-empty --data before
// calling this.
int Fingerprint(const Invocation& invocation) {
    if (!invocation.positional.isEmpty())
        return Usage("fingerprint takes no value");
    QString error;
    const auto identity =
        ResolveTlsIdentity(*invocation.data, invocation.tlsCertificate, invocation.tlsKey, &error);
    if (!identity)
        return Failed(error);
    const QString fingerprint = FingerprintOfPemFile(identity->certificate, &error);
    // An empty fingerprint is treated as failure, and error then explains why.
    if (fingerprint.isEmpty())
        return Failed(error);
    Out() << fingerprint << "\n";
    return 0;
}

int SetLevel(Store& store, const Invocation& invocation) {
    if (invocation.positional.size() != 3)
        return Usage("set-level needs NAME, ROOM (0-9 or all) and LEVEL");
    const std::string name = ToGbk(invocation.positional[0]);
    const QString roomText = invocation.positional[1];
    // "all" is not a number, so room is nullopt for it. Any other non-number fails the check
    // below.
    const std::optional<int> room = WholeNumber(roomText, 0, kRoomCount - 1);
    if (roomText != "all" && !room)
        return Usage("ROOM must be 0 to 9 or all, not \"" + roomText + "\"");
    const std::optional<int> level = WholeNumber(invocation.positional[2], 0, kSystemLevel);
    if (!level)
        return Usage("LEVEL must be 0 to 100, not \"" + invocation.positional[2] + "\"");
    if (!store.FindAccount(name))
        return Failed("no account named \"" + invocation.positional[0] + "\"");
    // For a single room, say "3", the loop runs from 3 to 3. For "all" it runs from 0 to
    // kRoomCount - 1. It stops at the first room that fails, and the rooms before it keep their
    // new level.
    for (int r = room.value_or(0); r <= (room ? *room : kRoomCount - 1); ++r)
        if (!store.SetLevel(name, r, *level))
            return Failed("the level could not be stored");
    Out() << "\"" << invocation.positional[0] << "\" has level " << *level << " in "
          << (room ? "room " + roomText : QStringLiteral("all rooms")) << "\n";
    return 0;
}

int Room(Store& store, const Invocation& invocation) {
    if (invocation.positional.size() != 1)
        return Usage("room needs INDEX (0-9)");
    const std::optional<int> room = WholeNumber(invocation.positional[0], 0, kRoomCount - 1);
    if (!room)
        return Usage("INDEX must be 0 to 9, not \"" + invocation.positional[0] + "\"");
    // The handler reads every room and edits a copy of one. Every option is validated before the
    // single SetRoom call, so a bad option leaves the store untouched.
    auto rooms = store.Rooms();
    RoomSettings settings = rooms[*room];
    for (const auto& [option, value] : invocation.roomOptions) {
        if (option == "--name") {
            const std::string name = ToGbk(value);
            if (!ValidRoomName(name))
                return Usage("--name must be 1 to 20 GBK bytes without control characters "
                             "or \"(\"");
            // The name must be unique among the other rooms as they were read above. The check
            // compares GBK bytes.
            for (int other = 0; other < kRoomCount; ++other)
                if (other != *room && rooms[other].name == name)
                    return Failed("room " + QString::number(other) + " is already named \"" +
                                  value + "\"");
            settings.name = name;
        } else if (option == "--open") {
            if (value != "y" && value != "n")
                return Usage("--open must be y or n");
            settings.open = value == "y";
        } else if (option == "--limit") {
            const std::optional<int> limit = WholeNumber(value, 1, kMaxRoomLimit);
            if (!limit)
                return Usage("--limit must be 1 to 250, not \"" + value + "\"");
            settings.limit = *limit;
        } else {
            const std::string password = ToGbk(value);
            if (!ValidRoomPassword(password))
                return Usage("--password must be 1 to 20 bytes without control characters");
            settings.password = password;
        }
    }
    // Without options nothing is written and the command only shows the room.
    if (!invocation.roomOptions.empty() && !store.SetRoom(*room, settings))
        return Failed("the room could not be stored");
    // The password itself is never printed, only whether one is set.
    const bool noPassword = IsNoRoomPassword(settings.password);
    Out() << "room " << *room << ": name \"" << FromGbk(settings.name) << "\", open "
          << (settings.open ? "y" : "n") << ", limit " << settings.limit << ", password "
          << (noPassword ? "none" : "set") << "\n";
    return 0;
}

int Limit(Store& store, const Invocation& invocation) {
    // With no argument the command shows the limit. With one it sets the limit and then prints the
    // value read back from the store.
    if (invocation.positional.size() > 1)
        return Usage("limit takes at most one value, N");
    if (!invocation.positional.isEmpty()) {
        const std::optional<int> limit = WholeNumber(invocation.positional[0], 1, kMaxServerLimit);
        if (!limit)
            return Usage("N must be 1 to " + QString::number(kMaxServerLimit) + ", not \"" +
                         invocation.positional[0] + "\"");
        if (!store.SetServerLimit(*limit))
            return Failed("the limit could not be stored");
    }
    Out() << "server limit: " << store.ServerLimit() << " users\n";
    return 0;
}

int Migrate(const StoreChoice& choice, const Invocation& invocation) {
    if (!invocation.positional.isEmpty())
        return Usage("migrate takes no value");
    // Upgrade::Always lets opening the store create or upgrade its schema. A shared store is
    // upgraded only through this path.
    const SqlStore store(choice.location, choice.serverName, Upgrade::Always);
    if (!store.ok())
        return Failed(store.error());
    // This is the version the store had before opening. The same version means up to date, 0 means
    // the schema was just created, and anything else means it was upgraded.
    const int found = store.foundSchemaVersion();
    Out() << "store " << choice.location.Describe() << ": schema version " << kSchemaVersion;
    if (found == kSchemaVersion)
        Out() << ", up to date\n";
    else if (found == 0)
        Out() << ", made new\n";
    else
        Out() << ", upgraded from " << found << "\n";
    return 0;
}

int Import(const StoreChoice& choice, const Invocation& invocation) {
    if (invocation.positional.size() != 1)
        return Usage("import needs the store to copy, sqlite:PATH");
    QString problem;
    const std::optional<StoreLocation> source = ParseStoreUrl(invocation.positional[0], &problem);
    if (!source)
        return Usage(problem);
    // Only an SQLite file can be a source, even when this server's own store is PostgreSQL.
    if (source->backend != StoreLocation::Backend::Sqlite)
        return Usage("import copies an SQLite store, sqlite:PATH");
    SqlStore store(choice.location, choice.serverName);
    if (!store.ok())
        return Failed(store.error());
    QString error;
    // The summary separates accounts added from accounts that were already there with the same
    // hash and were kept.
    const std::optional<ImportSummary> summary = ImportSqlite(store, source->file, &error);
    if (!summary)
        return Failed(error);
    Out() << "imported " << summary->accountsAdded << " accounts";
    if (summary->accountsKept > 0)
        Out() << " (" << summary->accountsKept << " already there kept)";
    Out() << ", " << summary->levels << " levels, the rooms and the user limit into ";
    if (choice.location.backend == StoreLocation::Backend::Postgres)
        Out() << "server \"" << QString::fromStdString(choice.serverName) << "\" of ";
    Out() << choice.location.Describe() << "\n";
    return 0;
}

} // namespace

int RunCommandLine(const QStringList& arguments) {
    // These words are searched anywhere in the list before parsing, so "kestrel-server bogus
    // --help" prints help instead of an error. A value that happens to be "--help" also triggers
    // it.
    if (arguments.contains("--help") || arguments.contains("-h")) {
        Out() << kHelp;
        return 0;
    }
    if (arguments.contains("--version")) {
        Out() << "kestrel-server " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    Invocation invocation;
    if (const auto problem = Parse(arguments, invocation))
        return Usage(*problem);
    // Serve-only options are refused with any command rather than being ignored.
    if (!invocation.command.isEmpty() &&
        (invocation.portOffset || invocation.listen || invocation.threads))
        return Usage("--port-offset, --listen and --threads only apply when serving");
    if (!invocation.command.isEmpty() &&
        (invocation.tlsPortShift || invocation.requireTls || invocation.noTls))
        return Usage("--tls-port-shift, --require-tls and --no-tls only apply when serving");
    if (!invocation.command.isEmpty() && invocation.command != "fingerprint" &&
        (invocation.tlsCertificate || invocation.tlsKey))
        return Usage("--tls-cert and --tls-key only apply when serving and with fingerprint");
    // The fingerprint command is handled before the store is chosen and hashing is started, so it
    // needs neither a store nor libsodium.
    if (invocation.command == "fingerprint") {
        if (!invocation.data || invocation.data->isEmpty())
            return Usage("--data DIR is required");
        if (invocation.store || invocation.serverName)
            return Usage("fingerprint takes no store");
        return Fingerprint(invocation);
    }
    QString problem;
    const std::optional<StoreChoice> storeChoice = ChooseStore(invocation, &problem);
    if (!storeChoice)
        return Usage(problem);
    // Hashing is started before every store command and before serving, even for commands that
    // hash nothing.
    if (!InitPasswordHashing())
        return Failed("libsodium could not start");
    if (invocation.command.isEmpty())
        return Serve(invocation, *storeChoice);
    if (invocation.command == "migrate")
        return Migrate(*storeChoice, invocation);
    if (invocation.command == "import")
        return Import(*storeChoice, invocation);
    // The remaining commands share one SqlStore opened without Upgrade::Always. Parse admits only
    // known commands, so whatever is left after add-user, set-level and limit is room.
    SqlStore store(storeChoice->location, storeChoice->serverName);
    if (!store.ok())
        return Failed(store.error());
    if (invocation.command == "add-user")
        return AddUser(store, invocation);
    if (invocation.command == "set-level")
        return SetLevel(store, invocation);
    if (invocation.command == "limit")
        return Limit(store, invocation);
    return Room(store, invocation);
}

} // namespace kestrel::server
