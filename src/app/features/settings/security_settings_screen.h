#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace corvane {

class WalletProvider;

/// The wallet's protection settings: biometric unlock and lock-on-background (shown, not
/// configurable here), the auto-lock minutes, the vault's storage mode and the recovery-phrase
/// backup status. Keeps no state of its own; it redraws when one of the values it shows
/// changes. Its opener wraps it in screen-capture protection.
///
/// The auto-lock minutes are only recorded: the application's PIN lock is what locks.
class SecuritySettingsScreen : public QWidget {
    Q_OBJECT
public:
    static const QList<int>& autoLockChoices();
    static constexpr QRgb kTitleBarColor = 0xFF070B14;

    /// What the screen shows of wallet state.
    struct Watched {
        int autoLockMinutes = 0;
        std::optional<QString> biometricDisabledReason;
        bool biometricProtectionEnabled = false;
        bool canConfigureBiometricUnlock = false;
        bool canConfigureLockOnBackground = false;
        bool isHdWallet = false;
        bool lockOnBackground = false;
        bool shouldShowBackupReminder = false;
        bool vaultPersists = true;
        bool operator==(const Watched&) const = default;
    };
    static Watched watch(const WalletProvider& wallet);

    explicit SecuritySettingsScreen(WalletProvider& wallet, QWidget* parent = nullptr);

    /// After device authentication, the minutes sheet; the chosen value is stored.
    QCoro::Task<void> pickAutoLock();
    /// How the vault keeps the wallet's secrets.
    void showVaultSecurityInfo();
    int redraws() const { return m_redraws; }

private:
    void follow();
    void rebuild();
    void openBackup();

    QPointer<WalletProvider> m_wallet;
    QVBoxLayout* m_holder = nullptr;
    QWidget* m_content = nullptr;
    std::optional<Watched> m_shown;
    int m_redraws = 0;
    bool m_picking = false;
};

} // namespace corvane
