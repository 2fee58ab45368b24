/*
 * Gives price tests a closed world in which the code under test talks only to local servers.
 * Fixture readers and JSON builders make the response bodies, and PriceTest starts one HTTP server
 * per outside service and writes their URLs to PriceApiHosts. A test then scripts answers with
 * serveTokenPrices or serveDexPairs before it runs the price code. The hosts and the PriceService
 * state are shared beyond one test, so both are reset in TearDown. PriceLogCapture can be put
 * around a call to check what was logged.
 */
#pragma once

#include "support/build_paths.h"
#include "core/price/price_api_hosts.h"
#include "core/price_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>
#include <gtest/gtest.h>

namespace corvane::test {

// A fixture that can't be opened marks the test as failed but doesn't stop it: ADD_FAILURE, unlike
// ASSERT_*, works in a function that returns a value. The caller goes on with an empty array.
inline QByteArray priceFixture(const QString& name)
{
    QFile file((corvane::test::testDataDir() + QStringLiteral("/")) + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

// Parse errors aren't reported here. Broken JSON, or a document whose root is an array, gives an
// empty object.
inline QJsonObject priceFixtureObject(const QString& name) { return QJsonDocument::fromJson(priceFixture(name)).object(); }

inline QByteArray jsonBytes(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
inline QByteArray jsonBytes(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

/// A distinct lower-case EVM address for index `i`.
inline QString evmAddress(int i) { return QStringLiteral("0x%1").arg(i + 1, 40, 16, QLatin1Char('0')); }

// Symbol, name and decimals are the same for each token made here, so only the address and
// isNative tell two of them apart.
inline TokenModel token(const QString& address, bool isNative = false)
{
    return TokenModel{.address = address, .symbol = QStringLiteral("TKN"), .name = QStringLiteral("Token"),
                      .decimals = 18, .isNative = isNative};
}

inline QList<TokenModel> tokens(const QStringList& addresses)
{
    QList<TokenModel> out;
    for (const QString& address : addresses) out.append(token(address));
    return out;
}

/// One DexScreener pair in the service's shape, from the fixture's first pair.
inline QJsonObject dexPair(const QString& chainId, const QString& baseAddress, const QString& quoteSymbol,
                           const QJsonValue& priceUsd, double liquidityUsd)
{
    // Starting from a recorded pair keeps the fields that the arguments don't cover, so the parser
    // sees a full pair.
    QJsonObject pair = priceFixtureObject(QStringLiteral("dexscreener_tokens.json"))
                           .value(QLatin1String("pairs")).toArray().first().toObject();
    pair.insert(QStringLiteral("chainId"), chainId);
    // value() returns a copy, so a changed nested object has to be inserted back into the pair.
    // Without that the edit would be lost. The same goes for quoteToken and liquidity below.
    QJsonObject base = pair.value(QLatin1String("baseToken")).toObject();
    base.insert(QStringLiteral("address"), baseAddress);
    pair.insert(QStringLiteral("baseToken"), base);
    QJsonObject quote = pair.value(QLatin1String("quoteToken")).toObject();
    quote.insert(QStringLiteral("symbol"), quoteSymbol);
    pair.insert(QStringLiteral("quoteToken"), quote);
    // The price is a QJsonValue so that a test can send a string, a number or null.
    pair.insert(QStringLiteral("priceUsd"), priceUsd);
    QJsonObject liquidity = pair.value(QLatin1String("liquidity")).toObject();
    liquidity.insert(QStringLiteral("usd"), liquidityUsd);
    pair.insert(QStringLiteral("liquidity"), liquidity);
    return pair;
}

/// The addresses a DexScreener token-pairs request asked for, as they arrived.
inline QStringList dexRequestAddresses(const RecordedRequest& request)
{
    // The prefix is cut off by length and not checked, so this fits only requests to that route.
    // Decoding comes before the split, so encoded commas separate too:
    // "/latest/dex/tokens/0xA%2C0xB" gives "0xA" and "0xB".
    const QString prefix = QStringLiteral("/latest/dex/tokens/");
    return QUrl::fromPercentEncoding(request.path.mid(prefix.size()).toUtf8()).split(u',');
}

/// Collects the price clients' diagnostic lines while it lives.
class PriceLogCapture {
public:
    PriceLogCapture()
    {
        // Debug output of the category must be on, or its lines would be dropped before they reach
        // the handler. The call replaces rules set by an earlier setFilterRules.
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.prices.debug=true"));
        // The pointer is set before the handler goes in, and the destructor takes the handler out
        // before clearing it. Only one capture may be alive at a time, as they share this pointer.
        current() = this;
        m_previous = qInstallMessageHandler(&PriceLogCapture::handle);
    }
    ~PriceLogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.prices.debug=false"));
    }
    QStringList lines;

    // Counts lines, not occurrences: a line that holds the fragment twice adds one.
    int count(const QString& fragment) const
    {
        int n = 0;
        for (const QString& line : lines) n += line.contains(fragment) ? 1 : 0;
        return n;
    }

private:
    // Qt's message handler is a plain function without a context argument, so the active capture
    // is found through this static. It is returned by reference so that the constructor and
    // destructor can assign to it.
    static PriceLogCapture*& current()
    {
        static PriceLogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // The category is compared as a QByteArray because == on two char pointers would compare
        // addresses. Messages of other categories are dropped, not passed on to the previous
        // handler.
        if (current() && context.category && QByteArray(context.category) == "corvane.prices") {
            current()->lines.append(message);
        }
    }
    QtMessageHandler m_previous = nullptr;
};

/// One loopback stand-in per outside price service, the hosts pointed at them, a fake clock
/// and memory preferences, and the shared price state cleared around each test.
class PriceTest : public PlatformTest {
protected:
    // The base fixture is set up first and torn down last, so the price state is reset while the
    // platform fixture is in place.
    void SetUp() override
    {
        PlatformTest::SetUp();
        PriceService::resetSharedStateForTests();
        PriceApiHosts hosts;
        hosts.coinGeckoPublic = coinGecko.url();
        hosts.coinGeckoPaid = coinGeckoPaid.url();
        hosts.jupiter = jupiter.url();
        hosts.dexScreener = dexScreener.url();
        hosts.birdeye = birdeye.url();
        hosts.binance = binance.url();
        PriceApiHosts::setCurrent(hosts);
    }

    // The servers are members and outlive this call, so the hosts stop pointing at them before
    // they go away.
    void TearDown() override
    {
        PriceApiHosts::reset();
        PriceService::resetSharedStateForTests();
        PlatformTest::TearDown();
    }

    /// CoinGecko's token prices for whatever addresses are asked: `prices` holds the "usd"
    /// value of each address that CoinGecko knows (any JSON value, as the service might
    /// send it); others are left out of the answer, as CoinGecko does.
    void serveTokenPrices(const QHash<QString, QJsonValue>& prices, const QString& currency = QStringLiteral("usd"))
    {
        // The handler runs on later requests, after this function has returned, so it captures its
        // data by value.
        coinGecko.route("GET", QStringLiteral("/api/v3/simple/token_price/*"), [prices, currency](const RecordedRequest& r) {
            QJsonObject body;
            const QString asked = r.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded);
            for (const QString& address : asked.split(u',')) {
                // The lookup is exact, so keys in `prices` must have the same letter case as the
                // address in the request. serveDexPairs lower-cases instead.
                const auto it = prices.constFind(address);
                if (it == prices.cend()) continue;
                // With currency "usd" and a price of 1.5 the entry is {"usd": 1.5,
                // "usd_24h_change": 2.5}. The change is 2.5 for each token.
                body.insert(address, QJsonObject{{currency, *it}, {currency + QStringLiteral("_24h_change"), 2.5}});
            }
            return ScriptedResponse::json(jsonBytes(body));
        });
    }

    /// DexScreener's token pairs: `pairs` by lower-case base address; unknown tokens get
    /// the service's empty answer ("pairs": null).
    void serveDexPairs(const QHash<QString, QJsonArray>& pairs)
    {
        dexScreener.route("GET", QStringLiteral("/latest/dex/tokens/*"), [pairs](const RecordedRequest& r) {
            QJsonArray all;
            for (const QString& address : dexRequestAddresses(r)) {
                for (const QJsonValue& pair : pairs.value(address.toLower())) all.append(pair);
            }
            // The null answer is sent only when none of the asked addresses has pairs. A mixed
            // request gets the pairs of the known ones, in the order asked.
            if (all.isEmpty()) return ScriptedResponse::json(priceFixture(QStringLiteral("dexscreener_tokens_none.json")));
            return ScriptedResponse::json(jsonBytes(QJsonObject{{QStringLiteral("schemaVersion"), QStringLiteral("1.0.0")},
                                                                {QStringLiteral("pairs"), all}}));
        });
    }

    qint64 now() const { return clock->monotonicMs(); }

    LocalHttpServer coinGecko;
    LocalHttpServer coinGeckoPaid;
    LocalHttpServer jupiter;
    LocalHttpServer dexScreener;
    LocalHttpServer birdeye;
    LocalHttpServer binance;
};

} // namespace corvane::test
