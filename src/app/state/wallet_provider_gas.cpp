// Gas suggestions and their cache.
#include "state/wallet_provider.h"

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/constants.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <cmath>

namespace corvane {
namespace {

constexpr qint64 kCacheFreshForMs = 600'000;
constexpr qint64 kGasAlertIntervalMs = 600'000;
// Our own entry holds a few hundred characters; anything far beyond that is not ours.
constexpr qsizetype kMaxCacheEntryChars = 4096;
// Integers a double carries exactly; a JSON number beyond them lost its digits.
constexpr double kMaxExactJsonInteger = 9007199254740992.0;

const BigInt kHighPriorityFee{3'000'000'000LL};
const BigInt kModeratePriorityFee{1'500'000'000LL};

QString levelJson(const GasFeeLevel& level)
{
    return QStringLiteral("{\"max_fee_per_gas_wei\":\"") + toDecimalString(level.maxFee) +
           QStringLiteral("\",\"max_priority_fee_per_gas_wei\":\"") + toDecimalString(level.maxPriorityFee) +
           QStringLiteral("\"}");
}

/// A wei amount stored as a text of digits or as a JSON integer; nothing else parses.
std::optional<BigInt> parseCachedBigInt(const QJsonValue& value)
{
    if (value.isString()) {
        const QString text = value.toString();
        if (text.isEmpty() || text.size() > kMaxDecimalDigits) return std::nullopt;
        for (const QChar c : text) {
            if (c < u'0' || c > u'9') return std::nullopt;
        }
        return parseBigIntDecimal(text);
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < 0 || number > kMaxExactJsonInteger || std::floor(number) != number)
            return std::nullopt;
        return BigInt(static_cast<qint64>(number));
    }
    return std::nullopt;
}

std::optional<GasFeeLevel> decodeGasFeeLevel(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<BigInt> maxFee = parseCachedBigInt(object.value(QLatin1String("max_fee_per_gas_wei")));
    const std::optional<BigInt> tip = parseCachedBigInt(object.value(QLatin1String("max_priority_fee_per_gas_wei")));
    if (!maxFee || !tip) return std::nullopt;
    return GasFeeLevel{.maxPriorityFee = *tip, .maxFee = *maxFee};
}

/// What a stored entry says: restore this suggestion, remove the entry, or leave it alone.
struct CacheVerdict {
    enum class Action { keep, remove, restore } action = Action::keep;
    GasFeeSuggestion suggestion{};
};

CacheVerdict decodeGasSuggestionCache(const QString& text, qint64 nowMs)
{
    if (text.size() > kMaxCacheEntryChars) return {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) return {};
    const QJsonObject object = document.object();
    const QJsonValue stamp = object.value(QLatin1String("timestamp_ms"));
    if (!stamp.isDouble() || !std::isfinite(stamp.toDouble()) || std::floor(stamp.toDouble()) != stamp.toDouble())
        return {CacheVerdict::Action::remove, {}};
    const double savedAt = stamp.toDouble();
    // A time no clock can show is unreadable, not stale.
    if (std::abs(savedAt) > kMaxExactJsonInteger) return {};
    if (static_cast<double>(nowMs) - savedAt > static_cast<double>(kCacheFreshForMs))
        return {CacheVerdict::Action::remove, {}};

    const std::optional<GasFeeLevel> slow = decodeGasFeeLevel(object.value(QLatin1String("slow")));
    const std::optional<GasFeeLevel> market = decodeGasFeeLevel(object.value(QLatin1String("market")));
    const std::optional<GasFeeLevel> fast = decodeGasFeeLevel(object.value(QLatin1String("fast")));
    const std::optional<BigInt> gasPrice = parseCachedBigInt(object.value(QLatin1String("fallback_gas_price_wei")));
    if (!slow || !market || !fast || !gasPrice) return {};
    GasFeeSuggestion suggestion{.slow = *slow, .market = *market, .fast = *fast, .fallbackGasPrice = *gasPrice,
                                .baseFee = parseCachedBigInt(object.value(QLatin1String("base_fee_per_gas_wei"))),
                                .isFromCache = true};
    return {CacheVerdict::Action::restore, std::move(suggestion)};
}

QCoro::Task<void> emitGasAlertDetached(QString chainName, QString label)
{
    try {
        // A center of its own: the alert is stored even if wallet state goes meanwhile.
        const NotificationCenterService center;
        auto emitGasAlertTask = center.emitGasAlert(chainName, label);
        co_await std::move(emitGasAlertTask);
    } catch (...) {
        // A lost congestion notice costs nothing but the notice.
    }
}

} // namespace

GasFeeSuggestion WalletProvider::buildFallbackGasSuggestion()
{
    const BigInt& base = Constants::defaultGasPrice;
    return GasFeeSuggestion{.slow = {.maxPriorityFee = BigInt(1'000'000'000LL), .maxFee = base},
                            .market = {.maxPriorityFee = BigInt(1'500'000'000LL), .maxFee = base},
                            .fast = {.maxPriorityFee = BigInt(3'000'000'000LL), .maxFee = 2 * base},
                            .fallbackGasPrice = base,
                            .baseFee = base,
                            .isFromCache = false};
}

QString WalletProvider::gasSuggestionCacheKey(qint64 chainId)
{
    return QStringLiteral("wallet.gas.lastSuggestion.") + QString::number(chainId);
}

QString WalletProvider::encodeGasSuggestionCache(const GasFeeSuggestion& suggestion, qint64 savedAtMs)
{
    // Written by hand: the members keep their documented order, which QJsonObject would sort.
    QString text = QStringLiteral("{\"timestamp_ms\":") + QString::number(savedAtMs) + QStringLiteral(",\"slow\":") +
                   levelJson(suggestion.slow) + QStringLiteral(",\"market\":") + levelJson(suggestion.market) +
                   QStringLiteral(",\"fast\":") + levelJson(suggestion.fast) +
                   QStringLiteral(",\"fallback_gas_price_wei\":\"") + toDecimalString(suggestion.fallbackGasPrice) +
                   u'"';
    if (suggestion.baseFee) {
        text += QStringLiteral(",\"base_fee_per_gas_wei\":\"") + toDecimalString(*suggestion.baseFee) + u'"';
    }
    text += u'}';
    return text;
}

QString WalletProvider::networkCongestionLabel() const
{
    if (!m_gasSuggestion) return QStringLiteral("Unknown");
    const BigInt& tip = m_gasSuggestion->market.maxPriorityFee;
    if (tip >= kHighPriorityFee) return QStringLiteral("High");
    if (tip >= kModeratePriorityFee) return QStringLiteral("Moderate");
    return QStringLiteral("Low");
}

QCoro::Task<void> WalletProvider::refreshGasSuggestions()
{
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    const ChainModel chain = m_currentChain;
    const std::shared_ptr<RpcService> client = m_rpc;
    std::optional<GasFeeSuggestion> previous;
    if (m_gasSuggestion && m_gasSuggestion->isFromCache) previous = m_gasSuggestion;

    std::optional<GasFeeSuggestion> fetched;
    if (client) {
        try {
            auto getGasFeeSuggestionTask = client->getGasFeeSuggestion(chain.supportsEip1559);
            fetched = co_await std::move(getGasFeeSuggestionTask);
        } catch (...) {
            fetched.reset();
        }
    }
    if (!self || m_disposed) co_return;
    // A suggestion of the chain the user left says nothing about the one selected now.
    if (!isSelectionCurrent(epoch) || m_currentChain.chainId != chain.chainId) co_return;

    // The client answers the fixed defaults when the node gave nothing usable (a rate limit,
    // garbage): that is no reading of the network, so it neither replaces a restored
    // suggestion nor goes into the cache as one.
    bool stored = false;
    if (fetched && *fetched != buildFallbackGasSuggestion()) {
        fetched->isFromCache = false;
        m_gasSuggestion = *fetched;
        try {
            auto persistGasSuggestionToCacheTask = persistGasSuggestionToCache();
            co_await std::move(persistGasSuggestionToCacheTask);
            stored = true;
        } catch (...) {
            stored = false;
        }
        if (!self || m_disposed) co_return;
    }
    if (!stored) m_gasSuggestion = previous ? *previous : buildFallbackGasSuggestion();

    const qint64 now = Clock::instance().monotonicMs();
    const bool due = !m_lastGasAlertAtMonotonicMs || now - *m_lastGasAlertAtMonotonicMs >= kGasAlertIntervalMs;
    const QString label = networkCongestionLabel();
    if (due && label == u"High") {
        m_lastGasAlertAtMonotonicMs = now;
        m_lastGasAlertAt = Clock::instance().now();
        emitGasAlertDetached(m_currentChain.name, label);
    }
    scheduleNotify();
}

QCoro::Task<GasFeeSuggestion> WalletProvider::gasSuggestionForSend(std::shared_ptr<RpcService> client, qint64 chainId,
                                                                   quint64 epoch, bool eip1559)
{
    QPointer<WalletProvider> self(this);
    const auto isStillSelected = [this, chainId, epoch] {
        return isSelectionCurrent(epoch) && m_currentChain.chainId == chainId;
    };
    if (m_gasSuggestion && isStillSelected()) co_return *m_gasSuggestion;
    std::optional<GasFeeSuggestion> fetched;
    if (client) {
        try {
            QCoro::Task<GasFeeSuggestion> fetching = client->getGasFeeSuggestion(eip1559);
            GasFeeSuggestion value = co_await std::move(fetching);
            fetched = std::move(value);
        } catch (...) {
        }
    }
    if (!self) throw StateError(QStringLiteral("Wallet state is gone"));
    const GasFeeSuggestion suggestion = fetched ? *fetched : fallbackGasSuggestion();
    // Kept only for the chain and selection it was fetched for; a suggestion that arrived
    // meanwhile (a refresh) is kept too.
    if (isStillSelected() && !m_gasSuggestion) m_gasSuggestion = suggestion;
    co_return suggestion;
}

QCoro::Task<void> WalletProvider::persistGasSuggestionToCache()
{
    if (!m_gasSuggestion) co_return;
    PreferencesStore::instance().setString(gasSuggestionCacheKey(m_currentChain.chainId),
                                           encodeGasSuggestionCache(*m_gasSuggestion, Clock::instance().nowMs()));
}

QCoro::Task<void> WalletProvider::restoreCachedGasSuggestion()
{
    try {
        PreferencesStore& store = PreferencesStore::instance();
        const QString key = gasSuggestionCacheKey(m_currentChain.chainId);
        const std::optional<QString> text = store.getString(key);
        if (!text || text->isEmpty()) co_return;
        CacheVerdict verdict = decodeGasSuggestionCache(*text, Clock::instance().nowMs());
        switch (verdict.action) {
        case CacheVerdict::Action::keep: break;
        case CacheVerdict::Action::remove: store.remove(key); break;
        case CacheVerdict::Action::restore: m_gasSuggestion = std::move(verdict.suggestion); break;
        }
    } catch (...) {
        // Restoring is a head start only; the next refresh fetches anyway.
    }
    co_return;
}

} // namespace corvane
