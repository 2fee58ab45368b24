/*
 * Turns a swap request into price quotes, from the amount text to the answer the caller receives.
 * SwapQuoteService::load normalises the request, answers trivial cases itself, then tries the
 * cache and the table of requests under way before it starts a fetch, which asks a source and
 * stores the answer. With the service built by create(), that source picks a branch by chain id,
 * races several sources on EVM chains and falls back to an indicative price; the default
 * constructor builds a chain asked one after another instead. The work runs in free or static
 * coroutines that hold shared pointers to their state, so an object may go away while its request
 * is still running. Cache and in-flight table have no lock and rely on a single thread.
 */
#include "core/swap/swap_quote_service.h"

#include "core/config/api_key_repository.h"
#include "core/config/chain_rpc_registry.h"
#include "core/swap/aftermath_quote_source.h"
#include "core/swap/coingecko_indicative_swap_quote_source.h"
#include "core/swap/jupiter_live_swap_quote_source.h"
#include "core/swap/one_inch_live_swap_quote_source.h"
#include "core/swap/sunswap_quote_source.h"
#include "core/swap/swap_diagnostics.h"
#include "core/swap/uniswap_v2_swap_quote_source.h"
#include "core/swap/zero_x_live_swap_quote_source.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"
#include "utils/logger.h"

#include <QLocale>
#include <QSet>
#include <QUrl>

namespace corvane {

namespace {

// Keeps an expanded amount to a few hundred characters: beyond that no asset has digits.
constexpr int kMaxExponent = 400;

// Accepts ASCII digits only; digits of other scripts, which QChar::isDigit would accept, are
// refused. Empty text passes, so callers check for emptiness themselves where it matters.
bool isDigits(QStringView text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Reads an optional sign and one to four digits. Leading zeros count towards the four: "-07" gives
// -7, while "00007" is refused.
std::optional<int> exponentOf(QStringView text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.mid(1);
    // The length limit comes before toInt, so the value is at most 9999 and the conversion cannot
    // overflow.
    if (digits.isEmpty() || digits.size() > 4 || !isDigits(digits)) return std::nullopt;
    const int magnitude = digits.toInt();
    if (magnitude > kMaxExponent) return std::nullopt;
    return text.startsWith(u'-') ? -magnitude : magnitude;
}

} // namespace

SwapHttpError::SwapHttpError(const QString& service, int status)
    : AppError(service + QStringLiteral(" answered with HTTP status ") + QString::number(status) + u'.'),
      m_status(status)
{
}

QString expandScientificNotation(const QString& text)
{
    const QString lowered = text.trimmed().toLower();
    if (!lowered.contains(u'e')) return lowered;
    const QStringList parts = lowered.split(u'e');
    if (parts.size() != 2) return lowered;
    const std::optional<int> exponent = exponentOf(parts[1]);
    if (!exponent) return lowered;

    QStringView mantissa(parts[0]);
    // Only a minus is taken off here. A mantissa such as "+1" fails the digit check below, and the
    // text goes back unexpanded.
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa = mantissa.mid(1);
    const qsizetype point = mantissa.indexOf(u'.');
    const QStringView whole = point < 0 ? mantissa : mantissa.left(point);
    const QStringView fraction = point < 0 ? QStringView() : mantissa.mid(point + 1);
    // Only digits around one point: dropping stray characters would read another number.
    if (!isDigits(whole) || !isDigits(fraction) || (whole.isEmpty() && fraction.isEmpty())) return lowered;

    const QString digits = whole.toString() + fraction.toString();
    // Where the point lands, counted from the left end of the joined digits. "1.5e-7" gives digits
    // "15" and position -7 + 1 = -6, so six zeros go in front: 0.00000015. "2.5e3" gives digits
    // "25" and position 4, so two zeros follow: 2500. "1.234e1" gives position 2, inside the
    // digits: 12.34.
    const qsizetype position = *exponent + whole.size();
    QString plain;
    // Position 0 belongs here too: "5e-1" adds no zeros and becomes "0.5", so the result has a
    // digit before the point.
    if (position < 1) {
        plain = QStringLiteral("0.") + QString(-position, u'0') + digits;
    } else if (position >= digits.size()) {
        plain = digits + QString(position - digits.size(), u'0');
    } else {
        plain = digits.left(position) + u'.' + digits.mid(position);
    }
    return negative ? u'-' + plain : plain;
}

// The sign is taken off first and put back on the finished integer, so cutting surplus digits
// shortens towards zero for both signs. Zero stands for unreadable text as well as for a real
// zero; a caller cannot tell the two apart from the result.
BigInt decimalStringToBaseUnits(const QString& text, int decimals)
{
    QString expanded = expandScientificNotation(text);
    if (expanded.isEmpty()) return 0;
    const bool negative = expanded.startsWith(u'-');
    if (negative) expanded.remove(0, 1);
    // A lone "-" has nothing left to parse, and a blank after the sign makes the text malformed:
    // "- 5" gives 0, not minus five.
    if (expanded.isEmpty() || expanded[0].isSpace()) return 0;
    const std::optional<BigInt> units = tryParseDecimalToAtomicUnits(expanded, decimals);
    if (!units) return 0;
    return negative ? BigInt(-*units) : *units;
}

bool requiresApprovalForSymbol(const QString& symbol)
{
    static const QSet<QString> native = {QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("SOL"),
                                         QStringLiteral("SUI"), QStringLiteral("TRX"), QStringLiteral("BNB"),
                                         QStringLiteral("MATIC")};
    return !native.contains(symbol.trimmed().toUpper());
}

QString swapAmountText(const SwapQuoteRequest& request)
{
    // Typed text wins over the double because it keeps digits a double would round away, such as
    // the last places of an 18-decimal amount.
    const QString typed = request.amountText.trimmed();
    if (!typed.isEmpty()) return typed;
    // The 'g' format can produce an exponent: 0.0000001 becomes "1e-07". Code that turns this text
    // into units therefore has to understand scientific form, as decimalStringToBaseUnits does.
    return QString::number(request.amount, 'g', QLocale::FloatingPointShortest);
}

namespace {

// Kept in lower case because isNativeAddress compares it with an address that normalisedAddress
// has already lower-cased; a mixed-case spelling here would not match.
const QString kNativeSentinel = QStringLiteral("0xeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");

// EVM hex addresses differ only in checksum case; base58 mints and Sui coin types are
// case-sensitive and stay as they are.
QString normalisedAddress(const std::optional<QString>& address)
{
    if (!address) return QString();
    const QString trimmed = address->trimmed();
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) return trimmed.toLower();
    return trimmed;
}

// An absent address, a blank one and the sentinel in any letter case all count as the native coin.
bool isNativeAddress(const std::optional<QString>& address)
{
    const QString normalised = normalisedAddress(address);
    return normalised.isEmpty() || normalised == kNativeSentinel;
}

// Symbols are compared exactly, which relies on load having trimmed and upper-cased them. Equal
// symbols are not enough, since two contracts can carry the same one.
bool isSameAsset(const SwapQuoteRequest& request)
{
    if (request.fromSymbol != request.toSymbol) return false;
    // One side may leave the address out while the other uses the sentinel. Both mean the native
    // coin, but the plain text comparison below would call them different.
    if (isNativeAddress(request.fromAddress) && isNativeAddress(request.toAddress)) return true;
    return normalisedAddress(request.fromAddress) == normalisedAddress(request.toAddress);
}

SwapQuoteModel directQuote(const SwapQuoteRequest& request)
{
    SwapQuoteModel quote;
    quote.provider = QStringLiteral("Direct conversion");
    quote.route = QStringLiteral("No route required");
    quote.fromSymbol = request.fromSymbol;
    quote.toSymbol = request.toSymbol;
    quote.amountIn = request.amount;
    quote.amountOut = request.amount;
    quote.minReceived = request.amount;
    quote.priceImpactPct = 0;
    quote.networkFeeUsd = 0;
    quote.requiresApproval = false;
    quote.expiresAt = Clock::instance().now().addSecs(30);
    quote.isIndicative = true;
    quote.note = QStringLiteral("No-op conversion (same asset)");
    return quote;
}

// Percent-encoding also escapes "|", the separator in requestKey, so a symbol or amount containing
// one cannot run into the neighbouring field. The encoded text is pure ASCII, so reading it as
// Latin-1 loses nothing.
QString keyPart(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// Absent decimals give an empty part, which keeps them apart from an explicit 0.
QString decimalsPart(const std::optional<int>& decimals) { return decimals ? QString::number(*decimals) : QString(); }

void logSourceFailure(const QString& message, std::exception_ptr error)
{
    qCWarning(lcSwapDiagnostics).noquote() << message << errorTextForm(error);
    Logger::error(message, error);
}

// Asks one source; a failure is logged and counts as no quote.
QCoro::Task<QList<SwapQuoteModel>> askLogged(std::shared_ptr<SwapQuoteSource> source, SwapQuoteRequest request,
                                             QString failureMessage)
{
    if (!source) co_return QList<SwapQuoteModel>();
    // The try covers both the call and the wait, as a source can throw before it returns its task
    // or while the task runs.
    try {
        auto task = source->loadQuotes(std::move(request));
        QList<SwapQuoteModel> quotes = co_await std::move(task);
        co_return quotes;
    } catch (...) {
        logSourceFailure(failureMessage, std::current_exception());
    }
    co_return QList<SwapQuoteModel>();
}

// Shared by the race and its attempts, and freed with the last of them. `pending` counts attempts
// that have not yet come back empty, and `result` may be read once `decided` is set; it stays
// empty if nobody had a quote.
struct RaceState {
    SharedResultSignal signal;
    qsizetype pending = 0;
    bool decided = false;
    QList<SwapQuoteModel> result;
};

// Records one attempt's outcome. With three attempts, an empty first answer lowers `pending` to 2
// and returns; a second one with quotes stores them and ends the race; the third then stops at the
// first check. If all three are empty, the last brings `pending` to 0 and the race ends with the
// empty result.
void settleAttempt(const std::shared_ptr<RaceState>& state, QList<SwapQuoteModel> quotes)
{
    if (state->decided) return;
    if (!quotes.isEmpty()) {
        state->result = std::move(quotes);
    } else if (--state->pending > 0) {
        return;
    }
    // Set before the signal, so whatever runs during the emission already finds the race closed.
    state->decided = true;
    Q_EMIT state->signal.finished();
}

const QString kAttemptFailed = QStringLiteral("ParallelChainAwareSwapQuoteSource: provider attempt failed");

// Each attempt must reach settleAttempt exactly once. A failure is therefore caught and settled as
// an empty list; if it escaped, `pending` would not reach zero and a race without a winner would
// wait for ever.
QCoro::Task<void> runAttempt(std::shared_ptr<RaceState> state, QCoro::Task<QList<SwapQuoteModel>> task)
{
    QList<SwapQuoteModel> quotes;
    try {
        quotes = co_await std::move(task);
    } catch (...) {
        logSourceFailure(kAttemptFailed, std::current_exception());
    }
    settleAttempt(state, std::move(quotes));
}

QCoro::Task<QList<SwapQuoteModel>> runParallel(std::shared_ptr<const SwapQuoteSources> sources, SwapQuoteRequest request)
{
    const qint64 routingId = request.chainId.value_or(1);
    QList<SwapQuoteModel> quotes;
    if (ParallelChainAwareSwapQuoteSource::solanaChainIds().contains(routingId)) {
        auto task = askLogged(sources->jupiter, request, QStringLiteral("Jupiter quote failed"));
        quotes = co_await std::move(task);
    } else if (ParallelChainAwareSwapQuoteSource::tronChainIds().contains(routingId)) {
        auto task = askLogged(sources->sunSwap, request, QStringLiteral("SunSwap quote failed"));
        quotes = co_await std::move(task);
    } else if (ParallelChainAwareSwapQuoteSource::suiChainIds().contains(routingId)) {
        auto task = askLogged(sources->aftermath, request, QStringLiteral("Aftermath quote failed"));
        quotes = co_await std::move(task);
    } else if (!ParallelChainAwareSwapQuoteSource::bitcoinChainIds().contains(routingId)) {
        QList<ParallelChainAwareSwapQuoteSource::Attempt> attempts;
        for (const std::shared_ptr<SwapQuoteSource>& source :
             {sources->zeroX, sources->oneInch, sources->uniswapV2ChainAware, sources->evmAnyChainAuto}) {
            if (!source) continue;
            // Captured by value because the attempt is called after this loop has ended, when the
            // list that `source` refers to is gone.
            attempts.append([source, request] { return source->loadQuotes(request); });
        }
        auto race = ParallelChainAwareSwapQuoteSource::raceFirstNonEmpty(std::move(attempts));
        quotes = co_await std::move(race);
    }
    if (!quotes.isEmpty()) co_return quotes;
    auto fallback = askLogged(sources->indicative, request, QStringLiteral("CoinGecko indicative quote failed"));
    quotes = co_await std::move(fallback);
    co_return quotes;
}

// Strictly one after the other: the secondary is not started until the primary has finished empty
// or failed.
QCoro::Task<QList<SwapQuoteModel>> runComposite(std::shared_ptr<SwapQuoteSource> primary,
                                                std::shared_ptr<SwapQuoteSource> secondary, SwapQuoteRequest request)
{
    QList<SwapQuoteModel> quotes;
    try {
        // Passes a copy, since the secondary may still need the request.
        auto task = primary->loadQuotes(request);
        quotes = co_await std::move(task);
    } catch (...) {
        logSourceFailure(QStringLiteral("CompositeSwapQuoteSource.loadQuotes primary source failed"),
                         std::current_exception());
    }
    if (!quotes.isEmpty()) co_return quotes;
    // Outside the try on purpose of the contract: a failure of the secondary reaches the caller.
    // In a nested chain the enclosing composite's fallback is this one, so only the innermost
    // secondary's failure can end the whole chain.
    auto fallback = secondary->loadQuotes(std::move(request));
    quotes = co_await std::move(fallback);
    co_return quotes;
}

} // namespace

SwapQuoteSources SwapQuoteSources::live(const QString& zeroXApiKey, const QString& oneInchApiKey)
{
    SwapQuoteSources sources;
    sources.jupiter = std::make_shared<JupiterLiveSwapQuoteSource>();
    sources.zeroX = std::make_shared<ZeroXLiveSwapQuoteSource>(zeroXApiKey);
    sources.oneInch = std::make_shared<OneInchLiveSwapQuoteSource>(oneInchApiKey);
    sources.uniswapV2ChainAware = std::make_shared<UniswapV2ChainAwareSwapQuoteSource>();
    sources.evmAnyChainAuto = std::make_shared<EvmAnyChainAutoSwapSource>();
    sources.sunSwap = std::make_shared<SunSwapQuoteSource>();
    sources.aftermath = std::make_shared<AftermathQuoteSource>();
    sources.indicative = std::make_shared<CoinGeckoIndicativeSwapQuoteSource>();
    return sources;
}

// Adds Jupiter's own list to the fixed ids, so a chain supported there is also routed there. The
// set is built on first use and then stays as it is, which makes the returned reference lasting.
const QSet<qint64>& ParallelChainAwareSwapQuoteSource::solanaChainIds()
{
    static const QSet<qint64> ids = [] {
        QSet<qint64> set{101, 103, 100002};
        for (qint64 id : JupiterLiveSwapQuoteSource::supportedChainIds()) set.insert(id);
        return set;
    }();
    return ids;
}

const QSet<qint64>& ParallelChainAwareSwapQuoteSource::tronChainIds()
{
    static const QSet<qint64> ids{728126428, 2494104990, 100004};
    return ids;
}

const QSet<qint64>& ParallelChainAwareSwapQuoteSource::suiChainIds()
{
    static const QSet<qint64> ids{784, 100003};
    return ids;
}

const QSet<qint64>& ParallelChainAwareSwapQuoteSource::bitcoinChainIds()
{
    static const QSet<qint64> ids{0, 100001};
    return ids;
}

ParallelChainAwareSwapQuoteSource::ParallelChainAwareSwapQuoteSource(SwapQuoteSources sources)
    : m_sources(std::make_shared<const SwapQuoteSources>(std::move(sources)))
{
}

// A plain function, not a coroutine: it hands the shared sources to a free coroutine that does not
// use `this`, so the routing object may be destroyed while the quote is under way.
QCoro::Task<QList<SwapQuoteModel>> ParallelChainAwareSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    return runParallel(m_sources, std::move(request));
}

QCoro::Task<QList<SwapQuoteModel>> ParallelChainAwareSwapQuoteSource::raceFirstNonEmpty(QList<Attempt> attempts)
{
    // Without this check nothing would ever settle the race, and the wait below would not end.
    if (attempts.isEmpty()) co_return QList<SwapQuoteModel>();
    auto state = std::make_shared<RaceState>();
    // The full count is set before the first start. An attempt can finish inside its own call, and
    // if attempts were counted one by one, a first empty answer would bring the count to zero and
    // end the race before the others had started.
    state->pending = attempts.size();
    for (const Attempt& attempt : attempts) {
        // Left empty when the attempt throws before returning a task, in which case no coroutine
        // exists to settle it and the loop does so itself.
        std::optional<QCoro::Task<QList<SwapQuoteModel>>> task;
        try {
            task.emplace(attempt());
        } catch (...) {
            logSourceFailure(kAttemptFailed, std::current_exception());
        }
        if (task) {
            // Left running: the state it holds outlives this race when it answers late.
            runAttempt(state, std::move(*task));
        } else {
            settleAttempt(state, {});
        }
    }
    // Attempts that answer at once can decide the race inside the loop. The signal has then
    // already been sent, and waiting for it now would hang.
    if (!state->decided) co_await qCoro(&state->signal, &SharedResultSignal::finished);
    co_return state->result;
}

CompositeSwapQuoteSource::CompositeSwapQuoteSource(std::shared_ptr<SwapQuoteSource> primary,
                                                   std::shared_ptr<SwapQuoteSource> secondary)
    : m_primary(std::move(primary)), m_secondary(std::move(secondary))
{
}

QCoro::Task<QList<SwapQuoteModel>> CompositeSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    return runComposite(m_primary, m_secondary, std::move(request));
}

SwapQuoteService::SwapQuoteService(std::shared_ptr<SwapQuoteSource> marketQuoteSource,
                                   std::shared_ptr<SwapQuoteSource> indicativeSource)
    : m_state(std::make_shared<State>())
{
    m_state->indicativeSource =
        indicativeSource ? std::move(indicativeSource) : std::make_shared<CoinGeckoIndicativeSwapQuoteSource>();
    if (!marketQuoteSource) {
        const SwapQuoteSources s = SwapQuoteSources::live();
        // Built from the inside out, so the list below is in reverse order of asking: the first
        // pass makes Aftermath with the indicative source behind it, and the last puts Jupiter
        // outermost, to be asked first. A source added at the end of the list would come before
        // all others.
        std::shared_ptr<SwapQuoteSource> chain = s.indicative;
        for (const std::shared_ptr<SwapQuoteSource>& primary :
             {s.aftermath, s.sunSwap, s.evmAnyChainAuto, s.uniswapV2ChainAware, s.oneInch, s.zeroX, s.jupiter}) {
            chain = std::make_shared<CompositeSwapQuoteSource>(primary, chain);
        }
        marketQuoteSource = std::move(chain);
    }
    m_state->marketQuoteSource = std::move(marketQuoteSource);
}

// Both keys are read before any source is built, because the sources take them at construction; a
// key changed later needs a new service.
QCoro::Task<std::shared_ptr<SwapQuoteService>> SwapQuoteService::create()
{
    auto zeroXTask = ApiKeyRepository::getZeroXApiKey();
    const QString zeroXKey = co_await std::move(zeroXTask);
    auto oneInchTask = ApiKeyRepository::getOneInchApiKey();
    const QString oneInchKey = co_await std::move(oneInchTask);
    SwapQuoteSources sources = SwapQuoteSources::live(zeroXKey.trimmed(), oneInchKey.trimmed());
    auto routing = std::make_shared<ParallelChainAwareSwapQuoteSource>(sources);
    // The routing source's fallback and the service's own indicative source are the same object,
    // since copying the struct copies only the pointers.
    co_return std::make_shared<SwapQuoteService>(std::move(routing), sources.indicative);
}

// Hands over the shared state instead of `this`, so a request outlives the service that started
// it. Since load is a coroutine, its errors arrive when the task is awaited, not at this call.
QCoro::Task<QList<SwapQuoteModel>> SwapQuoteService::loadQuotes(SwapQuoteRequest request)
{
    return load(m_state, std::move(request));
}

// Symbols and addresses are normalised first, so " eth " and "ETH" share a key. The amount is
// compared as text: "0.1" and "0.10" get separate keys, which costs a second fetch but cannot mix
// up answers.
QString SwapQuoteService::requestKey(const SwapQuoteRequest& request)
{
    const QStringList parts{
        QString::number(request.chainId.value_or(0)),
        keyPart(request.fromSymbol.trimmed().toUpper()),
        keyPart(normalisedAddress(request.fromAddress)),
        decimalsPart(request.fromDecimals),
        keyPart(request.toSymbol.trimmed().toUpper()),
        keyPart(normalisedAddress(request.toAddress)),
        decimalsPart(request.toDecimals),
        keyPart(swapAmountText(request)),
        QString::number(request.slippagePct, 'g', QLocale::FloatingPointShortest),
        keyPart(normalisedAddress(request.walletAddress)),
    };
    return parts.join(u'|');
}

QCoro::Task<QList<SwapQuoteModel>> SwapQuoteService::load(std::shared_ptr<State> state, SwapQuoteRequest request)
{
    // Comes first because the same-asset check compares symbols exactly and the sources expect
    // them trimmed and upper-cased.
    request.fromSymbol = request.fromSymbol.trimmed().toUpper();
    request.toSymbol = request.toSymbol.trimmed().toUpper();
    if (request.fromSymbol.isEmpty() || request.toSymbol.isEmpty())
        throw AppError(QStringLiteral("Token symbols are required"));
    // Stands before the amount check and the cache, so a same-asset request gets its direct quote
    // whatever the amount and leaves no entry behind.
    if (isSameAsset(request)) co_return QList<SwapQuoteModel>{directQuote(request)};
    // Also no quote for NaN.
    if (!(request.amount > 0)) co_return QList<SwapQuoteModel>();

    const QString key = requestKey(request);
    const auto cached = state->quoteCache.constFind(key);
    // An answer aged 4999 ms is reused and one aged 5000 ms is not, the exact counterpart of the
    // clean-up test in fetch.
    if (cached != state->quoteCache.constEnd()
        && Clock::instance().monotonicMs() - cached->fetchedAtMonotonicMs < kCacheTtlMs) {
        co_return cached->quotes;
    }

    SharedQuotes shared = state->inFlight.value(key);
    if (!shared.isValid()) {
        // The switch is read when a fetch starts; flipping it later does not move a running
        // request to the other source.
        std::shared_ptr<SwapQuoteSource> source = state->liveQuotesEnabled ? state->marketQuoteSource : state->indicativeSource;
        shared = SharedQuotes::start(fetch(state, key, std::move(source), request));
        // A fetch can finish inside start, and it has then already removed its key. Inserting it
        // now would leave an entry that nothing takes out, and later requests would keep joining
        // that old answer after the cache had dropped it.
        if (!shared.isFinished()) state->inFlight.insert(key, shared);
    }
    auto waiting = shared.wait();
    QList<SwapQuoteModel> quotes = co_await std::move(waiting);
    co_return quotes;
}

// Runs once per key on behalf of all callers waiting for it. Every way out removes the in-flight
// entry, and only success reaches the cache, so the request after a failure asks the source again.
QCoro::Task<QList<SwapQuoteModel>> SwapQuoteService::fetch(std::shared_ptr<State> state, QString key,
                                                           std::shared_ptr<SwapQuoteSource> source,
                                                           SwapQuoteRequest request)
{
    QList<SwapQuoteModel> quotes;
    try {
        auto task = source->loadQuotes(std::move(request));
        quotes = co_await std::move(task);
    } catch (...) {
        // One request per key is under way at a time, so the entry is this one's.
        state->inFlight.remove(key);
        throw;
    }
    // From here to the insert nothing suspends, so on the one thread no other request can find the
    // key missing from both tables and start a second fetch.
    state->inFlight.remove(key);
    // Read after the answer has arrived, so a slow source does not use up the reuse time. The same
    // reading serves the clean-up and the new entry.
    const qint64 now = Clock::instance().monotonicMs();
    // Answers that can no longer be reused hold call data for nothing: they go first, then the
    // oldest while the cache is full.
    state->quoteCache.removeIf([now](const QHash<QString, QuoteCacheEntry>::iterator& entry) {
        return now - entry.value().fetchedAtMonotonicMs >= kCacheTtlMs;
    });
    // Makes room before the insert: with 256 entries one is erased, and the insert brings the
    // count back to 256. The search is linear, over a table this limit keeps small.
    while (state->quoteCache.size() >= kCacheCapacity) {
        auto oldest = state->quoteCache.begin();
        for (auto it = state->quoteCache.begin(); it != state->quoteCache.end(); ++it)
            if (it.value().sequence < oldest.value().sequence) oldest = it;
        state->quoteCache.erase(oldest);
    }
    // Empty answers are stored as well, so a pair without a route is not asked for again until the
    // entry expires. The wall-clock time is kept alongside, but age is measured on `now`.
    state->quoteCache.insert(key, QuoteCacheEntry{quotes, Clock::instance().now(), now, state->nextCacheSequence++});
    co_return quotes;
}

const QSet<qint64>& SwapQuoteService::supportedLiveChainIds()
{
    static const QSet<qint64> ids = [] {
        // This must be a copy. Adding the EVM ids to the routing set itself would send those
        // chains to Jupiter.
        QSet<qint64> set = ParallelChainAwareSwapQuoteSource::solanaChainIds();
        // The 0x chains (the 1inch chains are all among them) and the built-in router chains.
        for (qint64 id : {1, 10, 25, 56, 100, 137, 146, 169, 204, 250, 324, 1088, 1101, 1284, 2222, 5000, 8453, 34443,
                          42161, 42220, 43114, 59144, 81457, 534352, 1313161554}) {
            set.insert(id);
        }
        // These four are already in the list above, and the set ignores repeats. Bitcoin's ids are
        // not added, as routing has no live source for them.
        for (qint64 id : {250, 100, 42220, 1284}) set.insert(id);
        set.unite(ParallelChainAwareSwapQuoteSource::tronChainIds());
        set.unite(ParallelChainAwareSwapQuoteSource::suiChainIds());
        return set;
    }();
    return ids;
}

// The fixed set is tried first; for other chains the registry is asked at each call, so a newly
// configured URL can count without rebuilding the set.
bool SwapQuoteService::isLiveSwapSupportedChain(qint64 chainId)
{
    return supportedLiveChainIds().contains(chainId) || ChainRpcRegistry::instance().rpcUrl(chainId).has_value();
}

} // namespace corvane
