#pragma once

#include "core/onramp/fiat_usd_rate.h"
#include "models/fiat_quote_model.h"
#include "models/onramp_order_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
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
class AppConfigProvider;
class ClockTimer;
class OnRampProvider;
class PageAppBar;
class RampActionButton;
class RampChip;
class SecureScreenStateMixin;
class WalletProvider;

/// The buy page: the user compares the fiat on-ramp offers of MoonPay, Transak and Ramp for
/// one amount, currency, asset and region, leaves for the chosen provider's checkout and
/// follows the purchases kept on the device. Quotes, orders and the switches belong to the
/// on-ramp state; the page keeps only its form and a few flags. It holds screen-capture
/// protection while it exists.
class BuyCryptoScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        /// The rate of the chosen currency per US dollar; `fiatPerUsdFromPrices` unless set.
        FiatUsdRateSource fiatRate;
    };

    BuyCryptoScreen(WalletProvider& wallet, OnRampProvider& onRamp, AdminConfigProvider& admin, AppConfigProvider& appConfig,
                    Options options = {}, QWidget* parent = nullptr);
    ~BuyCryptoScreen() override;

    static const QStringList& fiatCurrencies();
    static const QStringList& assetSymbols();
    /// 2 decimals from 1000 up, 4 below.
    static QString formatAmount(double amount);
    /// The message shown for a quote failure, `region` filled into the region message.
    static QString friendlyQuoteError(const QString& error, const QString& region);
    static QString friendlyCheckoutError(const QString& error);
    /// "MOONPAY_API_KEY", "TRANSAK_API_KEY", "RAMP_API_KEY", else the id upper-cased + "_API_KEY".
    static QString envKeyForProviderId(const QString& providerId);
    /// The network name the direct Transak purchase uses for a chain; none for other chains.
    static std::optional<QString> transakNetworkName(qint64 chainId);
    /// "Quotes fetched …" for a quote age; none before a fetch and below 30 s.
    static std::optional<QString> quoteAgeLabel(std::optional<qint64> ageMs);
    static bool quotesStale(std::optional<qint64> ageMs);
    /// 0 for card or Apple Pay, 1 for SEPA or bank, 2 otherwise.
    static int speedRank(const QString& paymentMethods);
    /// "Best price", "Lowest fee" and "Fastest", those that `quote` earns among `quotes`.
    static QStringList quoteTags(const FiatQuoteModel& quote, const QList<FiatQuoteModel>& quotes);
    /// The provider fee against the fiat amount, with 1 decimal and "%".
    static QString providerFeePercentLabel(const FiatQuoteModel& quote);
    static QString regionNotice(const QString& regionCode);
    /// The amount field's number: plain digits with at most one point; none otherwise.
    static std::optional<double> parseAmount(const QString& text);

    /// "Compare quotes".
    QCoro::Task<void> loadQuotes();
    /// A live quote's "Continue with Provider".
    QCoro::Task<void> openProviderCheckout(FiatQuoteModel quote);
    /// "Open Transak".
    QCoro::Task<void> openDirectTransak();
    /// "Sell": this page gives way to the sell page.
    void openSell();

    bool isCheckingOut() const { return m_checkingOut; }
    const QString& regionCode() const { return m_regionCode; }
    QLineEdit* amountEdit() const { return m_amountEdit; }
    QLineEdit* regionEdit() const { return m_regionEdit; }
    QComboBox* currencyBox() const { return m_currencyBox; }
    QComboBox* assetBox() const { return m_assetBox; }
    RampActionButton* compareButton() const { return m_compare; }
    /// The freshness tick that repaints the quote age (30 s).
    const ClockTimer& freshnessTimer() const { return *m_freshness; }
    /// How often the page was brought up to date.
    int refreshCount() const { return m_refreshes; }

Q_SIGNALS:
    /// A quote load started by the page ended (also with an error).
    void quotesLoaded();
    /// A checkout started by the page ended, whatever its result.
    void checkoutFinished();

private:
    struct QuoteListKey {
        QList<FiatQuoteModel> quotes;
        bool loading = false;
        bool hasError = false;
        bool checkingOut = false;
        QString region;
        bool operator==(const QuoteListKey&) const = default;
    };
    struct OrderListKey {
        QList<OnRampOrderModel> orders;
        bool showAll = false;
        bool loading = false;
        bool operator==(const OrderListKey&) const = default;
    };

    bool isAvailable() const;
    double amountValue() const;
    std::optional<qint64> quoteAgeMs() const;
    std::optional<QString> lowerCaseEvmAddress() const;
    void scheduleRefresh();
    void refresh();
    void refreshBanners();
    void refreshTransakCard();
    void refreshMissingKeys();
    void refreshForm();
    void refreshQuotes();
    void refreshOrders();
    QWidget* buildQuoteTile(const FiatQuoteModel& quote, const QList<FiatQuoteModel>& quotes);
    QWidget* buildOrderRow(const OnRampOrderModel& order);
    void startFreshnessTimer();
    void showEstimatedQuoteBlockedDialog(const FiatQuoteModel& quote);
    QCoro::Task<void> refreshOrderStatuses();
    QCoro::Task<void> clearOrders();

    QPointer<WalletProvider> m_wallet;
    QPointer<OnRampProvider> m_onRamp;
    QPointer<AdminConfigProvider> m_admin;
    QPointer<AppConfigProvider> m_appConfig;
    Options m_options;
    std::unique_ptr<SecureScreenStateMixin> m_secure;

    QString m_fiatCurrency = QStringLiteral("USD");
    QString m_assetSymbol = QStringLiteral("ETH");
    QString m_regionCode = QStringLiteral("SK");
    bool m_checkingOut = false;
    bool m_showAllOrders = false;
    bool m_transakOpen = false;
    bool m_fetchingRate = false;
    std::optional<qint64> m_quotesFetchedAtMs;
    /// Rates found on this page, by currency, for the direct purchase sheet's estimate.
    QHash<QString, double> m_knownRates;
    bool m_refreshQueued = false;
    int m_refreshes = 0;

    ClockTimer* m_freshness = nullptr;
    PageAppBar* m_bar = nullptr;
    QWidget* m_sellAction = nullptr;
    QStackedWidget* m_pages = nullptr;
    QVBoxLayout* m_bannerHolder = nullptr;
    QString m_bannerShown;
    QWidget* m_transakCard = nullptr;
    QLabel* m_transakLine = nullptr;
    RampChip* m_transakAsset = nullptr;
    RampChip* m_transakFiat = nullptr;
    RampChip* m_transakEnvironment = nullptr;
    QVBoxLayout* m_missingKeysHolder = nullptr;
    QStringList m_missingKeysShown;
    QWidget* m_estimateNotice = nullptr;
    QVBoxLayout* m_settlementHolder = nullptr;
    QString m_settlementShown;
    QLineEdit* m_amountEdit = nullptr;
    QLabel* m_amountError = nullptr;
    QComboBox* m_currencyBox = nullptr;
    QComboBox* m_assetBox = nullptr;
    QLineEdit* m_regionEdit = nullptr;
    RampChip* m_regionChip = nullptr;
    RampChip* m_nativeChip = nullptr;
    RampActionButton* m_compare = nullptr;
    QWidget* m_quoteErrorBox = nullptr;
    QLabel* m_quoteErrorText = nullptr;
    QLabel* m_quoteErrorKeys = nullptr;
    QLabel* m_ageLabel = nullptr;
    QWidget* m_staleBanner = nullptr;
    QVBoxLayout* m_quoteHolder = nullptr;
    std::optional<QuoteListKey> m_quotesShown;
    QWidget* m_ordersCard = nullptr;
    QVBoxLayout* m_orderHolder = nullptr;
    std::optional<OrderListKey> m_ordersShown;
};

} // namespace corvane
