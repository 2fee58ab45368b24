// Answers of the fiat ramps' quote interfaces (MoonPay, Transak and Ramp, buying and selling):
// nothing throws; a live buy quote has a positive finite amount and finite fees; a sell quote
// is live only from a usable answer, else the estimate, and every figure is finite.
#include "core/onramp/fiat_offramp_service.h"
#include "core/onramp/fiat_provider_adapter.h"
#include "core/onramp/fiat_quote_parsing.h"
#include "support/fuzz_support.h"

#include <cmath>
#include <memory>

using namespace corvane;

namespace {

// Drives the quote path of one fiat ramp with scripted answers and checks the quote that comes
// out. The first input byte picks one of five modes: 0 to 2 are buy adapters, whose terms and key
// go to tryLiveBuyQuote, while 3 and 4 are sell adapters, asked through their own quote method.
// Answers is shared by the test body and the HTTP stub and keeps the place in the list of bodies.
// Each body also passes through the shared number readers before any request is made.
struct Answers {
    QList<QByteArray> bodies;
    qsizetype next = 0;
};

// Holds the rules common to buying and selling. The finiteness checks refuse NaN as well as both
// infinities. The buy request asks for eth and usd in lower case, so the upper-case check shows
// that the codes were converted on the way.
void checkFigures(const FiatQuoteModel& quote)
{
    fuzz::check(std::isfinite(quote.fiatAmount) && std::isfinite(quote.cryptoAmount), "an amount that is no number");
    fuzz::check(std::isfinite(quote.feeAmount) && std::isfinite(quote.networkFee), "a fee that is no number");
    fuzz::check(quote.fiatCurrency == quote.fiatCurrency.toUpper() && quote.assetSymbol == quote.assetSymbol.toUpper(),
                "codes that are not upper case");
    fuzz::check(quote.isAvailable || quote.checkoutUrl.isEmpty(), "an unavailable quote with a checkout");
}

// The shared readers of the quote numbers, on every body.
void checkParsing(const QByteArray& body)
{
    const std::optional<QJsonObject> map = fiatquote::toMap(body);
    if (!map) return;
    for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
        const std::optional<double> value = fiatquote::parseDouble(it.value());
        // The length is measured after trimming, so blanks around a short number do not count
        // towards the bound. Shorter texts and plain JSON numbers may give a value or none.
        if (it.value().isString() && it.value().toString().trimmed().size() > fiatquote::kMaxNumberTextLength) {
            fuzz::check(!value, "a number read from a text longer than the bound");
        }
    }
    const std::optional<double> first = fiatquote::firstDouble(*map, {"cryptoAmount", "amount", "fee"});
    fuzz::check(!first || std::isfinite(*first), "a first number that is not finite");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// First byte: the provider and side (below). The rest: answer bodies separated by NUL bytes,
// handed out in the order the requests are made (the last one again when they run out).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) return 0;
    auto answers = std::make_shared<Answers>();
    // An input of just the mode byte still splits into one empty body, which keeps the last index
    // used by the stub at zero or above.
    answers->bodies = fuzz::bytes(data + 1, size - 1).split('\0');
    for (const QByteArray& body : std::as_const(answers->bodies)) checkParsing(body);
    HttpClient::install(std::make_shared<fuzz::ScriptedHttpClient>([answers](const HttpRequest&) {
        HttpResponse response;
        response.status = 200;
        response.body = answers->bodies.at(std::min(answers->next, answers->bodies.size() - 1));
        ++answers->next;
        return response;
    }));

    // Byte 7 leaves 2, the Ramp buy adapter; byte 8 leaves 3, the MoonPay sell adapter.
    const int mode = data[0] % 5;
    const QString key = QStringLiteral("pk_live_fuzz");
    if (mode < 3) {
        // The mode is 0, 1 or 2 in this branch, so exactly one of the three lines below fills the
        // pointer before it is used.
        std::unique_ptr<FiatBuyAdapter> adapter;
        if (mode == 0) adapter = std::make_unique<MoonPayAdapter>(key);
        if (mode == 1) adapter = std::make_unique<TransakAdapter>(key);
        if (mode == 2) adapter = std::make_unique<RampAdapter>(key);
        FiatBuyQuoteRequest request;
        request.assetSymbol = QStringLiteral("eth");
        request.chainId = 1;
        request.fiatCurrency = QStringLiteral("usd");
        request.liveQuotesEnabled = true;
        request.regionCode = QStringLiteral("DE");
        request.fiatAmount = 150;
        request.fiatPerUsd = 1;
        const std::optional<FiatQuoteModel> quote =
            fuzz::await(tryLiveBuyQuote(adapter->terms(), adapter->apiKey(), std::chrono::milliseconds(1000), request));
        // On the buying side an answer may yield no quote at all, and the run then ends without a
        // finding. The selling side below has no such way out.
        if (!quote) return 0;
        checkFigures(*quote);
        fuzz::check(!quote->isEstimated, "a live buy quote marked estimated");
        fuzz::check(quote->cryptoAmount > 0, "a live buy quote without a positive amount");
        fuzz::check(quote->fiatAmount == request.fiatAmount, "a live buy quote for another amount");
        // Only mode 0 is held to a fee of zero or more; for the other two providers a negative fee
        // passes as long as it is finite.
        fuzz::check(quote->feeAmount >= 0 || mode != 0, "a MoonPay fee below zero");
        fuzz::check(!quote->checkoutUrl.isEmpty(), "a live buy quote without a checkout");
    } else {
        std::unique_ptr<FiatSellAdapter> adapter;
        if (mode == 3) adapter = std::make_unique<MoonPaySellAdapter>(key);
        if (mode == 4) adapter = std::make_unique<TransakSellAdapter>(key);
        FiatSellQuoteRequest request;
        request.assetSymbol = QStringLiteral("ETH");
        request.fiatCurrency = QStringLiteral("USD");
        request.liveQuotesEnabled = true;
        request.regionCode = QStringLiteral("DE");
        request.walletAddress = QStringLiteral("0x1111111111111111111111111111111111111111");
        request.amount = 0.5;
        const std::optional<FiatQuoteModel> quote = fuzz::await(adapter->quote(request));
        // The bodies can be anything, so this requires a quote even after an unusable answer,
        // which is where the estimate has to step in.
        fuzz::check(quote.has_value(), "a sell adapter without a quote for a pair it serves");
        checkFigures(*quote);
        fuzz::check(quote->cryptoAmount == request.amount, "a sell quote for another amount");
        // An estimate passes whatever its label says. A quote not marked as estimated must have
        // "live" in its label, in lower case, because contains heeds case by default.
        fuzz::check(quote->isEstimated || quote->sourceLabel.contains(QStringLiteral("live")), "a live sell quote without its label");
    }
    return 0;
}
