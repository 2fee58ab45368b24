#include "core/security/signature_risk_service.h"
#include "support/qt_printers.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

using S = SignatureRiskService;

const QString kSpender = QStringLiteral("0x1111111254EEB25477B68fb85Ed929f73A960582");
const QString kMax256 =
    QStringLiteral("115792089237316195423570985008687907853269984665640564039457584007913129639935");

// A typed-data document; `message` is its message object's JSON text.
QString typedData(const QString& primaryType, const QString& message)
{
    return QStringLiteral(R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],)"
                          R"("%1":[{"name":"owner","type":"address"}]},"primaryType":"%1",)"
                          R"("domain":{"name":"Token","chainId":1},"message":%2})")
        .arg(primaryType, message);
}

QString permitMessage(const QString& deadline)
{
    return QStringLiteral(R"({"owner":"0xabc","spender":"%1","value":"1000","nonce":0,"deadline":%2})")
        .arg(kSpender, deadline);
}

class SignatureRiskServiceTest : public ::testing::Test {
protected:
    SignatureRiskResult evaluate(const QString& method, const QString& payload) const
    {
        return service.evaluate(method, payload);
    }

    SignatureRiskService service{QTimeZone::utc()};
};

struct TypedCase {
    const char* name;
    QString payload;
    SignatureRiskLevel level;
    QStringList warnings;
};

TEST_F(SignatureRiskServiceTest, TypedDataPermitsAndApprovals)
{
    const QString spenderLine = QStringLiteral("Spender: ") + kSpender;
    const QList<TypedCase> cases{
        {"permit with spender and deadline", typedData(QStringLiteral("Permit"), permitMessage(QStringLiteral("1700000000"))),
         SignatureRiskLevel::high, {S::permitText, spenderLine, QStringLiteral("Deadline: 2023-11-14 22:13")}},
        {"primary type in any case, deadline as hex text",
         typedData(QStringLiteral(" PERMIT "), permitMessage(QStringLiteral(R"("0x6553F100")"))),
         SignatureRiskLevel::high, {S::permitText, spenderLine, QStringLiteral("Deadline: 2023-11-14 22:13")}},
        {"another primary type with the four permit keys", typedData(QStringLiteral("Order"), permitMessage(QStringLiteral("1700000000"))),
         SignatureRiskLevel::high, {S::permitText, spenderLine, QStringLiteral("Deadline: 2023-11-14 22:13")}},
        {"PermitSingle with three keys gets the permit text alone",
         typedData(QStringLiteral("PermitSingle"), QStringLiteral(R"({"owner":"0xabc","spender":"0xdef","value":"1"})")),
         SignatureRiskLevel::high, {S::permitText}},
        {"deadline of the 256-bit maximum has no deadline line", typedData(QStringLiteral("Permit"), permitMessage(kMax256)),
         SignatureRiskLevel::high, {S::permitText, spenderLine}},
        {"deadline at the calendar's last day", typedData(QStringLiteral("Permit"), permitMessage(QStringLiteral("8640000000000"))),
         SignatureRiskLevel::high, {S::permitText, spenderLine, QStringLiteral("Deadline: 275760-09-13 00:00")}},
        {"deadline past the calendar fails the analysis",
         typedData(QStringLiteral("Permit"), permitMessage(QStringLiteral("8640000000001"))), SignatureRiskLevel::high,
         {S::permitText}},
        {"zero, negative, fractional and wordy deadlines give no line",
         typedData(QStringLiteral("Permit"), QStringLiteral(R"({"spender":"0xdef","deadline":0})")), SignatureRiskLevel::high,
         {S::permitText, QStringLiteral("Spender: 0xdef")}},
        {"negative deadline", typedData(QStringLiteral("Permit"), QStringLiteral(R"({"spender":"0xdef","deadline":-5})")),
         SignatureRiskLevel::high, {S::permitText, QStringLiteral("Spender: 0xdef")}},
        {"fractional deadline", typedData(QStringLiteral("Permit"), QStringLiteral(R"({"spender":"0xdef","deadline":1.7e9})")),
         SignatureRiskLevel::high, {S::permitText, QStringLiteral("Spender: 0xdef")}},
        {"blank spender gives no spender line",
         typedData(QStringLiteral("Permit"), QStringLiteral(R"({"spender":"  ","deadline":"soon"})")), SignatureRiskLevel::high,
         {S::permitText}},
        {"a container spender shows as written",
         typedData(QStringLiteral("Permit"), QStringLiteral(R"({"spender":{"a":[1,2]}})")), SignatureRiskLevel::high,
         {S::permitText, QStringLiteral(R"(Spender: {"a":[1,2]})")}},
        {"a repeated spender fails the analysis",
         typedData(QStringLiteral("Permit"), QStringLiteral(R"({"spender":"0xdef","spender":"0xbad"})")),
         SignatureRiskLevel::high, {S::permitText}},
        {"permit keys nested below the message do not count",
         typedData(QStringLiteral("Order"), QStringLiteral(R"({"inner":{"owner":1,"spender":2,"value":3,"deadline":4}})")),
         SignatureRiskLevel::low, {}},
        {"setApprovalForAll alone is medium",
         typedData(QStringLiteral("Mail"), QStringLiteral(R"({"call":"setApprovalForAll","operator":"0xdef"})")),
         SignatureRiskLevel::medium, {S::nftText}},
        {"setApprovalForAll with an unlimited value is high",
         typedData(QStringLiteral("Mail"),
                   QStringLiteral(R"({"call":"SETAPPROVALFORALL","amount":"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFF"})")),
         SignatureRiskLevel::high, {S::nftText, S::unlimitedText}},
        {"text that is not JSON still has its permit word", QStringLiteral("{not json, but a Permit"),
         SignatureRiskLevel::high, {S::permitText}},
        {"JSON that is no object", QStringLiteral(R"(["permit"])"), SignatureRiskLevel::high, {S::permitText}},
        {"trailing data after the document", typedData(QStringLiteral("Order"), permitMessage(QStringLiteral("1"))) + "x",
         SignatureRiskLevel::low, {}},
        {"plain typed data", typedData(QStringLiteral("Mail"), QStringLiteral(R"({"contents":"hello"})")),
         SignatureRiskLevel::low, {}},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SignatureRiskResult result = evaluate(QStringLiteral("eth_signTypedData_v4"), c.payload);
        EXPECT_EQ(result.level, c.level);
        EXPECT_EQ(result.warnings, c.warnings);
    }
}

TEST_F(SignatureRiskServiceTest, EveryTypedDataMethodNameIsRated)
{
    const QString payload = typedData(QStringLiteral("Permit"), permitMessage(QStringLiteral("1700000000")));
    for (const QString& method : {QStringLiteral("eth_signTypedData"), QStringLiteral(" ETH_SIGNTYPEDDATA_V3 "),
                                  QStringLiteral("wallet_signTypedData")}) {
        EXPECT_EQ(evaluate(method, payload).level, SignatureRiskLevel::high) << method.toStdString();
    }
    EXPECT_EQ(evaluate(QStringLiteral("eth_sendTransaction"), payload), SignatureRiskResult::low());
}

TEST_F(SignatureRiskServiceTest, DeadlinesShowInTheServicesTimeZone)
{
    const SignatureRiskService tokyo(QTimeZone("Asia/Tokyo"));
    const QString payload = typedData(QStringLiteral("Permit"), permitMessage(QStringLiteral("1700000000")));
    EXPECT_EQ(tokyo.evaluate(QStringLiteral("eth_signTypedData_v4"), payload).warnings.last(),
              QStringLiteral("Deadline: 2023-11-15 07:13"));
}

struct MessageCase {
    const char* name;
    QString method;
    QString payload;
    SignatureRiskLevel level;
    QStringList warnings;
};

TEST_F(SignatureRiskServiceTest, MessageSignatures)
{
    const QString hex121 = QStringLiteral("0x") + QString(119, u'a');
    const QString hex501 = QStringLiteral("0X") + QString(499, u'b');
    const QString hex120 = QStringLiteral("0x") + QString(118, u'c');
    const QString hash = QStringLiteral("0x") + QString(64, u'd');
    const QList<MessageCase> cases{
        {"121 hex characters", QStringLiteral("personal_sign"), hex121, SignatureRiskLevel::medium, {S::hexText}},
        {"501 hex characters", QStringLiteral("personal_sign"), hex501, SignatureRiskLevel::high, {S::opaqueText, S::hexText}},
        {"501 characters of text", QStringLiteral("personal_sign"), QString(501, u'z'), SignatureRiskLevel::medium,
         {S::opaqueText}},
        {"500 characters of text", QStringLiteral("personal_sign"), QString(500, u'z'), SignatureRiskLevel::low, {}},
        {"120 hex characters", QStringLiteral("personal_sign"), hex120, SignatureRiskLevel::low, {}},
        {"method compared trimmed and lower-cased", QStringLiteral("  Personal_Sign "), hex121, SignatureRiskLevel::medium,
         {S::hexText}},
        {"eth_sign of a 32-byte hash", QStringLiteral("eth_sign"), hash, SignatureRiskLevel::high, {S::ethSignText}},
        {"eth_sign of 500 characters of text", QStringLiteral("ETH_SIGN"), QString(500, u'z'), SignatureRiskLevel::high,
         {S::ethSignText}},
        {"eth_sign of 501 hex characters", QStringLiteral("eth_sign"), hex501, SignatureRiskLevel::high,
         {S::ethSignText, S::opaqueText, S::hexText}},
        {"eth_sign of nothing", QStringLiteral("eth_sign"), QString(), SignatureRiskLevel::high, {S::ethSignText}},
        {"personal_sign of a permit-looking text is no typed data", QStringLiteral("personal_sign"),
         QStringLiteral("permit setApprovalForAll"), SignatureRiskLevel::low, {}},
        {"any other method", QStringLiteral("eth_sendTransaction"), hex501, SignatureRiskLevel::low, {}},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const SignatureRiskResult result = evaluate(c.method, c.payload);
        EXPECT_EQ(result.level, c.level);
        EXPECT_EQ(result.warnings, c.warnings);
    }
}

TEST_F(SignatureRiskServiceTest, HugeAndDeepPayloadsAreReadInOnePass)
{
    // A page can nest far deeper than any recursive reader survives, and send megabytes.
    const QString deep = QString(200'000, u'[') + QString(200'000, u']');
    const QString payload = QStringLiteral(R"({"padding":%1,"primaryType":"Order","message":%2})")
                                .arg(deep, permitMessage(QStringLiteral("1700000000")));
    const SignatureRiskResult result = evaluate(QStringLiteral("eth_signTypedData_v4"), payload);
    EXPECT_EQ(result.level, SignatureRiskLevel::high);
    EXPECT_EQ(result.warnings.size(), 3);

    const QString unterminated = QString(300'000, u'{');
    EXPECT_EQ(evaluate(QStringLiteral("eth_signTypedData_v4"), unterminated), SignatureRiskResult::low());
}

TEST(SignatureRiskLevelTest, TextForm)
{
    EXPECT_EQ(toString(SignatureRiskLevel::low), QStringLiteral("SignatureRiskLevel.low"));
    EXPECT_EQ(toString(SignatureRiskLevel::medium), QStringLiteral("SignatureRiskLevel.medium"));
    EXPECT_EQ(toString(SignatureRiskLevel::high), QStringLiteral("SignatureRiskLevel.high"));
    EXPECT_TRUE(SignatureRiskResult::low().warnings.isEmpty());
}

} // namespace
