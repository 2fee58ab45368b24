#pragma once

#include "core/solana/solana_staking_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class SegmentTabs;
class StyledLabel;
class WalletProvider;

/// One liquid staking protocol the preview presents.
struct LiquidStakeProtocol {
    QString name;
    QString tokenSymbol;
    QString description;
    QString mintAddress;
    double apy = 0;        ///< percent
    double tvlUsd = 0;

    /// The four protocols, in the order shown.
    static const QList<LiquidStakeProtocol>& all();
};

/// Number and key texts of the staking preview.
namespace solana_staking_view {
/// Fewer than 11 characters whole; else the first 6, "..." and the last 4.
QString truncateKey(const QString& key);
/// A validator's stake in SOL: "1.2M", "3.4K" or "999".
QString formatSol(double sol);
/// "$1.8B", "$450M", "$12K" or "$999".
QString formatTvl(double usd);
/// The sum of the stakes in SOL with four decimals and " SOL"; "0.0000 SOL" for none.
QString totalStakedText(const QList<StakeAccountInfo>& accounts);
/// A lamport count as SOL with four decimals.
QString solText(const BigInt& lamports);
} // namespace solana_staking_view

/// Previews Solana staking without moving funds: the wallet's own stake accounts and the top
/// validators of the network with a setup sheet that only demonstrates the flow, and four
/// liquid staking protocols whose pages open in the system browser. Its state lives with the
/// screen: a load that ends after the screen closed changes nothing.
class SolanaStakingScreen : public QWidget {
    Q_OBJECT
public:
    static const QString kNotConnected;

    /// Over the wallet whose Solana address names the stake accounts to list; a staking
    /// service of its own on `rpcUrl` (empty: the built-in Solana endpoint).
    explicit SolanaStakingScreen(WalletProvider& wallet, QString rpcUrl = {}, QWidget* parent = nullptr);
    ~SolanaStakingScreen() override;

    bool isLoadingValidators() const { return m_loading; }
    bool validatorsFailed() const { return m_failed; }
    const QList<ValidatorInfo>& validators() const { return m_validators; }
    const QList<StakeAccountInfo>& stakeAccounts() const { return m_stakeAccounts; }
    /// The stake-account load has ended (with or without accounts).
    bool stakeAccountsLoaded() const { return m_stakeAccountsLoaded; }
    SegmentTabs* tabs() const { return m_tabs; }

    /// Loads the validators (the error view's Retry runs it again).
    QCoro::Task<void> loadValidators();
    /// Opens the setup sheet over the current validator list and waits until it closes.
    QCoro::Task<void> openStakeSetup();
    /// The card action of a protocol: the notice, then its page in the system browser.
    QCoro::Task<void> stakeWith(QString protocolName);

Q_SIGNALS:
    /// What the screen shows changed (a load ended).
    void changed();
    void stakeSetupClosed();
    void protocolOpened(QString name);

private:
    QCoro::Task<void> loadStakeAccounts();
    void showTab(int index);
    QWidget* buildNativeTab();
    QWidget* buildLiquidTab();
    void redrawSummary();
    void redrawStakeAccounts();
    void redrawValidators();

    QPointer<WalletProvider> m_wallet;
    std::shared_ptr<SolanaStakingService> m_service;
    QList<ValidatorInfo> m_validators;
    QList<StakeAccountInfo> m_stakeAccounts;
    bool m_loading = true;
    bool m_failed = false;
    bool m_stakeAccountsLoaded = false;
    int m_validatorLoad = 0;
    bool m_sheetOpen = false;

    SegmentTabs* m_tabs = nullptr;
    QStackedWidget* m_pages = nullptr;
    StyledLabel* m_total = nullptr;
    StyledLabel* m_accountCount = nullptr;
    QWidget* m_accountsSection = nullptr;
    QVBoxLayout* m_accountCards = nullptr;
    QWidget* m_shimmer = nullptr;
    QWidget* m_errorView = nullptr;
    QWidget* m_tilesView = nullptr;
    QVBoxLayout* m_validatorTiles = nullptr;
    std::optional<QList<StakeAccountInfo>> m_shownAccounts;
    std::optional<QList<ValidatorInfo>> m_shownValidators;
};

} // namespace corvane
