#include "models/solana_account_model.h"

namespace corvane {

QJsonObject SolanaAccountModel::toJson() const
{
    return {
        {QStringLiteral("address"), publicKey},
        {QStringLiteral("derivationPath"), derivationPath},
        {QStringLiteral("privateKeyBase58"), privateKeyBase58},
    };
}

} // namespace corvane
