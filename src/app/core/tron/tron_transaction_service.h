#pragma once

#include "core/non_evm/non_evm_broadcast.h"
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

enum class TronTransferKind { trx, trc20 };

/// How a wait for a Tron transaction ended. Running out of time says nothing about the
/// outcome: a pending transfer is still tracked, never reported as failed.
enum class TronConfirmation { confirmed, failed, pending };

/// A transfer signed once: the node-built transaction with the wallet's signature appended,
/// and its id (SHA-256 of `raw_data_hex`, computed locally). Broadcasting it again sends
/// exactly these bytes, which the network treats as the same transaction.
struct TronSignedTransaction {
    QJsonObject transaction;
    QString txid;  ///< lower-case hex
    TronTransferKind kind = TronTransferKind::trx;

    bool operator==(const TronSignedTransaction&) const = default;
};

/// Sends TRX and TRC-20 tokens: the node builds each transaction, which is decoded and
/// checked against the request before it is signed locally (SHA-256 of `raw_data_hex`,
/// recoverable secp256k1 signature) and broadcast. Also waits for confirmation and loads
/// history rows. UI event loop only; the service must outlive its operations.
///
/// A user-level send is two steps: `prepareTrxTransfer` or `prepareTrc20Transfer` signs the
/// transfer once, then `submit` broadcasts those signed bytes, as often as needed. A retry
/// after a failed or unclear broadcast calls `submit` again with the same value; it must
/// never prepare again, which would sign a second transfer that can land next to the first.
class TronTransactionService {
public:
    using TransferKind = TronTransferKind;

    explicit TronTransactionService(TronRpcService rpc);

    /// Asks the node to build a transfer of `amountSun` (1..2^63−1) from `fromAddress` to
    /// `toAddress`, checks it against the request and signs it; broadcasts nothing. Throws
    /// RangeError for an amount the wire format cannot hold, the address errors of
    /// TronAddressCodec, StateError when the key is not the sender's or the node's
    /// transaction does not match the request, or the client's mapped failures.
    QCoro::Task<TronSignedTransaction> prepareTrxTransfer(BigInt amountSun, QString fromAddress,
                                                          QString privateKeyText, QString toAddress);
    /// The same for `amount` (1..2^256−1 atomic units) of the token at `contractAddress`, with
    /// the recipient in Base58Check or "41"-hex form. Also throws "TRC20 trigger response
    /// missing transaction payload".
    QCoro::Task<TronSignedTransaction> prepareTrc20Transfer(BigInt amount, QString contractAddress,
                                                            QString fromAddress, QString privateKeyText,
                                                            QString toAddress);
    /// Broadcasts a prepared transfer and returns its id. Never signs; safe to repeat with
    /// the same value. A node answer that it already holds the transaction is success. When
    /// the broadcast fails or is refused, the id is looked up first: a node that knows it
    /// makes the send a success. Otherwise throws "TRX broadcast rejected: <message>" (or
    /// "TRC20 …"), the client's mapped failure, or StateError when the node names another
    /// id. A refusal for expiry ("TRANSACTION_EXPIRATION_ERROR") whose id no node knows means
    /// this transfer can no longer land; only then may the caller prepare a new one.
    QCoro::Task<QString> submit(TronSignedTransaction signedTransaction);

    /// One broadcast of the signed bytes to the client's active endpoint, the node's answer
    /// read in this one place: accepted for `result` true or DUP_TRANSACTION_ERROR (naming
    /// this id, when it names one); refused for any other refusal code ("TRX broadcast
    /// rejected: <message>"); unclear for no answer, a gateway's 408/429/5xx, a body that is
    /// not such an answer, or an answer naming another id. An unclear attempt moves the
    /// client to its next endpoint. Never throws.
    QCoro::Task<NonEvmBroadcastAnswer> broadcastOnce(TronSignedTransaction signedTransaction);
    /// Whether a node reports the transaction `txid` (its info naming that id). Never throws:
    /// a transaction the node does not know yet, or a failed read, is false.
    QCoro::Task<bool> isKnown(QString txid);
    /// Reads one broadcast answer (see `broadcastOnce`); `label` is "TRX" or "TRC20".
    static NonEvmBroadcastAnswer readBroadcastAnswer(const HttpResponse& response, const QString& label,
                                                     const QString& txid);

    /// A copy of `transaction` with a 65-byte signature (r ‖ s ‖ recovery id, 130 hex digits)
    /// of SHA-256(`raw_data_hex`) appended to its `signature` list. Throws "Transaction
    /// missing raw_data_hex", "Invalid Tron private key format", RangeError for a key out of
    /// the curve's range, and StateError when a `txID` is present and is not that digest.
    static QJsonObject signTransaction(QStringView privateKeyText, const QJsonObject& transaction);

    /// The ABI arguments of transfer(address,uint256) without selector: 128 lower-case hex
    /// digits. Throws the address errors, or RangeError for an amount outside 0..2^256−1.
    static QString encodeTrc20TransferParameter(const BigInt& amount, QStringView recipient);

    /// Polls the transaction's info every poll interval until its receipt settles:
    /// `confirmed` for a receipt without a result or with "SUCCESS"; `failed` for "FAILED"
    /// or "REVERT", or an info whose own `result` is "FAILED" (the contract failed, for
    /// example out of energy); `pending` when the confirmation timeout passes first. A
    /// failed query ends the wait with its failure.
    QCoro::Task<TronConfirmation> waitForConfirmation(QString txid);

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
    static TronSignedTransaction signOnce(const QString& privateKeyText, const QJsonObject& transaction,
                                          TransferKind kind);

    TronRpcService m_rpc;
    std::chrono::milliseconds m_pollInterval{2000};
    std::chrono::milliseconds m_confirmationTimeout{45000};
};

} // namespace corvane
