/*
 * Signs personal messages and typed data with the key from signingKey(), which both methods ask
 * for anew on every call; when there is no key they throw StateError before a signer is reached.
 */
#include "core/evm/evm_message_signer.h"
#include "core/typed_data_signer.h"
#include "state/wallet_provider.h"
#include "utils/errors.h"

namespace corvane {

QByteArray WalletProvider::signPersonalMessage(QByteArrayView message) const
{
    const std::optional<EvmPrivateKey> key = signingKey();
    if (!key) throw StateError(QStringLiteral("Wallet is locked"));
    return EvmMessageSigner::signPersonalMessage(*key, message);
}

QString WalletProvider::signTypedData(const QString& payload, TypedDataSignVersion version) const
{
    const std::optional<EvmPrivateKey> key = signingKey();
    if (!key) throw StateError(QStringLiteral("Wallet is locked"));
    return TypedDataSigner::sign(key->toHex(), payload, version);
}

} // namespace corvane
