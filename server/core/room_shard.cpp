/*
 * Owns one thread with an epoll event dispatcher, and reaches it only through mailbox_. The
 * constructor starts the thread and then makes the sockets, the session gate and the services on
 * it. Accept, Post and Shutdown queue work there, while Run queues and waits. The destructor tears
 * the objects down on the thread before ending it.
 */
#include "server/core/room_shard.h"

#include "server/core/epoll_dispatcher.h"

#include <QTcpSocket>

namespace kestrel::server {

RoomShard::RoomShard(int index, StoreThread& store, Presence& presence,
                     const ServerOptions& options) {
    thread_.setObjectName(QStringLiteral("rooms-%1").arg(index));
    // A shard's thread watches its rooms' thousands of sockets.
    thread_.setEventDispatcher(new EpollDispatcher);
    mailbox_.moveToThread(&thread_);
    thread_.start();
    // Made on the thread they serve on, so their timers and sockets belong to it.
    mailbox_.Run([&] {
        sockets_ = std::make_unique<AcceptedSockets>();
        gate_ = std::make_unique<SessionGate>(presence, options.tls.tokenWait);
        services_ = std::make_unique<RoomServices>(store, presence, options);
    });
}

RoomShard::~RoomShard() {
    mailbox_.Run([this] {
        // Destroyed in reverse order of creation, on the thread that made them.
        services_.reset();
        gate_.reset();
        sockets_.reset();
    });
    thread_.quit();
    thread_.wait();
}

void RoomShard::Accept(qintptr descriptor, std::shared_ptr<const TlsContext> tls, QString channel,
                       AcceptFn accept) {
    mailbox_.Post([this, descriptor, tls = std::move(tls), channel = std::move(channel),
                   accept = std::move(accept)] {
        QTcpSocket* socket = sockets_->Adopt(descriptor, tls.get());
        if (!socket)
            return;
        // A plain connection goes straight to its service with no binding. A TLS connection is
        // held by the gate until its session token names an owner.
        if (!tls) {
            accept(*services_, socket, std::nullopt);
            return;
        }
        gate_->Hold(socket, channel,
                    [this, accept](QTcpSocket* admitted, const SessionBinding& binding) {
                        accept(*services_, admitted, binding);
                    });
    });
}

void RoomShard::Post(Work work) {
    mailbox_.Post([this, work = std::move(work)] { work(*services_); });
}

void RoomShard::Run(const Work& work) {
    mailbox_.Run([this, &work] { work(*services_); });
}

void RoomShard::Shutdown(QDeadlineTimer deadline, std::function<void()> drained) {
    mailbox_.Post([this, deadline, drained = std::move(drained)] {
        gate_->Shutdown();
        services_->Shutdown();
        // The connection's context is mailbox_, so drained runs on the shard's thread.
        QObject::connect(sockets_.get(), &AcceptedSockets::drained, &mailbox_, drained);
        sockets_->Drain(deadline);
    });
}

} // namespace kestrel::server
