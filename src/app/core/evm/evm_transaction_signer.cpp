#include "core/evm/evm_transaction_signer.h"

#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/rlp.h"
#include "core/evm/json_rpc_quantity.h"
#include "utils/errors.h"

namespace corvane {

namespace {

// Signature integers are written minimal, without leading zero bytes.
RlpItem scalar(const QByteArray& bigEndian)
{
    qsizetype start = 0;
    while (start < bigEndian.size() && bigEndian.at(start) == 0) ++start;
    return RlpItem::fromBytes(bigEndian.mid(start));
}

} // namespace

QByteArray EvmTransactionSigner::sign(const EvmUnsignedTransaction& tx, const EvmPrivateKey& key)
{
    if (tx.to.size() != 20) throw InvalidArgumentError(QStringLiteral("Invalid recipient address"));
    if (tx.chainId <= 0) throw InvalidArgumentError(QStringLiteral("Invalid chain id"));
    const BigInt chainId(tx.chainId);

    if (!tx.eip1559) {
        std::vector<RlpItem> fields{RlpItem::fromUint(tx.nonce),    RlpItem::fromUint(tx.gasPrice),
                                    RlpItem::fromUint(tx.gasLimit), RlpItem::fromBytes(tx.to),
                                    RlpItem::fromUint(tx.value),    RlpItem::fromBytes(tx.data)};
        std::vector<RlpItem> preimage = fields;
        preimage.push_back(RlpItem::fromUint(chainId));
        preimage.push_back(RlpItem::fromUint(0));
        preimage.push_back(RlpItem::fromUint(0));
        const QByteArray digest = keccak256(Rlp::encode(RlpItem::fromList(std::move(preimage))));
        const RecoverableSignature signature = Secp256k1::sign(digest, key.bytes());
        fields.push_back(RlpItem::fromUint(BigInt(signature.recoveryId) + 2 * chainId + 35));
        fields.push_back(scalar(signature.r));
        fields.push_back(scalar(signature.s));
        return Rlp::encode(RlpItem::fromList(std::move(fields)));
    }

    if (tx.maxPriorityFeePerGas > tx.maxFeePerGas)
        throw InvalidArgumentError(QStringLiteral("Max priority fee per gas exceeds max fee per gas"));
    std::vector<RlpItem> fields{RlpItem::fromUint(chainId),
                                RlpItem::fromUint(tx.nonce),
                                RlpItem::fromUint(tx.maxPriorityFeePerGas),
                                RlpItem::fromUint(tx.maxFeePerGas),
                                RlpItem::fromUint(tx.gasLimit),
                                RlpItem::fromBytes(tx.to),
                                RlpItem::fromUint(tx.value),
                                RlpItem::fromBytes(tx.data),
                                RlpItem::fromList(std::vector<RlpItem>{})};
    const QByteArray type(1, '\x02');
    const QByteArray digest = keccak256(type + Rlp::encode(RlpItem::fromList(fields)));
    const RecoverableSignature signature = Secp256k1::sign(digest, key.bytes());
    fields.push_back(RlpItem::fromUint(BigInt(signature.recoveryId & 1)));
    fields.push_back(scalar(signature.r));
    fields.push_back(scalar(signature.s));
    return type + Rlp::encode(RlpItem::fromList(std::move(fields)));
}

QString EvmTransactionSigner::transactionHash(QByteArrayView raw) { return evm::bytesToHex(keccak256(raw)); }

} // namespace corvane
