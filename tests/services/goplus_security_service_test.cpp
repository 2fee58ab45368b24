#include "services/goplus_security_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kToken = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
const QString kPath = QStringLiteral("/api/v1/token_security/*");

QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The service's answer for one token object under `address`.
QByteArray answer(const QString& address, const QJsonObject& token, int code = 1)
{
    QJsonObject result;
    result.insert(address, token);
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("message"), QStringLiteral("OK"));
    body.insert(QStringLiteral("result"), result);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

const QJsonObject kSafeToken = json(R"({"token_name":"USD Coin","token_symbol":"USDC","is_open_source":"1",
    "buy_tax":"0","sell_tax":"0","holder_count":"1234","lp_holder_count":"56","owner_address":""})");

class GoPlusSecurityServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        GoPlusSecurityService::resetForTests();
        GoPlusSecurityService::setBaseUrl(server.url());
    }
    void TearDown() override
    {
        GoPlusSecurityService::resetForTests();
        PlatformTest::TearDown();
    }

    // Answers every lookup with `token` under the address it was asked for.
    void serveToken(const QJsonObject& token)
    {
        server.route("GET", kPath, [token](const RecordedRequest& request) {
            const QString address = request.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded);
            return ScriptedResponse::json(answer(address, token));
        });
    }

    std::optional<TokenSecurityReport> check(const QString& address, qint64 chainId = 1)
    {
        return await(GoPlusSecurityService::checkToken(address, chainId));
    }

    qsizetype requestCount() const { return server.requestsTo(kPath).size(); }

    LocalHttpServer server;
};

TEST_F(GoPlusSecurityServiceTest, AsksOnceAndReadsTheReport)
{
    serveToken(kSafeToken);
    const std::optional<TokenSecurityReport> report = check(QStringLiteral("  ") + kToken + QStringLiteral(" "), 56);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->contractAddress, kToken.toLower());
    EXPECT_EQ(report->tokenName, QStringLiteral("USD Coin"));
    EXPECT_EQ(report->tokenSymbol, QStringLiteral("USDC"));
    EXPECT_TRUE(report->isOpenSource);
    EXPECT_EQ(report->holderCount, 1234);
    EXPECT_EQ(report->lpHolderCount, 56);
    EXPECT_EQ(report->riskLevel(), SecurityRiskLevel::safe);
    EXPECT_EQ(report->riskBadgeText(), QStringLiteral("SAFE"));
    EXPECT_TRUE(report->summaryWarnings().isEmpty());

    ASSERT_EQ(requestCount(), 1);
    const RecordedRequest request = server.requestsTo(kPath).first();
    EXPECT_EQ(request.path, QStringLiteral("/api/v1/token_security/56"));
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("contract_addresses")), kToken.toLower());
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
}

TEST_F(GoPlusSecurityServiceTest, UnsupportedChainsAndBlankAddressesSendNothing)
{
    serveToken(kSafeToken);
    EXPECT_EQ(check(kToken, 100002), std::nullopt);
    EXPECT_EQ(check(kToken, 5), std::nullopt);
    EXPECT_EQ(check(QStringLiteral("   "), 1), std::nullopt);
    EXPECT_EQ(requestCount(), 0);
    for (const qint64 chain : {1, 56, 137, 42161, 10, 8453, 43114, 250}) EXPECT_TRUE(GoPlusSecurityService::isSupportedChain(chain));
}

TEST_F(GoPlusSecurityServiceTest, ReportsAreKeptForFiveMinutesOfMonotonicTime)
{
    serveToken(kSafeToken);
    ASSERT_TRUE(check(kToken));
    clock->advance(299'999);
    ASSERT_TRUE(check(kToken.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"))));
    EXPECT_EQ(requestCount(), 1);
    // Another chain is another key.
    ASSERT_TRUE(check(kToken, 137));
    EXPECT_EQ(requestCount(), 2);
    // Moving the wall clock changes nothing; the monotonic clock decides.
    clock->setWall(clock->nowMs() + 10'000'000);
    ASSERT_TRUE(check(kToken));
    EXPECT_EQ(requestCount(), 2);
    clock->advance(1);
    ASSERT_TRUE(check(kToken));
    EXPECT_EQ(requestCount(), 3);
    EXPECT_EQ(GoPlusSecurityService::cachedCount(), 2);
}

TEST_F(GoPlusSecurityServiceTest, FailuresAnswerNothingAndAreNotKept)
{
    const QString address = kToken.toLower();
    const QList<ScriptedResponse> failures{
        ScriptedResponse::json(answer(address, kSafeToken, 0)),
        ScriptedResponse::json(R"({"code":"1","result":{}})"),
        ScriptedResponse::json(R"({"code":1,"message":"OK","result":{}})"),
        ScriptedResponse::json(R"({"code":1,"result":{"0xother":{}}})"),
        ScriptedResponse::json(QByteArray(R"({"code":1,"result":{")") + address.toLatin1() + R"(":"flagged"}})"),
        ScriptedResponse::json(R"({"code":1,"result":[]})"),
        ScriptedResponse::json(answer(address, json(R"({"token_name":42})"))),
        ScriptedResponse::json(answer(address, json(R"({"owner_address":{"a":1}})"))),
        ScriptedResponse::json(R"([1,2,3])"),
        ScriptedResponse::text("<html>busy</html>"),
        ScriptedResponse::json(R"({"code":1,"message":"too many requests"})", 429),
        ScriptedResponse::json(answer(address, kSafeToken), 500),
        ScriptedResponse::json(answer(address, kSafeToken), 201),
    };
    for (qsizetype i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE(i);
        server.clearRoutes();
        server.route("GET", kPath, failures[i]);
        EXPECT_EQ(check(kToken), std::nullopt);
        EXPECT_EQ(GoPlusSecurityService::cachedCount(), 0);
    }
    EXPECT_EQ(requestCount(), failures.size());

    ScriptedResponse dropped;
    dropped.dropConnection = true;
    server.clearRoutes();
    server.route("GET", kPath, dropped);
    EXPECT_EQ(check(kToken), std::nullopt);

    // The next ask goes out again and is kept once it succeeds.
    server.clearRoutes();
    serveToken(kSafeToken);
    EXPECT_TRUE(check(kToken));
    EXPECT_EQ(GoPlusSecurityService::cachedCount(), 1);
}

TEST_F(GoPlusSecurityServiceTest, TheAddressIsPercentEncodedInTheQuery)
{
    serveToken(kSafeToken);
    const QString odd = QStringLiteral("0xabc&chain=56#x y");
    const std::optional<TokenSecurityReport> report = check(odd);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->contractAddress, odd);
    const RecordedRequest request = server.requestsTo(kPath).first();
    EXPECT_EQ(request.path, QStringLiteral("/api/v1/token_security/1"));
    EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded), odd);
}

TEST_F(GoPlusSecurityServiceTest, TheThreeHundredFirstReportEvictsTheFirstToExpire)
{
    serveToken(kSafeToken);
    const auto address = [](int i) { return QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0')); };
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(check(address(i)));
        clock->advance(1);
    }
    // Fetched again after expiry: a fresh expiry, the entry expiring first is now the second.
    clock->advance(GoPlusSecurityService::cacheLifetimeMs);
    ASSERT_TRUE(check(address(0)));
    EXPECT_EQ(GoPlusSecurityService::cachedCount(), 300);

    ASSERT_TRUE(check(address(300)));
    EXPECT_EQ(GoPlusSecurityService::cachedCount(), 300);
    // Entries 0 and 300 are fresh; 1 is gone.
    const qsizetype before = requestCount();
    ASSERT_TRUE(check(address(0)));
    ASSERT_TRUE(check(address(300)));
    EXPECT_EQ(requestCount(), before);
    ASSERT_TRUE(check(address(1)));  // evicted, so fetched and stored again
    EXPECT_EQ(requestCount(), before + 1);
    EXPECT_EQ(GoPlusSecurityService::cachedCount(), 300);
}

struct TaxCase {
    QJsonValue sellTax;
    QJsonValue buyTax;
    SecurityRiskLevel level;
    QStringList warnings;
};

TEST(TokenSecurityReportTest, TaxesAreFractionsJudgedAsPercent)
{
    const QList<TaxCase> cases{
        {QStringLiteral("0.2"), QStringLiteral("0"), SecurityRiskLevel::caution, {QStringLiteral("High sell tax: 20%")}},
        {QStringLiteral("0.205"), QStringLiteral("0"), SecurityRiskLevel::danger,
         {QStringLiteral("Extremely high sell tax: 20.5%")}},
        {QStringLiteral("0.3"), QJsonValue(), SecurityRiskLevel::danger, {QStringLiteral("Extremely high sell tax: 30%")}},
        {QStringLiteral("0.07"), QStringLiteral("0.07"), SecurityRiskLevel::caution,
         {QStringLiteral("High sell tax: 7%"), QStringLiteral("High buy tax: 7%")}},
        {QStringLiteral("0.0499"), QStringLiteral("0.0499"), SecurityRiskLevel::safe, {}},
        {QStringLiteral("0.05"), 0.05, SecurityRiskLevel::caution,
         {QStringLiteral("High sell tax: 5%"), QStringLiteral("High buy tax: 5%")}},
        {0.1234, QStringLiteral(""), SecurityRiskLevel::caution, {QStringLiteral("High sell tax: 12.3%")}},
        {QStringLiteral("0.0704"), QJsonValue(), SecurityRiskLevel::caution, {QStringLiteral("High sell tax: 7.0%")}},
        // Not plain decimals: read as no tax at all.
        {QStringLiteral("1e-1"), QStringLiteral("0.1%"), SecurityRiskLevel::safe, {}},
        {QStringLiteral("NaN"), true, SecurityRiskLevel::safe, {}},
    };
    for (const TaxCase& c : cases) {
        SCOPED_TRACE(c.sellTax.toVariant().toString().toStdString());
        QJsonObject token{{QStringLiteral("is_open_source"), QStringLiteral("1")},
                          {QStringLiteral("sell_tax"), c.sellTax},
                          {QStringLiteral("buy_tax"), c.buyTax}};
        const TokenSecurityReport report = TokenSecurityReport::fromJson(kToken, token);
        EXPECT_EQ(report.riskLevel(), c.level);
        EXPECT_EQ(report.summaryWarnings(), c.warnings);
    }

    const TokenSecurityReport kept =
        TokenSecurityReport::fromJson(kToken, json(R"({"sell_tax":"0.2","buy_tax":0.07})"));
    EXPECT_EQ(kept.sellTax, 0.2);
    EXPECT_EQ(kept.buyTax, 0.07);
    EXPECT_EQ(TokenSecurityReport::taxPercent(0.07), 7.0);
    EXPECT_EQ(TokenSecurityReport::taxPercent(0.205), 20.5);
    EXPECT_EQ(TokenSecurityReport::taxPercent(0.2), 20.0);
    EXPECT_EQ(TokenSecurityReport::taxPercent(0), 0.0);
}

TEST(TokenSecurityReportTest, FlagsAsBooleansOrDigitTextsGiveOneReport)
{
    const TokenSecurityReport fromBooleans = TokenSecurityReport::fromJson(kToken, json(R"({
        "is_honeypot":true,"is_mintable":true,"is_proxy":false,"can_take_back_ownership":true,"is_blacklist":true,
        "trading_cooldown":true,"is_anti_whale":true,"is_open_source":false,"is_airdrop_scam":true,"is_whitelist":true})"));
    const TokenSecurityReport fromTexts = TokenSecurityReport::fromJson(kToken, json(R"({
        "is_honeypot":"1","is_mintable":1,"is_proxy":"0","can_take_back_ownership":"1","is_blacklist":"1",
        "trading_cooldown":"1","is_anti_whale":"1","is_open_source":"0","is_airdrop_scam":"1","is_whitelist":"yes"})"));
    EXPECT_EQ(fromBooleans, fromTexts);
    EXPECT_EQ(fromBooleans.riskLevel(), SecurityRiskLevel::danger);
    EXPECT_EQ(fromBooleans.riskBadgeText(), QStringLiteral("DANGER"));
    EXPECT_EQ(fromBooleans.summaryWarnings(),
              (QStringList{"Honeypot detected — cannot sell", "Flagged as airdrop scam", "Owner can reclaim contract",
                           "Contract can mint new tokens", "Contract is not open source", "Has blacklist function",
                           "Trading cooldown enabled", "Anti-whale restrictions active"}));

    // Texts other than "1" and numbers other than 1 are false.
    const TokenSecurityReport odd =
        TokenSecurityReport::fromJson(kToken, json(R"({"is_honeypot":"true","is_mintable":2,"is_proxy":"01",
            "is_open_source":"1","is_anti_whale":[1]})"));
    EXPECT_FALSE(odd.isHoneypot);
    EXPECT_FALSE(odd.isMintable);
    EXPECT_FALSE(odd.isProxy);
    EXPECT_FALSE(odd.isAntiWhale);
    EXPECT_EQ(odd.riskLevel(), SecurityRiskLevel::safe);
}

TEST(TokenSecurityReportTest, MissingFieldsAndCounts)
{
    const TokenSecurityReport bare = TokenSecurityReport::fromJson(QStringLiteral(" 0xABC "), QJsonObject{});
    EXPECT_EQ(bare.contractAddress, QStringLiteral("0xabc"));
    EXPECT_TRUE(bare.tokenName.isEmpty());
    EXPECT_EQ(bare.riskLevel(), SecurityRiskLevel::caution);
    EXPECT_EQ(bare.riskBadgeText(), QStringLiteral("CAUTION"));
    EXPECT_EQ(bare.summaryWarnings(), QStringList{QStringLiteral("Contract is not open source")});

    const TokenSecurityReport counts = TokenSecurityReport::fromJson(
        kToken, json(R"({"holder_count":1234,"lp_holder_count":"12.5","token_name":null,"owner_address":null})"));
    EXPECT_EQ(counts.holderCount, 1234);
    EXPECT_EQ(counts.lpHolderCount, 0);
    for (const char* text : {R"({"holder_count":12.5})", R"({"holder_count":"1e3"})", R"({"holder_count":"lots"})",
                             R"({"holder_count":"99999999999999999999999"})", R"({"holder_count":true})"}) {
        EXPECT_EQ(TokenSecurityReport::fromJson(kToken, json(text)).holderCount, 0) << text;
    }
}

} // namespace
