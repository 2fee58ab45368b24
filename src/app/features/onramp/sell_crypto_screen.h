#pragma once

#include "models/fiat_quote_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class OffRampProvider;
class RampActionButton;
class SecureScreenStateMixin;
class WalletProvider;

/// The sell page: an asset, an amount and a payout currency; the sell quotes of MoonPay,
/// Transak and Ramp for a region; the chosen provider's sell page opened outside the program.
/// Every sell value lives in the off-ramp state, which outlives the page; the page keeps its
/// amount field and a busy flag. No order is recorded for a sale. It holds screen-capture
/// protection while it exists.
class SellCryptoScreen : public QWidget {
    Q_OBJECT
public:
    SellCryptoScreen(WalletProvider& wallet, OffRampProvider& offRamp, AdminConfigProvider& admin, QWidget* parent = nullptr);
    ~SellCryptoScreen() override;

    static const QStringList& assetSymbols();
    static const QStringList& fiatCurrencies();
    /// "$", "€" or "£" for USD, EUR and GBP, else the code, directly before 2 decimals.
    static QString formatSellFiat(double amount, const QString& currency);
    /// The provider fee against everything the quote moves, with 1 decimal and "%".
    static QString providerFeePercentLabel(const FiatQuoteModel& quote);
    /// The amount field's number: a plain decimal ("12", "0.5", ".5"); 0 for any other text.
    static double parseSellAmount(const QString& text);
    /// `units` of an asset with `decimals` as text with exactly 6 decimals, cut, never rounded.
    static QString cutToSixDecimals(const QString& decimalText, int decimals);

    /// What wallet state holds of `symbol` in whole units (0 when it holds none).
    double availableBalance(const QString& symbol) const;
    QString availableBalanceLabel(const QString& symbol) const;

    /// The bar's action.
    QCoro::Task<void> checkout(FiatQuoteModel quote);
    /// "Change": the region dialog.
    QCoro::Task<void> changeRegion();
    /// "MAX".
    void fillMax();

    QLineEdit* amountEdit() const { return m_amountEdit; }
    QComboBox* assetBox() const { return m_assetBox; }
    QComboBox* currencyBox() const { return m_currencyBox; }
    RampActionButton* actionButton() const { return m_action; }
    bool isOpening() const { return m_opening; }

Q_SIGNALS:
    /// A provider page launch ended, whatever its result.
    void checkoutFinished();
    /// The address the sale is made from was written into the off-ramp state.
    void walletAddressWritten();

private:
    struct TilesKey {
        QList<FiatQuoteModel> quotes;
        std::optional<QString> selectedProvider;
        bool loading = false;
        std::optional<QString> error;
        bool operator==(const TilesKey&) const = default;
    };

    bool isAvailable() const;
    void scheduleRefresh();
    void refresh();
    void refreshQuoteArea();
    void refreshBar();
    void onAmountEdited(const QString& text);
    /// The sale's address for the state's asset: a Bitcoin address for BTC, else the EVM one.
    QCoro::Task<void> writeWalletAddress();
    void showEstimatedBlockedDialog();
    std::optional<QString> nativeSymbol() const;

    QPointer<WalletProvider> m_wallet;
    QPointer<OffRampProvider> m_offRamp;
    QPointer<AdminConfigProvider> m_admin;
    std::unique_ptr<SecureScreenStateMixin> m_secure;
    bool m_opening = false;
    bool m_refreshQueued = false;
    quint64 m_addressWrite = 0;
    QString m_addressAsset;

    QStackedWidget* m_pages = nullptr;
    QWidget* m_banner = nullptr;
    QLineEdit* m_amountEdit = nullptr;
    QComboBox* m_assetBox = nullptr;
    QLabel* m_available = nullptr;
    QLabel* m_receive = nullptr;
    QComboBox* m_currencyBox = nullptr;
    QLabel* m_region = nullptr;
    QVBoxLayout* m_quoteHolder = nullptr;
    std::optional<TilesKey> m_tilesShown;
    QWidget* m_bestRow = nullptr;
    QLabel* m_bestValue = nullptr;
    RampActionButton* m_action = nullptr;
};

} // namespace corvane
