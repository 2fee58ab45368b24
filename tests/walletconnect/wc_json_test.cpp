// The ids of JSON-RPC frames as the relay and the peers write them, and the answers written
// under them.
#include "core/walletconnect/wc_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

TEST(WcJsonTest, AnswersCarryTheIdTheFrameIsReadWith)
{
    struct Case {
        const char* frame;
        const char* rawId;
    };
    const Case cases[] = {
        {R"({"id":1700000000000000001,"method":"irn_subscription"})", "1700000000000000001"},
        {R"({"id":"1700000000000000001n","method":"wc_sessionPing"})", "1700000000000000001"},
        {R"({"id":"0n"})", "0"},
        {R"({"id":"req-7"})", R"("req-7")"},
        // Leading zeros are no JSON number: the text stays a text id.
        {R"({"id":"00012n"})", R"("00012n")"},
        // The digits end at the "n", not before a line break after it.
        {"{\"id\":\"12n\\n\"}", R"("12n\n")"},
        // A repeated id: the one Qt's object holds, the last.
        {R"({"id":1,"id":2})", "2"},
        {R"({"id":"x","id":7})", "7"},
        {R"({"id":1.5})", ""},
        {R"({"id":-3})", ""},
    };
    for (const Case& c : cases) {
        const QByteArray frame(c.frame);
        const QJsonObject object = QJsonDocument::fromJson(frame).object();
        const QString rawId = wc::rawJsonRpcId(frame, object);
        EXPECT_EQ(rawId, QString::fromUtf8(c.rawId)) << c.frame;
        if (rawId.isEmpty()) continue;
        const QByteArray answer = wc::resultFrame(rawId, true).toUtf8();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(answer, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << answer.constData();
        EXPECT_EQ(wc::rawJsonRpcId(answer, document.object()), rawId) << answer.constData();
    }
}

} // namespace
} // namespace corvane::test
