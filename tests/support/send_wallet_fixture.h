#pragma once

#include "core/chains.h"
#include "core/crypto/secret_bytes.h"
#include "core/vault_service.h"
#include "state/wallet_provider.h"
#include "support/await.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "support/wallet_provider_test_access.h"

#include <optional>

namespace corvane::test {

/// What the send wizard reads from wallet state, seeded without any network: the account,
/// the selected network with its native balance and price, the fiat currency and the token
/// rows. A phrase makes the wallet an HD wallet whose phrase is in the vault.
struct SendWalletSeed {
    std::optional<QString> address{};
    int accountIndex = 0;
    qint64 chainId = 1;
    QString nativeBalance = QStringLiteral("0");
    BigInt nativeBalanceWei = 0;
    double nativePrice = 0;
    QString fiatCurrency = QStringLiteral("USD");
    QList<TokenModel> tokens{};
    std::optional<QString> mnemonic{};
};

inline SecretBytes secretText(const QString& text) { return SecretBytes(QByteArrayView(text.toUtf8())); }

/// Writes `seed` into `wallet` (which has finished its bootstrap) and the vault.
inline void seedSendWallet(WalletProvider& wallet, const SendWalletSeed& seed)
{
    WalletProviderTestAccess base{wallet};
    base.setAddress(seed.address);
    base.setAccountIndex(seed.accountIndex);
    base.setBalance(seed.nativeBalance);
    base.setHdWallet(seed.mnemonic.has_value());
    WalletProviderPricesTestAccess prices{wallet};
    prices.setChain(Chains::tryByChainId(seed.chainId).value_or(ChainModel{}));
    prices.setNativePrice(seed.nativePrice, 0);
    prices.setFiatCurrency(seed.fiatCurrency);
    WalletProviderAssetsTestAccess assets{wallet};
    assets.setNativeBalanceWei(seed.nativeBalanceWei);
    assets.setTokens(seed.tokens);
    if (seed.mnemonic) await(VaultService().storeMnemonic(secretText(*seed.mnemonic)));
}

} // namespace corvane::test
