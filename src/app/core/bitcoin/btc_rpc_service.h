#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <memory>

namespace corvane {

/// Client of an Esplora-style Bitcoin explorer REST API over a primary base URL and its
/// fallbacks. Each request is tried up to three times; a failed attempt (no answer) moves
/// the client to the next endpoint. Every failure reaches the caller as an AppError whose
/// message is the non-EVM error mapper's sentence (chain "Bitcoin"), except the
/// "Invalid … response" shape errors, which are thrown as they are. Cheap to build: make one
/// per operation. Used from the UI event loop only.
class BtcRpcService {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{15000};
    static constexpr int kAttempts = 3;

    /// A client over `primaryBaseUrl` followed by `fallbackBaseUrls`, in that order.
    BtcRpcService(QString primaryBaseUrl, QStringList fallbackBaseUrls,
                  std::chrono::milliseconds timeout = kDefaultTimeout);

    /// A client whose fallbacks are the process-wide chain registry's Bitcoin fallbacks of
    /// `baseUrl` (the registry is created when absent).
    static BtcRpcService withFallbacks(const QString& baseUrl);

    /// The endpoint list: primary first, then fallbacks; blank entries and repeats of an
    /// earlier entry (compared untrimmed) dropped.
    QStringList baseUrls() const;
    QString primaryBaseUrl() const { return m_primary; }
    /// The request URL of `path` on the active endpoint (trailing slashes of the base removed).
    QUrl requestUrl(const QString& path) const;

    /// GET /address/<address>: the summary object. Non-object JSON throws
    /// FormatError("Invalid address summary response"); an empty 2xx body gives {}.
    QCoro::Task<QJsonObject> getAddressSummary(QString address);
    /// GET /address/<address>/txs cut to its first `limit` entries; non-array JSON gives [].
    QCoro::Task<QJsonArray> getAddressTransactions(QString address, int limit);
    /// GET /address/<address>/utxo; non-array JSON gives [].
    QCoro::Task<QJsonArray> getUtxos(QString address);
    /// GET /tx/<txid>. Non-object JSON throws FormatError("Invalid transaction response for <txid>").
    QCoro::Task<QJsonObject> getTransaction(QString txid);
    /// GET /v1/fees/recommended. Non-object JSON throws FormatError("Invalid fees response").
    QCoro::Task<QJsonObject> getRecommendedFees();

    /// POST /tx with the hex as a text/plain body. Returns the transaction id, accepted only
    /// as 64 hexadecimal digits (in lower case). When `expectedTxid` is given and an attempt
    /// after a failed one (which may have reached the node) is refused because the node
    /// already has the transaction, that is success and `expectedTxid` is returned. The same
    /// bytes are sent on every attempt. An id other than a given `expectedTxid` throws
    /// StateError (not mapped, not retried): the explorer did not report these bytes.
    QCoro::Task<QString> broadcastRawTransaction(QString rawHex, QString expectedTxid = QString());
    /// POST /tx once, on the active endpoint, without retries or mapping: the HTTP answer as
    /// it came, for the broadcast rule to read.
    QCoro::Task<HttpResponse> postTransactionOnce(QString rawHex);
    /// Moves to the next endpoint (after an attempt that failed).
    void rotateEndpoint() { rotate(); }

    /// A node's refusal text meaning "this exact transaction is already there".
    static bool saysAlreadyKnown(const QByteArray& body);
    /// 64 hexadecimal digits.
    static bool isTxid(const QString& text);

private:
    QString activeBaseUrl() const;
    void rotate();
    QCoro::Task<QJsonValue> getJson(QString path);

    QString m_primary;
    QStringList m_fallbacks;
    std::chrono::milliseconds m_timeout;
    // Shared with in-flight requests, so a retry in one moves the others too; mutable
    // because clamping the index is part of reading the active endpoint.
    std::shared_ptr<int> m_activeIndex;
};

} // namespace corvane
