#pragma once

#include "core/non_evm/non_evm_broadcast.h"
#include "core/sui/sui_rpc_service.h"
#include "core/sui/sui_wallet_service.h"
#include "models/sui_transaction_model.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>

namespace corvane {

/// A transfer signed once: the node-built bytes, checked against the request, and their
/// signature. Submitting it again re-sends exactly these bytes, which the network treats as
/// the same transaction (same digest), so a retry can never pay twice.
struct SuiSignedTransaction {
    QString txBytesBase64;
    QString signatureBase64;
    QString digest;  ///< computed locally from the bytes

    bool operator==(const SuiSignedTransaction&) const = default;
};

/// How waiting for a sent transaction ended.
enum class SuiConfirmation {
    confirmed,  ///< executed successfully
    failed,     ///< executed and failed on chain
    pending,    ///< not final within the wait: it may still confirm, it is not a failure
};

/// Sends SUI and other Sui coins from the wallet's address (transactions built by the node,
/// decoded and checked against the request, signed locally), waits for them to be final and
/// lists the address's recent transaction blocks. Failures are AppError with the sentence to
/// show, or the client's mapped sentence for transport and node errors.
///
/// A user-level send is two steps: `prepareSuiTransfer` or `prepareCoinTransfer` signs the
/// transfer once, then `submit` executes those signed bytes, as often as needed. A retry
/// after a failed or unclear execution calls `submit` again with the same value; it must
/// never prepare again, which would sign a second transfer (other coin objects or versions)
/// that can execute next to the first.
class SuiTransactionService {
public:
    static constexpr quint64 kSuiGasBudget = 2'000'000;
    static constexpr quint64 kCoinGasBudget = 2'200'000;

    explicit SuiTransactionService(SuiRpcService rpc, SuiWalletService wallet = {});

    /// Builds, checks and signs a SUI payment of `amountMist` (1..2^64-1). Throws "Amount
    /// must be greater than 0", "Amount is too large", "Insufficient SUI balance", "No
    /// spendable SUI coin objects found", "Sui tx build failed: missing txBytes", or the
    /// refusal of bytes that do not pay exactly this.
    QCoro::Task<SuiSignedTransaction> prepareSuiTransfer(BigInt amountMist, QString fromAddress,
                                                         QString privateKeyBase64, QString toAddress) const;
    /// The same for `amount` of `coinType`, gas paid from a SUI coin. Also throws
    /// "Insufficient balance for <last type part>", "No spendable coin objects found",
    /// "Insufficient SUI balance for gas".
    QCoro::Task<SuiSignedTransaction> prepareCoinTransfer(BigInt amount, QString coinType, QString fromAddress,
                                                          QString privateKeyBase64, QString toAddress) const;
    /// Executes a signed transfer and returns its digest (the locally computed one). Never
    /// signs; safe to call again with the same value after a failure. When execution fails
    /// or its answer is lost, the digest is looked up first: a node that holds the block
    /// makes the send a success. Otherwise throws "Sui execution returned empty digest", the
    /// client's sentence, or StateError when the node names another digest.
    QCoro::Task<QString> submit(SuiSignedTransaction signedTransaction) const;

    /// One execution request of the signed bytes on the client's active endpoint, the node's
    /// answer read in this one place: accepted when it names this digest; refused for a
    /// JSON-RPC error ("Sui transaction rejected: <message>") other than a node's time-out
    /// or internal error; unclear for those, no answer, a gateway's 408/429/5xx, an
    /// unreadable body or another digest. An unclear attempt moves to the next endpoint.
    /// Never throws.
    QCoro::Task<NonEvmBroadcastAnswer> broadcastOnce(SuiSignedTransaction signedTransaction) const;
    /// Whether a node holds the executed transaction `digest`. Never throws: one it does not
    /// know yet, or a failed read, is false.
    QCoro::Task<bool> isKnown(QString digest) const;
    /// Reads one execution answer (see `broadcastOnce`).
    static NonEvmBroadcastAnswer readBroadcastAnswer(const HttpResponse& response, const QString& digest);

    /// Polls the transaction every `pollInterval` until it is final or `confirmationWindow`
    /// passed (monotonic clock). Errors of the reads reach the caller.
    QCoro::Task<SuiConfirmation> waitForConfirmation(QString digest) const;

    /// At most 30 rows, newest first, sent and received merged; balance changes of `address`.
    QCoro::Task<QList<SuiTransactionModel>> loadHistory(QString address) const;

    std::chrono::milliseconds pollInterval{2000};
    std::chrono::milliseconds confirmationWindow{45000};
    /// The wait between polls; tests replace it to move a fake clock instead of sleeping.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;

private:
    SuiRpcService m_rpc;
    SuiWalletService m_wallet;
};

} // namespace corvane
