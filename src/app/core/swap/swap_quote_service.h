#pragma once

#include "models/swap_quote_model.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// What the user asked to swap, as every quote source receives it. Symbols arrive trimmed
/// and upper-cased; an absent or empty address means the chain's native coin.
struct SwapQuoteRequest {
    std::optional<qint64> chainId{};       ///< absent: the source's own default chain
    QString amountText{};                  ///< as typed; empty means `amount` is used
    QString fromSymbol{};
    std::optional<QString> fromAddress{};  ///< contract, mint or coin type of the sold asset
    std::optional<int> fromDecimals{};     ///< absent: the source's own default
    double amount = 0;                     ///< whole tokens
    double slippagePct = 0;                ///< percent: 0.5 is 0.5 %
    std::optional<QString> walletAddress{};  ///< absent or empty: price-only quotes
    QString toSymbol{};
    std::optional<QString> toAddress{};
    std::optional<int> toDecimals{};
};

/// One way of pricing a swap. A source returns its offers (normally one), an empty list
/// when it has no route, or throws an AppError whose message is a sentence for the user.
/// One object serves concurrent requests and keeps no state between them; the operator's
/// fee is read anew at every call.
class SwapQuoteSource {
public:
    virtual ~SwapQuoteSource() = default;
    virtual QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) = 0;
};

/// One remembered answer of the quote service.
struct QuoteCacheEntry {
    QList<SwapQuoteModel> quotes{};
    QDateTime fetchedAt{};

    bool operator==(const QuoteCacheEntry&) const = default;
};

/// A quote service answered with a status outside 2xx. The status is kept so the swap state
/// can tell a refused key (401, 403), a rate limit (429) and an outage (5xx) apart. The
/// message names the service and the status only: never the request or its headers.
class SwapHttpError : public AppError {
public:
    SwapHttpError(const QString& service, int status);
    int status() const noexcept { return m_status; }
    const char* kind() const noexcept override { return "SwapHttpException"; }

private:
    int m_status;
};

/// Plain decimal text of a number in scientific form ("1.5e-7" → "0.00000015", "2.5e3" →
/// "2500"), keeping a leading "-". Text without an "e" comes back trimmed and lower-cased,
/// and so does anything that is not a decimal mantissa with an integer exponent (within
/// ±400), for the caller to refuse.
QString expandScientificNotation(const QString& text);

/// Atomic units of a plain decimal ("12.5", ".5") or scientific ("1.5e-7") text with
/// `decimals` decimals; extra fraction digits are cut, never rounded, and decimals of 0 or
/// less take the whole part alone. A leading "-" gives the negative amount. Text of any
/// other form ("1,234.5", "0,5", "12abc"), and results beyond 78 digits, give 0, which every
/// source refuses as no amount.
BigInt decimalStringToBaseUnits(const QString& text, int decimals);

/// False for the native coins ETH, BTC, SOL, SUI, TRX, BNB and MATIC (blanks and letter
/// case ignored), true for any other symbol.
bool requiresApprovalForSymbol(const QString& symbol);

/// The amount a source converts: the trimmed typed text, else the shortest round-trip text
/// of `amount` (scientific for very small or large amounts).
QString swapAmountText(const SwapQuoteRequest& request);

} // namespace corvane
