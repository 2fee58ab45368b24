#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace corvane {

/// One trading pair as DexScreener reports it. Optional fields stay unset when the answer
/// leaves them out; figures that are no finite number count as absent.
struct DexPair {
    std::optional<QString> chainId;
    QString dexId;
    std::optional<QString> url;
    std::optional<QString> pairAddress;
    QString baseSymbol;
    std::optional<QString> baseName;
    std::optional<QString> baseAddress;
    std::optional<QString> quoteSymbol;
    std::optional<QString> quoteAddress;
    std::optional<double> priceUsd;
    std::optional<QString> priceNative;  ///< the text as given
    double volume24h = 0;                ///< USD
    double volume1h = 0;                 ///< USD
    double priceChange24h = 0;           ///< percent
    double priceChange1h = 0;            ///< percent
    std::optional<double> liquidityUsd;
    std::optional<double> fdv;
    std::optional<double> marketCap;
    qint64 buys24h = 0;
    qint64 sells24h = 0;
    std::optional<QDateTime> pairCreatedAt;  ///< UTC

    /// Names, symbols and ids are cut to untrusted_text::kMaxOutsideNameLength code points.
    /// Throws FormatError for a value of the wrong type: a text field that is no text, a
    /// nested object that is no object, a count or time that is no number or does not fit
    /// 64 bits, a count below zero.
    static DexPair fromJson(const QJsonObject& json);
    /// A number, or a decimal text; nothing for anything else and for NaN or infinities.
    static std::optional<double> parseDouble(const QJsonValue& value);

    bool operator==(const DexPair&) const = default;
};

/// The DexScreener pair API for the insight engine: the pairs of one token, or a free-text
/// pair search. Answers are kept 60 s per request URL (monotonic clock), at most 200 of them
/// for the whole process. Never fails: every problem gives an empty list, which is not kept.
class DexScreenerService {
public:
    DexScreenerService() = delete;

    static constexpr qint64 kCacheLifetimeMs = 60'000;
    static constexpr qsizetype kCacheCapacity = 200;
    /// Pairs kept from one answer; the API lists the most relevant first.
    static constexpr qsizetype kMaxPairs = 200;
    static constexpr qsizetype kMaxBodySize = qsizetype(4) << 20;

    /// Pairs found by the API's search for `query`, sent as given (form-encoded). A query of
    /// blanks gives an empty list without a request.
    static QCoro::Task<QList<DexPair>> search(QString query);
    /// The pairs of one token address or mint, sent as one encoded path segment. An address
    /// of blanks gives an empty list without a request.
    static QCoro::Task<QList<DexPair>> getTokenPairs(QString tokenAddress);

    /// The wait before the one retry after HTTP 429 (2 s).
    static std::chrono::milliseconds rateLimitRetryDelay();
    static void setRateLimitRetryDelay(std::chrono::milliseconds delay);
    /// How long one request may take (10 s).
    static std::chrono::milliseconds requestTimeout();
    static void setRequestTimeout(std::chrono::milliseconds timeout);

    /// Entries held, valid or not.
    static qsizetype cachedCount();
    /// Empties the cache and restores the waits; a fetch that started before and answers
    /// after it leaves the cache alone.
    static void resetForTests();

    /// The pairs of one answer body: a JSON object with a "pairs" array or a "pair" object;
    /// elements that are no objects are skipped, at most kMaxPairs kept. Throws FormatError
    /// for a body that is no JSON object or a pair of the wrong shape. Touches no shared
    /// state: a fetch runs it on a worker thread.
    static QList<DexPair> parseAnswer(const QByteArray& body);

private:
    static QCoro::Task<QList<DexPair>> fetchPairs(QUrl url, int attempt);
    static void enforceCacheCap();
};

} // namespace corvane
