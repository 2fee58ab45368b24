#pragma once

#include "core/solana/solana_dapp_session_service.h"
#include "core/solana/solana_wallet_service.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// The browser's small Solana message signer: signs only for a site that holds
/// "sign_message" in the Solana permission store.
class SolanaBrowserBridge {
public:
    explicit SolanaBrowserBridge(SolanaDappSessionService sessions = {}) : m_sessions(sessions) {}

    /// The Ed25519 signature of the Base64 `messageBase64` with the Base58 key, as standard
    /// Base64. Throws "Permission denied for sign_message" unless `site` holds it, the Base64
    /// decoder's FormatError, and the signer's "Invalid private key".
    QCoro::Task<QString> signMessage(QString site, QString messageBase64, QString privateKeyBase58) const;

private:
    SolanaDappSessionService m_sessions;
    SolanaWalletService m_wallet;
};

} // namespace corvane
