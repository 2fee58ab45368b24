#pragma once

#include <QJsonObject>
#include <QString>

namespace corvane {

/// A Solana account: an Ed25519 key pair and where it came from.
struct SolanaAccountModel {
    /// The path text of an imported key.
    static inline const QString importedPath = QStringLiteral("m/imported");

    QString publicKey{};         ///< Base58 of the 32-byte public key: the address
    QString derivationPath{};    ///< "m/44'/501'/<account>'/0'" or "m/imported"
    QString privateKeyBase58{};  ///< Base58 of the 32-byte Ed25519 seed (a secret)

    /// "address" (the public key), "derivationPath", "privateKeyBase58".
    QJsonObject toJson() const;

    bool operator==(const SolanaAccountModel&) const = default;
};

} // namespace corvane
