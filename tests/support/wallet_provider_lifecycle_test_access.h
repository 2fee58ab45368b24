#pragma once

#include "state/wallet_provider.h"

namespace corvane {

/// Reaches the bootstrap, key and timer state of wallet state for its lifecycle tests.
struct WalletProviderLifecycleTestAccess {
    WalletProvider& wallet;

    bool holdsKey() const { return wallet.m_privateKey.has_value(); }
    std::optional<QString> heldKeyAddress() const
    {
        return wallet.m_privateKey ? std::optional<QString>(wallet.m_privateKey->address()) : std::nullopt;
    }
    std::optional<EvmPrivateKey> signingKey() const { return wallet.signingKey(); }
    void setAddress(std::optional<QString> address) { wallet.m_address = std::move(address); }

    // The protection facts the security screens read.
    void setLocked(bool value) { wallet.m_isLocked = value; }
    void setBiometricProtection(bool value) { wallet.m_biometricProtectionEnabled = value; }
    void setAutoLockMinutesValue(int minutes) { wallet.m_autoLockMinutes = minutes; }
    void setCustomNetworks(QList<ChainModel> networks) { wallet.m_customNetworks = std::move(networks); }
    /// The approvals of the last scan, and whether it missed some allowances.
    void setTokenApprovals(QList<TokenApprovalModel> approvals, bool incomplete = false)
    {
        wallet.m_tokenApprovals = std::move(approvals);
        wallet.m_tokenApprovalsIncomplete = incomplete;
    }
    /// Token rows whose addresses are marked spam (not trusted).
    void setSpamTokens(QList<TokenModel> tokens)
    {
        QStringList ids;
        for (const TokenModel& t : tokens) ids.append(t.address.toLower());
        wallet.m_tokens = std::move(tokens);
        wallet.m_spamTokenIds = std::move(ids);
        wallet.invalidateVisibleTokenAssetsCache();
    }
    VaultService& vault() { return wallet.m_vault; }

    /// Arms stand-ins for the timers other areas own, so a test sees who stops them.
    void armTimers()
    {
        for (std::unique_ptr<QTimer>* timer : {&wallet.m_pollTimer, &wallet.m_pendingMonitorTimer, &wallet.m_autoLockTimer}) {
            if (!*timer) *timer = std::make_unique<QTimer>();
            (*timer)->start(std::chrono::hours(1));
        }
        wallet.m_pendingMonitorInterval = std::chrono::seconds(15);
    }
    bool pollTimerActive() const { return wallet.m_pollTimer && wallet.m_pollTimer->isActive(); }
    bool pendingMonitorActive() const { return wallet.m_pendingMonitorTimer && wallet.m_pendingMonitorTimer->isActive(); }
    bool autoLockActive() const { return wallet.m_autoLockTimer && wallet.m_autoLockTimer->isActive(); }
    bool hasPendingMonitorInterval() const { return wallet.m_pendingMonitorInterval.has_value(); }

    void setTrackedTokens(QStringList ids) { wallet.m_trackedTokenIds = std::move(ids); }
    void setDataState(WalletDataState state) { wallet.m_dataState = state; }
};

} // namespace corvane
