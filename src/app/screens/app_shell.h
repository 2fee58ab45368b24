#pragma once

#include "core/security/secure_screen_state_mixin.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QLabel;

namespace corvane {

class FilledButton;
class LockedWalletEmblem;
class LockedWalletUnlockButton;
class StyledLabel;
class WalletProvider;
class WalletScrollArea;

/// The locked-wallet screen of wallet state's own lock (not the application PIN lock): the
/// app icon, the account label, a pulsing emblem and two buttons that run the unlock action,
/// which restores the key material without asking the user. It starts one attempt by itself
/// after its first frame, and holds screen-capture protection for as long as it exists.
///
/// An attempt that reports success while wallet state stays locked on a vault that cannot be
/// decrypted (or that fails on such a vault) ends with the restore notice and its "Restore
/// Wallet" button instead of waiting for an unlock that never comes.
class LockedWalletScreen : public QWidget {
    Q_OBJECT
public:
    using UnlockAction = std::function<QCoro::Task<bool>()>;
    /// Where an attempt that reported success left wallet state.
    enum class UnlockOutcome {
        unlocked,
        vaultCorrupted, ///< still locked: the vault could not be decrypted
        stillLocked,    ///< still locked for another reason (a lock came meanwhile)
    };

    static constexpr int compactBelowHeight = 700;
    static constexpr int pulsePeriodMs = 1800;
    static const QString unlockFailedText;
    static const QString vaultCorruptedText;

    struct Inputs {
        QString accountLabel;
        bool biometricUnlock = false;
        bool biometricsEnrolled = false;
        UnlockAction unlock;
        bool fallbackAllowed = false;
        UnlockAction fallback;
        /// Asked after an attempt reported success. Empty: unlocked (the owner replaces the
        /// screen once its state says so).
        std::function<UnlockOutcome()> outcome;
        /// Runs "Restore Wallet".
        std::function<void()> restore;
    };

    explicit LockedWalletScreen(Inputs inputs, QWidget* parent = nullptr);
    ~LockedWalletScreen() override;

    void setAccountLabel(const QString& label);
    void setBiometricsEnrolled(bool enrolled);

    bool isBusy() const { return m_busy; }
    bool isCompact() const { return m_compact; }
    bool showsVaultCorrupted() const { return m_vaultCorrupted; }
    const QString& errorText() const { return m_error; }
    /// The pulse ring's scale and opacity now.
    qreal pulseScale() const;
    qreal pulseOpacity() const;
    QVariantAnimation& pulseAnimation() { return m_pulse; }
    const SecureScreenStateMixin& screenSecurity() const { return m_secure; }

    QString primaryUnlockLabel() const;
    QString secondaryUnlockLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> handleUnlock();
    QCoro::Task<void> handleFallbackUnlock();
    QCoro::Task<void> runAttempt(UnlockAction action);
    void refresh();
    void applyCompact();

    SecureScreenStateMixin m_secure;
    Inputs m_inputs;
    bool m_busy = false;
    QString m_error;
    bool m_vaultCorrupted = false;
    bool m_compact = false;
    bool m_firstFrameSeen = false;
    QVariantAnimation m_pulse;

    WalletScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QList<QWidget*> m_spaces;
    StyledLabel* m_accountLabel = nullptr;
    LockedWalletEmblem* m_emblem = nullptr;
    StyledLabel* m_status = nullptr;
    StyledLabel* m_errorLine = nullptr;
    LockedWalletUnlockButton* m_primary = nullptr;
    LockedWalletUnlockButton* m_secondary = nullptr;
    LockedWalletUnlockButton* m_restore = nullptr;
};

/// Stands between start-up and the home shell, following wallet state: a progress indicator
/// while it starts, the home shell (from the screen registry) once it is unlocked, the
/// locked-wallet screen while material is loaded but locked, and a notice that leads back to
/// wallet setup when no material is present. Everything but the home shell sits in a column
/// at most 560 points wide on the dark page. A view is rebuilt only when the branch changes.
class AppShell : public QWidget {
    Q_OBJECT
public:
    enum class Branch { starting, home, locked, noWallet };

    static constexpr int columnMaxWidth = 560;

    explicit AppShell(WalletProvider& wallet, QWidget* parent = nullptr);
    ~AppShell() override;

    Branch branch() const { return m_branch; }
    /// The view of the current branch (the home shell itself in the home branch).
    QWidget* current() const { return m_current; }
    LockedWalletScreen* lockedScreen() const;

    /// The box the centred column gives its content in an area of `size`.
    static QRect centeredShellContent(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Branch decide() const;
    void follow();
    void showBranch(Branch branch);
    QWidget* buildNotice();
    QWidget* buildLocked();
    QWidget* buildHome();
    void placeCurrent();
    void openWalletSetup();
    void restoreWallet();

    QPointer<WalletProvider> m_wallet;
    Branch m_branch = Branch::starting;
    bool m_built = false;
    QPointer<QWidget> m_current;
};

} // namespace corvane
