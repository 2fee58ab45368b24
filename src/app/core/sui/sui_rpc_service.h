#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace corvane {

/// Client of a Sui full node's JSON-RPC 2.0 interface. Keeps an ordered list of endpoints
/// (the chosen one, then fallbacks), sends each call with three attempts, moves to the next
/// endpoint after every failed attempt, and reports a final failure as one AppError whose
/// message is the non-EVM error sentence for "Sui" and the method. Copies share one id
/// counter and endpoint position, so a client can be handed to several services; calls
/// survive the destruction of the copy that started them. UI event loop only.
class SuiRpcService {
public:
    explicit SuiRpcService(QString rpcUrl, QStringList fallbackRpcUrls = {});

    /// A client for `rpcUrl` with the chain registry's other usable Sui endpoints as fallbacks.
    static SuiRpcService withFallbacks(QString rpcUrl);

    QString rpcUrl() const;
    QStringList fallbackRpcUrls() const;
    /// `rpcUrl` then the fallbacks, without blank entries and duplicates (first kept).
    QStringList rpcUrls() const;
    /// The endpoint the next attempt goes to (`rpcUrl` unchanged when no entry is usable).
    QString activeRpcUrl() const;
    /// Moves to the next usable endpoint; stays put with fewer than two.
    void rotateRpcEndpoint();

    std::chrono::milliseconds timeout() const;
    void setTimeout(std::chrono::milliseconds timeout);

    /// The "result" member of one call (null when missing). Throws AppError with the mapped
    /// sentence after three failed attempts (transport, time-out, HTTP status outside 2xx,
    /// a body that is not a JSON object, a node "error" member).
    QCoro::Task<QJsonValue> rpc(QString method, QJsonArray params) const;

    /// "suix_getBalance": the result object or an empty one ("totalBalance" is a decimal
    /// text of atomic units). An empty `coinType` asks for the node's default (SUI).
    QCoro::Task<QJsonObject> getBalance(QString owner, QString coinType = {}) const;
    /// "suix_getAllBalances": the objects of the result list, empty when it is not a list.
    QCoro::Task<QList<QJsonObject>> getAllBalances(QString owner) const;
    QCoro::Task<QJsonObject> getCoinMetadata(QString coinType) const;
    /// "suix_getCoins", first page (at most 50 coin objects).
    QCoro::Task<QList<QJsonObject>> getCoins(QString owner, QString coinType) const;
    /// "suix_getOwnedObjects" with type and owner, first page (at most 50 objects).
    QCoro::Task<QList<QJsonObject>> getOwnedObjects(QString owner) const;
    /// In MIST; 0 when the result is neither a decimal text nor a number.
    QCoro::Task<qint64> getReferenceGasPrice() const;
    /// "sui_getTransactionBlock" with effects; empty object when the result is not one.
    QCoro::Task<QJsonObject> getTransactionBlock(QString digest) const;
    /// Blocks sent from and received by `address` (effects and balance changes included),
    /// merged by digest with "__directions" listing "out" and/or "in", newest first by
    /// "timestampMs", at most `limit`. A "timestampMs" that is not decimal digits throws.
    QCoro::Task<QList<QJsonObject>> queryTransactionsByAddress(QString address, int limit) const;

    /// "unsafe_paySui": the node builds a SUI payment paid from (and for gas by) `inputCoins`.
    /// Throws AppError("Invalid unsafe_paySui response") when the result is not an object.
    QCoro::Task<QJsonObject> buildPaySuiTransaction(QString signer, QStringList inputCoins, QStringList recipients,
                                                    QStringList amounts, QString gasBudget) const;
    /// "unsafe_pay": a payment of another coin with a separate SUI gas coin. Throws
    /// AppError("Invalid unsafe_pay response") when the result is not an object.
    QCoro::Task<QJsonObject> buildPayTransaction(QString signer, QStringList inputCoins, QStringList recipients,
                                                 QStringList amounts, QString gasCoin, QString gasBudget) const;
    /// "sui_executeTransactionBlock" with "WaitForLocalExecution". Throws
    /// AppError("Invalid executeTransactionBlock response") when the result is not an object.
    QCoro::Task<QJsonObject> executeTransactionBlock(QString txBytesBase64, QStringList signatures) const;
    /// The same call once, on the active endpoint, without retries or mapping: the HTTP
    /// answer as it came, for the broadcast rule to read.
    QCoro::Task<HttpResponse> executeTransactionBlockOnce(QString txBytesBase64, QStringList signatures) const;

    using Pause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    /// Test hook: replaces the wait between attempts (nullptr restores the timer).
    static void setPauseForTests(Pause pause);

private:
    struct State;
    struct Outcome {
        QJsonValue result;
        std::exception_ptr error;
    };
    static Pause& pauseHook();
    static QCoro::Task<QJsonValue> call(std::shared_ptr<State> state, QString method, QJsonArray params);
    static QCoro::Task<Outcome> attempt(std::shared_ptr<State> state, QString method, QJsonArray params);
    std::shared_ptr<State> m_state;
};

} // namespace corvane
