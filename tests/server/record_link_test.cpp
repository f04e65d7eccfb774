/*
 * Tests that a RecordLink keeps the records the kernel cannot take yet and later delivers them
 * whole, once and in order. The accepted socket's send buffer is shrunk so most of 400 records
 * must wait in the link's queue. A local reader then drains the socket into a RecordDecoder, and
 * the test compares byte totals and record order.
 */
#include "protocol/core/msg.h"
#include "server/core/record_link.h"
#include "tests/support/wait.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace kestrel::server {
namespace {

// A receiver that reads nothing for a while fills the kernel's buffers: the rest of what is
// sent waits in the link's queue, and must still arrive whole, once and in order, behind the
// bytes the kernel took.
TEST(RecordLinkSend, RecordsBeyondTheKernelsBufferArriveWholeAndInOrder) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    QTcpSocket reader;
    reader.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(listener.waitForNewConnection(test::kWaitMs));
    QTcpSocket* accepted = listener.nextPendingConnection();
    ASSERT_TRUE(reader.waitForConnected(test::kWaitMs));
    const int small = 4096;
    // Shrinking the send buffer makes 400 records of about 500 bytes each far exceed what the
    // kernel holds, so the link must queue the rest.
    ASSERT_EQ(::setsockopt(static_cast<int>(accepted->socketDescriptor()), SOL_SOCKET, SO_SNDBUF,
                           &small, sizeof small),
              0);

    RecordLink<CMsg> link(accepted, QStringLiteral("test"), LinkLimits{});
    link.Start([](CMsg&) { return true; }, [](const QString&) {});
    constexpr int kRecords = 400;
    const std::string text(500, 'x');
    std::size_t sentBytes = 0;
    for (int i = 0; i < kRecords; ++i) {
        CMsg line;
        line.type = "3";
        line.text = std::to_string(i) + text;
        const QByteArray bytes = RecordBytes(line);
        sentBytes += static_cast<std::size_t>(bytes.size());
        ASSERT_TRUE(link.SendEncoded(bytes)) << i;
    }
    ASSERT_GT(accepted->bytesToWrite(), 0) << "every byte fit the kernel; the queue is untested";

    RecordDecoder<CMsg> decoder;
    CMsg record;
    int next = 0;
    std::size_t receivedBytes = 0;
    // Each poll takes whatever has arrived, and the decoder keeps a partial record between polls,
    // so a record split across reads decodes once it is whole.
    ASSERT_TRUE(test::WaitUntil([&] {
        const QByteArray bytes = reader.readAll();
        receivedBytes += static_cast<std::size_t>(bytes.size());
        decoder.Append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        while (decoder.DecodeNext(record) == DecodeStatus::Ok) {
            EXPECT_EQ(record.text, std::to_string(next) + text);
            ++next;
            // Starting each decode from a default CMsg keeps fields of the last record out of the
            // next.
            record = CMsg();
        }
        return next == kRecords;
    }));
    // Equal byte totals and an empty decoder mean nothing arrived twice and no record was left
    // half-sent.
    EXPECT_EQ(receivedBytes, sentBytes);
    EXPECT_TRUE(decoder.BufferEmpty());
}

} // namespace
} // namespace kestrel::server
