#pragma once

#include "core/onramp/transak_service.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;

namespace corvane {

class FilledButton;
class Pressable;
class StyledLabel;

/// The bottom sheet of a direct Transak purchase: the user sets a fiat amount, sees a rough
/// estimate of what it buys and goes on to the embedded purchase page. Completes with the
/// page's `TransakOrder`, or nothing; it stores nothing.
class BuyCryptoSheet : public QWidget {
    Q_OBJECT
public:
    /// Fiat units per US dollar by currency code (150 for JPY at 150 yen a dollar); a
    /// currency without a rate gets no estimate.
    using FiatRates = QHash<QString, double>;

    BuyCryptoSheet(int chainId, QString networkName, QString assetSymbol, TransakService service, QString walletAddress,
                   FiatRates fiatPerUsd = {}, QWidget* parent = nullptr);

    /// Opens the sheet over `context`'s window and completes with the value it closes with.
    static QCoro::Task<std::optional<TransakOrder>> show(QWidget* context, int chainId, QString networkName,
                                                         QString assetSymbol, TransakService service,
                                                         QString walletAddress, FiatRates fiatPerUsd = {});

    /// The currencies offered, in order.
    static const QStringList& currencyCodes();
    /// The prefix shown before the amount: "$", "€", …, or the code and a space.
    static QString currencySymbol(const QString& code);
    /// The reference price in US dollars of an upper-case symbol (1.0 when not listed).
    static double referencePrice(const QString& symbol);
    /// What is left of `text` in the amount field: digits, then at most one "." and two
    /// digits, cut at the first character that does not fit; empty when it starts with none.
    static QString filterAmountText(const QString& text);

    double fiatAmount() const;
    bool canContinue() const;
    double estimatedCrypto() const;
    QString cryptoPreview() const;

    QLineEdit* amountEdit() const { return m_amount; }
    const QString& selectedCurrency() const { return m_currency; }
    void selectCurrency(const QString& code);
    FilledButton* continueButton() const { return m_continue; }

    /// The purchase step: opens the purchase page and closes the sheet with its result.
    QCoro::Task<void> continuePurchase();

private:
    void onAmountEdited(const QString& text);
    void refresh();

    int m_chainId;
    QString m_networkName;
    QString m_assetSymbol;
    TransakService m_service;
    QString m_walletAddress;
    FiatRates m_fiatPerUsd;
    QString m_currency = QStringLiteral("USD");
    bool m_purchasing = false;

    QLineEdit* m_amount = nullptr;
    StyledLabel* m_prefix = nullptr;
    StyledLabel* m_preview = nullptr;
    FilledButton* m_continue = nullptr;
    QList<Pressable*> m_chips;
};

} // namespace corvane
