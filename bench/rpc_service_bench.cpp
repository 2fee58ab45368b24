// Client overhead of the EVM JSON-RPC client per request against a loopback responder:
// JSON encoding, the shared HTTP client, response checks and endpoint bookkeeping.
#include "core/rpc_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using namespace corvane;

// A keep-alive HTTP/1.1 responder that answers every POST with a JSON-RPC result echoing
// the request's id.
class LoopbackNode : public QTcpServer {
public:
    LoopbackNode()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    buffer->append(socket->readAll());
                    answerComplete(socket, *buffer);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }

private:
    static void answerComplete(QTcpSocket* socket, QByteArray& buffer)
    {
        static const QRegularExpression lengthHeader(QStringLiteral("content-length:\\s*(\\d+)"),
                                                     QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression idField(QStringLiteral("\"id\":(\\d+)"));
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            const QString head = QString::fromLatin1(buffer.left(headerEnd));
            const auto match = lengthHeader.match(head);
            const qsizetype length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            if (buffer.size() < headerEnd + 4 + length) return;
            const QString body = QString::fromUtf8(buffer.mid(headerEnd + 4, length));
            buffer.remove(0, headerEnd + 4 + length);
            const auto id = idField.match(body);
            const QByteArray answer = "{\"jsonrpc\":\"2.0\",\"id\":" + id.captured(1).toLatin1() + ",\"result\":\"0x10d4f\"}";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(answer.size()) + "\r\nConnection: keep-alive\r\n\r\n" + answer);
        }
    }
};

QCoro::Task<void> request(std::shared_ptr<RpcService> service, int* pending)
{
    try {
        const QJsonValue result = co_await service->rawRequest(QStringLiteral("eth_blockNumber"));
        benchmark::DoNotOptimize(result);
    } catch (const std::exception&) {
    }
    --*pending;
}

void runRequests(const std::shared_ptr<RpcService>& service, int count)
{
    int pending = count;
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(count);
    for (int i = 0; i < count; ++i) tasks.push_back(request(service, &pending));
    while (pending > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_RpcRequests(benchmark::State& state)
{
    LoopbackNode node;
    auto service = std::make_shared<RpcService>(node.url());
    const int concurrency = static_cast<int>(state.range(0));
    runRequests(service, concurrency);  // warm the connections
    for (auto _ : state) runRequests(service, concurrency);
    state.SetItemsProcessed(state.iterations() * concurrency);
    state.SetLabel(concurrency == 1 ? "sequential" : "concurrent");
}
BENCHMARK(BM_RpcRequests)->Arg(1)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
