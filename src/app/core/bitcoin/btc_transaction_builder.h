#pragma once

#include "core/bitcoin/btc_fee_service.h"
#include "core/bitcoin/btc_transaction_encoding.h"
#include "models/btc_transfer_plan_model.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// A signed transaction: its wire bytes as lower-case hex and its id.
struct BtcSignedTransaction {
    QString hex;
    QString txid;
};

/// Plans Bitcoin transfers (coin selection, fee, change) and signs them as native segwit
/// (P2WPKH) spends with BIP-143 signatures and the opt-in replace-by-fee sequence.
class BtcTransactionBuilder {
public:
    /// Sequence of every input: below 0xFFFFFFFE, so the transaction signals BIP-125
    /// replaceability.
    static constexpr quint32 kRbfSequence = 0xFFFFFFFD;
    /// Smallest change worth an output; anything below goes to the fee.
    static constexpr qint64 kDustLimitSats = 546;

    explicit BtcTransactionBuilder(std::optional<BtcFeeService> feeService = std::nullopt)
        : m_feeService(std::move(feeService))
    {
    }

    /// Selects inputs from `candidates` (confirmed by ascending value, then unconfirmed by
    /// ascending value) until they pay `amountSats` plus `feeRate` times an upper bound of
    /// the signed size: 11 + 68·n vbytes plus the recipient's and a change output at their
    /// real sizes (11 + 68·n + 62 for P2WPKH outputs), so the fee never falls below the rate;
    /// change below the dust limit goes to the fee. The recipient gets the first output,
    /// `changeAddress` any change. Throws InvalidArgumentError with "Amount must be greater
    /// than 0", "Fee rate must be greater than 0", "No spendable UTXOs available", the dust
    /// refusal of `checkAboveDust` for the recipient's amount, "Insufficient BTC funds for
    /// amount + network fee", for a recipient or change address no output script can be
    /// made for (the reason), and RangeError for a negative candidate value.
    BtcTransferPlanModel planTransfer(qint64 amountSats, const QString& changeAddress, qint64 feeRate,
                                      const QString& fromAddress, const QList<BtcUtxoModel>& candidates,
                                      const QString& recipientAddress) const;

    /// The largest amount `planTransfer` accepts when it spends every candidate: their sum
    /// minus `feeRate` times the planner's own size bound for that many inputs, with the
    /// recipient's output (P2WPKH when the address gives no script) and a change output.
    /// 0 when the fee takes everything; negative candidates count as 0.
    static qint64 maxSendableSats(const QList<BtcUtxoModel>& candidates, qint64 feeRate, const QString& changeAddress,
                                  const QString& recipientAddress);

    /// Signs every input of `plan` with the key (64 hex digits, optional "0x") and returns
    /// the serialised transaction and its id. Deterministic: the same key and plan give the
    /// same bytes. Throws FormatError("Invalid private key format"), the address errors of
    /// `scriptPubKeyFromAddress`, the dust refusal for any output, "Only P2WPKH source
    /// addresses are supported", or FormatError("Invalid UTXO txid"); nothing is returned
    /// half-signed.
    static BtcSignedTransaction buildSignedTransaction(const QString& privateKeyText, const BtcTransferPlanModel& plan);
    /// The hex of `buildSignedTransaction`.
    static QString buildSignedTransactionHex(const QString& privateKeyText, const BtcTransferPlanModel& plan);

    /// The output script paying the trimmed `address`: segwit ("bc1"/"tb1", BIP-173 for
    /// version 0, BIP-350 for versions 1..16), Base58Check P2PKH (version 0 or 111) or P2SH
    /// (5 or 196). Throws FormatError: "Output address is empty", "Invalid BTC segwit
    /// address", "Invalid BTC base58 address", "Invalid BTC address checksum",
    /// "Unsupported BTC address payload", "Unsupported BTC address version".
    static QByteArray scriptPubKeyFromAddress(const QString& address);

    /// The smallest amount the network relays in an output paying `script` (Bitcoin Core's
    /// dust rule at 3 sat/vB): 294 for P2WPKH, 330 for P2WSH and P2TR, 540 for P2SH, 546
    /// for P2PKH.
    static qint64 dustThresholdSats(const QByteArray& script);
    /// Throws InvalidArgumentError("Amount is below the network's dust limit of <n> sats
    /// for this address type") when `amountSats` is below `dustThresholdSats(script)`.
    static void checkAboveDust(const QByteArray& script, qint64 amountSats);

private:
    std::optional<BtcFeeService> m_feeService;
};

} // namespace corvane
