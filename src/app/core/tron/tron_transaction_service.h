#pragma once

#include "core/tron/tron_rpc_service.h"
#include "models/tron_transaction_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

namespace corvane {

/// Sends TRX and TRC-20 tokens: the node builds each transaction, which is decoded and
/// checked against the request before it is signed locally (SHA-256 of `raw_data_hex`,
/// recoverable secp256k1 signature) and broadcast. Also waits for confirmation and loads
/// history rows. Each transfer is signed once: the signed object is kept so a caller can
/// re-send exactly those bytes after a failed or unclear broadcast. UI event loop only; the
/// service must outlive its operations.
class TronTransactionService {
public:
    enum class TransferKind { trx, trc20 };

    explicit TronTransactionService(TronRpcService rpc);

    /// Sends `amountSun` (1..2^63−1) from `fromAddress` to `toAddress`; returns the
    /// transaction id. Throws RangeError for an amount the wire format cannot hold, the
    /// address errors of TronAddressCodec, StateError when the node's transaction does not
    /// match the request, "TRX broadcast rejected: …", "TRX broadcast returned empty txid",
    /// or the client's mapped failures.
    QCoro::Task<QString> sendTrx(BigInt amountSun, QString fromAddress, QString privateKeyText, QString toAddress);
    /// Sends `amount` (1..2^256−1 atomic units) of the token at `contractAddress`, with the
    /// recipient in Base58Check or "41"-hex form. Failures as `sendTrx`, with "TRC20 …" texts
    /// and "TRC20 trigger response missing transaction payload".
    QCoro::Task<QString> sendTrc20(BigInt amount, QString contractAddress, QString fromAddress,
                                   QString privateKeyText, QString toAddress);

    /// The transfer signed by the last send, whatever became of its broadcast.
    std::optional<QJsonObject> lastSignedTransaction() const { return m_lastSigned; }
    /// Broadcasts an already signed transaction and reads the answer as a send does; an
    /// answer that the node already has it counts as accepted. Never signs.
    QCoro::Task<QString> broadcastSigned(QJsonObject signedTransaction, TransferKind kind);

    /// A copy of `transaction` with a 65-byte signature (r ‖ s ‖ recovery id, 130 hex digits)
    /// of SHA-256(`raw_data_hex`) appended to its `signature` list. Throws "Transaction
    /// missing raw_data_hex", "Invalid Tron private key format", RangeError for a key out of
    /// the curve's range, and StateError when a `txID` is present and is not that digest.
    static QJsonObject signTransaction(QStringView privateKeyText, const QJsonObject& transaction);

    /// The ABI arguments of transfer(address,uint256) without selector: 128 lower-case hex
    /// digits. Throws the address errors, or RangeError for an amount outside 0..2^256−1.
    static QString encodeTrc20TransferParameter(const BigInt& amount, QStringView recipient);

    /// Polls the transaction's info every poll interval until its receipt settles: true for
    /// success, false for "FAILED"/"REVERT" or when the wait runs out (still pending, not
    /// failed: callers keep tracking it). A failed query ends the wait with its failure.
    QCoro::Task<bool> waitForConfirmation(QString txid);

    /// The account's last 30 transactions as rows, in the indexer's order.
    QCoro::Task<QList<TronTransactionModel>> loadHistory(QString address);
    /// One history row from an indexer transaction object.
    static TronTransactionModel mapTx(const QJsonObject& tx);

    std::chrono::milliseconds pollInterval() const { return m_pollInterval; }
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    std::chrono::milliseconds confirmationTimeout() const { return m_confirmationTimeout; }
    void setConfirmationTimeout(std::chrono::milliseconds timeout) { m_confirmationTimeout = timeout; }

    TronRpcService& rpc() { return m_rpc; }

private:
    QCoro::Task<QString> signAndBroadcast(QString privateKeyText, QJsonObject transaction, TransferKind kind);

    TronRpcService m_rpc;
    std::optional<QJsonObject> m_lastSigned;
    std::chrono::milliseconds m_pollInterval{2000};
    std::chrono::milliseconds m_confirmationTimeout{45000};
};

} // namespace corvane
