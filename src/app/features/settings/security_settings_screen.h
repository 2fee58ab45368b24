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

/// The wallet's protection settings: the application PIN (set, change with the old PIN,
/// remove after device authentication), biometric unlock (shown, not configurable here),
/// lock-on-background and the auto-lock minutes of the PIN lock, the vault's storage mode and
/// the recovery-phrase backup status. Keeps no state of its own; it redraws when one of the
/// values it shows changes. Its opener wraps it in screen-capture protection.
///
/// Without a PIN nothing locks, and the screen says so under the lock rows.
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
        /// The application lock's: a PIN is set, and it locks as soon as the app is away.
        bool hasPin = false;
        bool lockWhenAway = false;
        bool operator==(const Watched&) const = default;
    };
    static Watched watch(const WalletProvider& wallet);

    explicit SecuritySettingsScreen(WalletProvider& wallet, QWidget* parent = nullptr);

    /// After device authentication, the minutes sheet; the chosen value is stored.
    QCoro::Task<void> pickAutoLock();
    /// How the vault keeps the wallet's secrets.
    void showVaultSecurityInfo();
    /// The PIN sheet: a new PIN twice, and first the current one when a PIN is set.
    void openPinSheet();
    /// After device authentication, no PIN any more.
    QCoro::Task<void> removePin();
    /// Lock-on-background on: the PIN lock locks as soon as the app leaves the screen; off: after
    /// five minutes away.
    void setLockWhenAway(bool on);
    int redraws() const { return m_redraws; }

private:
    void follow();
    void rebuild();
    void openBackup();
    QCoro::Task<void> savePin(QPointer<QWidget> sheet);

    QPointer<WalletProvider> m_wallet;
    QVBoxLayout* m_holder = nullptr;
    QWidget* m_content = nullptr;
    std::optional<Watched> m_shown;
    int m_redraws = 0;
    bool m_picking = false;
    bool m_savingPin = false;
};

} // namespace corvane
