#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

namespace corvane {

/// The client for the Tron HTTP API: the full node's POST methods under "/wallet/" and the
/// indexer's GET endpoints under "/v1/". One instance serves a primary endpoint and its
/// fallbacks, moving to the next endpoint after a failed attempt (3 attempts per request).
/// Every failure reaches the caller as an AppError whose message is the non-EVM error
/// mapper's sentence for chain "Tron" and the request path. Built per operation; the active
/// endpoint is its only state. UI event loop only; the client must outlive its requests.
class TronRpcService {
public:
    static constexpr qint64 kTrc20FeeLimitSun = 20'000'000;

    TronRpcService(QString primaryEndpoint, QStringList fallbackEndpoints);
    /// The client for `primaryEndpoint` (untrimmed) whose fallbacks are the process-wide
    /// chain registry's other Tron endpoints, in the registry's order.
    static TronRpcService withFallbacks(QString primaryEndpoint);

    /// The endpoint list: primary first, blanks and repeats dropped.
    const QStringList& rpcUrls() const { return m_rpcUrls; }
    /// The endpoint requests go to now.
    QString activeRpcUrl();
    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    /// "/wallet/getaccount"; an answer that is not an object gives an empty object.
    QCoro::Task<QJsonObject> getAccount(QString address);
    /// The account's `balance` in sun (0 when absent or not a number).
    QCoro::Task<qint64> getBalanceSun(QString address);
    /// "/wallet/getaccountresource"; an empty object for a non-object answer.
    QCoro::Task<QJsonObject> getAccountResource(QString address);
    /// "/wallet/gettransactioninfobyid": the object (empty while the node has not seen the
    /// transaction), nothing when the answer is not an object.
    QCoro::Task<std::optional<QJsonObject>> getTransactionInfoById(QString txid);
    /// "/wallet/createtransaction": the node's unsigned TRX transfer. Throws "Invalid TRX
    /// transfer payload" for a non-object answer.
    QCoro::Task<QJsonObject> createTrxTransferTransaction(qint64 amountSun, QString ownerAddress,
                                                          QString toAddress);
    /// "/wallet/triggersmartcontract" for transfer(address,uint256) with `parameter` (128 hex
    /// digits), fee limit 20 TRX and no TRX sent. Throws "Invalid TRC20 trigger payload".
    QCoro::Task<QJsonObject> triggerTrc20Transfer(QString contractAddress, QString parameter,
                                                  QString ownerAddress);
    /// "/wallet/broadcasttransaction" of a signed transaction. Throws "Invalid broadcast
    /// payload" for a non-object answer.
    QCoro::Task<QJsonObject> broadcastTransaction(QJsonObject signedTransaction);
    /// One POST of `body` to `path` on the active endpoint, without retries or mapping: the
    /// answer as it came, for callers that must read every outcome themselves (broadcasts).
    QCoro::Task<HttpResponse> postOnce(QString path, QByteArray body);
    /// Moves to the next endpoint (after an attempt that failed).
    void rotateRpcEndpoint();

    /// The account's recent transactions, newest first, unconfirmed included; non-object
    /// entries skipped, an empty list for an answer without `data`.
    QCoro::Task<QList<QJsonObject>> getTransactions(QString address, int limit);
    /// The `trc20` maps (contract → raw balance) of the account; empty when there are none.
    QCoro::Task<QList<QJsonObject>> getTrc20BalanceMaps(QString address);
    /// The first object of the contract's `data`, else an empty object. A contract text that
    /// is not a Tron address throws FormatError before any request (it goes into the path).
    QCoro::Task<QJsonObject> getContractMetadata(QString contractAddress);

private:
    using Body = QList<QPair<QString, QJsonValue>>;

    QCoro::Task<QJsonValue> postJson(QString path, Body body);
    QCoro::Task<QJsonValue> getJson(QString path);
    QCoro::Task<QJsonValue> request(QByteArray method, QString path, QByteArray body);
    QUrl uri(const QString& path);

    QString m_primary;
    QStringList m_fallbacks;
    QStringList m_rpcUrls;
    std::chrono::milliseconds m_timeout{15000};
    int m_activeIndex = 0;
};

} // namespace corvane
