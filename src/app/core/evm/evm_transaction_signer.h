#pragma once

#include "core/evm/evm_private_key.h"
#include "utils/big_int.h"

#include <QByteArray>
#include <QString>

namespace corvane {

/// A transaction with every field decided, ready to sign.
struct EvmUnsignedTransaction {
    bool eip1559 = true;          ///< type 2 when true, legacy EIP-155 otherwise
    qint64 chainId = 1;
    BigInt nonce{};
    BigInt gasPrice{};            ///< legacy only
    BigInt maxPriorityFeePerGas{}; ///< type 2 only
    BigInt maxFeePerGas{};         ///< type 2 only
    BigInt gasLimit{};
    QByteArray to;                ///< 20 bytes
    BigInt value{};
    QByteArray data;
};

/// Signs EVM transactions: legacy with EIP-155 replay protection and EIP-1559 type 2 with an
/// empty access list. Deterministic (RFC 6979, low-s), so one description gives one byte
/// string. Pure: no network.
class EvmTransactionSigner {
public:
    /// The raw transaction to broadcast (type byte included for type 2). Throws
    /// InvalidArgumentError when `to` is not 20 bytes, the chain id is not positive, or a
    /// type-2 tip is above its cap or an amount is negative.
    static QByteArray sign(const EvmUnsignedTransaction& transaction, const EvmPrivateKey& key);

    /// "0x" and the Keccak-256 of raw transaction bytes: the transaction hash.
    static QString transactionHash(QByteArrayView raw);
};

} // namespace corvane
