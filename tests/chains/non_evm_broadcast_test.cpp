// The broadcast rule of the non-EVM sends over scripted attempts and lookups, and each
// family's reading of its node's answers into accepted, refused and unclear.
#include "core/bitcoin/btc_transaction_service.h"
#include "core/non_evm/non_evm_broadcast.h"
#include "core/solana/solana_transaction_service.h"
#include "core/sui/sui_transaction_service.h"
#include "core/tron/tron_transaction_service.h"
#include "utils/errors.h"

#include "support/coro.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Kind = NonEvmBroadcastKind;

// Drives the settler with scripted attempts and lookups in place of a network. The counters show
// how often it sent and how often it polled, which matters as much as the verdict.
class NonEvmBroadcastSettlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shortened so that retries and polls take milliseconds. Interval and window also fix the
        // number of polls: at 1 ms over 5 ms there is one at the start and one after each
        // interval, 6 in all.
        settler.retryPause = std::chrono::milliseconds(0);
        settler.lookupInterval = std::chrono::milliseconds(1);
        settler.lookupWindow = std::chrono::milliseconds(5);
    }

    /// Answers the attempts in turn (the last repeats); the lookup finds the id from poll
    /// `knownFromPoll` on (-1: never).
    NonEvmSettlement run(QList<NonEvmBroadcastAnswer> answers, int knownFromPoll)
    {
        // These lambdas are coroutines, and their captures live in the closure and not in the
        // coroutine frame. Both closures must therefore outlive the settling, which holds because
        // await() returns only when it is done.
        NonEvmBroadcastSettler::Broadcast broadcast = [this, answers]() -> QCoro::Task<NonEvmBroadcastAnswer> {
            const int i = attempts++;
            // Past the end the index stays on the last answer, so {unclear} means unclear each
            // time. The list must not be empty, or the index would be -1.
            co_return answers.at(std::min<int>(i, int(answers.size()) - 1));
        };
        NonEvmBroadcastSettler::Lookup lookup = [this, knownFromPoll]() -> QCoro::Task<bool> {
            const int poll = lookups++;
            // Polls count from 0, so knownFromPoll 2 means that the third lookup finds the
            // transfer.
            co_return knownFromPoll >= 0 && poll >= knownFromPoll;
        };
        return await(settler.settle(broadcast, lookup));
    }

    NonEvmBroadcastSettler settler;
    // run() does not reset the counters, so a test that calls it more than once has to do so
    // itself.
    int attempts = 0;
    int lookups = 0;
};

// After an unclear attempt the transfer may already be on its way, so a later refusal proves
// nothing: it may simply be the node turning down a copy. From then on the result is sent if the
// lookup finds the id and maybeSent if not, never a failure that would invite paying twice.
TEST_F(NonEvmBroadcastSettlerTest, OnceAnAttemptMayHaveArrivedOnlyTheLookupDecides)
{
    const auto unclear = NonEvmBroadcastAnswer::unclear(QStringLiteral("HTTP 503"));
    const auto refused = NonEvmBroadcastAnswer::refused(QStringLiteral("TRX broadcast rejected: Transaction expired"));
    const auto accepted = NonEvmBroadcastAnswer::accepted();
    struct Case {
        const char* what;
        QList<NonEvmBroadcastAnswer> answers;
        int knownFromPoll;
        NonEvmSettlement expected;
        int attempts;
    };
    // Unclear answers lead to one more attempt, so the count never exceeds 2; an acceptance or a
    // refusal stops the sending at once. In the last case the very first attempt is refused, yet
    // the lookup finds the id, and that outweighs the refusal.
    const QList<Case> cases{
        {"accepted at once", {accepted}, -1, NonEvmSettlement::sent, 1},
        {"unclear, then accepted", {unclear, accepted}, -1, NonEvmSettlement::sent, 2},
        {"unclear every time, found at the first poll", {unclear}, 0, NonEvmSettlement::sent, 2},
        {"unclear every time, found at the third poll", {unclear}, 2, NonEvmSettlement::sent, 2},
        {"unclear, then refused: the refusal is no failure", {unclear, refused}, 1, NonEvmSettlement::sent, 2},
        {"unclear, then refused, never found", {unclear, refused}, -1, NonEvmSettlement::maybeSent, 2},
        {"unclear every time, never found", {unclear}, -1, NonEvmSettlement::maybeSent, 2},
        {"refused, but a resent copy had landed", {refused}, 0, NonEvmSettlement::sent, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        attempts = 0;
        lookups = 0;
        EXPECT_EQ(run(c.answers, c.knownFromPoll), c.expected);
        EXPECT_EQ(attempts, c.attempts);
        if (c.expected == NonEvmSettlement::maybeSent) {
            // Giving up takes the full six polls; stopping earlier could miss a transfer that
            // shows up late.
            EXPECT_EQ(lookups, 6) << "the whole window, bounded";
        }
    }
}

// With a refusal on the first attempt and nothing found, the transfer certainly failed, so
// settle() throws instead of returning a verdict, and the node's text must arrive unchanged.
TEST_F(NonEvmBroadcastSettlerTest, ARefusalBeforeAnythingCanHaveArrivedFailsWithTheNodesSentence)
{
    try {
        run({NonEvmBroadcastAnswer::refused(QStringLiteral("BTC broadcast rejected: bad-txns-inputs-missingorspent"))}, -1);
        FAIL() << "a definite refusal is a failure";
    } catch (const AppError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("BTC broadcast rejected: bad-txns-inputs-missingorspent"));
    }
    EXPECT_EQ(attempts, 1) << "a refused transfer is not sent again";
    // One look is enough here, since no attempt was unclear; the full polling window is kept for
    // those that were.
    EXPECT_EQ(lookups, 1) << "one lookup in case the HTTP stack had resent it";
}

// A reply that did arrive: only status and body are set, and the failure field keeps its default.
HttpResponse answer(int status, const QByteArray& body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

// No reply at all. neverSent separates a request that certainly stayed here from one that may have
// been delivered before the connection broke.
HttpResponse unanswered(HttpFailure failure, bool neverSent = false)
{
    HttpResponse response;
    response.failure = failure;
    response.neverSent = neverSent;
    return response;
}

struct ReadCase {
    const char* what;
    HttpResponse response;
    Kind expected;
};

/// The answers that mean the same for every family.
QList<ReadCase> transportCases()
{
    // Once a request has gone out, a time-out, a gateway error, a 429 or an HTML page cannot show
    // that the node ignored it, so these stay unclear. Only neverSent proves that nothing arrived,
    // which makes it a definite refusal.
    return {{"time-out", unanswered(HttpFailure::timeout), Kind::unclear},
            {"connection lost", unanswered(HttpFailure::transport), Kind::unclear},
            {"never left this machine", unanswered(HttpFailure::transport, true), Kind::refused},
            {"502", answer(502, "Bad Gateway"), Kind::unclear},
            {"503", answer(503, "Service Unavailable"), Kind::unclear},
            {"504", answer(504, ""), Kind::unclear},
            {"429 after sending", answer(429, "Too Many Requests"), Kind::unclear},
            {"a page instead of an answer", answer(200, "<html>upstream</html>"), Kind::unclear}};
}

// Checks only the kind, not the text that comes with it. The reader passed in already carries the
// id its family expects.
void expectReads(const QList<ReadCase>& cases, const std::function<NonEvmBroadcastAnswer(const HttpResponse&)>& read)
{
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(c.response).kind, c.expected);
    }
}

// A well-formed id of 64 hex digits; the tests use 64 times b as the id of some other transaction.
const QString kId64 = QString(64, u'a');

TEST(NonEvmBroadcastAnswerTest, TronAnswers)
{
    QList<ReadCase> cases = transportCases();
    // The id decides before the success flag does: result true under another id says nothing about
    // this transfer and stays unclear. A duplicate error with the right id means the node already
    // has these bytes, so it counts as accepted. Other error codes refuse, and an object with
    // neither result nor code is unclear.
    cases += QList<ReadCase>{{"accepted", answer(200, R"({"result":true,"txid":")" + kId64.toLatin1() + "\"}"), Kind::accepted},
              {"duplicate of these bytes", answer(200, R"({"code":"DUP_TRANSACTION_ERROR","txid":")" + kId64.toLatin1() + "\"}"),
               Kind::accepted},
              {"accepted under another id", answer(200, R"({"result":true,"txid":")" + QByteArray(64, 'b') + "\"}"), Kind::unclear},
              {"expired", answer(200, R"({"code":"TRANSACTION_EXPIRATION_ERROR","message":"54"})"), Kind::refused},
              {"bad signature", answer(200, R"({"code":"SIGERROR"})"), Kind::refused},
              {"an object without a result", answer(200, "{}"), Kind::unclear}};
    expectReads(cases, [](const HttpResponse& r) {
        return TronTransactionService::readBroadcastAnswer(r, QStringLiteral("TRX"), kId64);
    });
}

TEST(NonEvmBroadcastAnswerTest, SuiAnswers)
{
    const QByteArray digest = "Digest1111";
    QList<ReadCase> cases = transportCases();
    // Both errors come with HTTP 200 and have to be told apart by their content. Objects that are
    // already used make a definite refusal, while a time-out before finality may still end in
    // execution and so stays unclear.
    cases += QList<ReadCase>{{"executed", answer(200, R"({"jsonrpc":"2.0","id":1,"result":{"digest":"Digest1111"}})"), Kind::accepted},
              {"another digest", answer(200, R"({"jsonrpc":"2.0","id":1,"result":{"digest":"Other"}})"), Kind::unclear},
              {"objects already used",
               answer(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"object is not available for consumption"}})"),
               Kind::refused},
              {"quorum time-out",
               answer(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32050,"message":"Transaction timed out before reaching finality"}})"),
               Kind::unclear}};
    // Captures the digest by reference, which is fine because expectReads() calls the reader only
    // before it returns.
    expectReads(cases, [&](const HttpResponse& r) { return SuiTransactionService::readBroadcastAnswer(r, QString::fromLatin1(digest)); });
}

TEST(NonEvmBroadcastAnswerTest, BitcoinAnswers)
{
    QList<ReadCase> cases = transportCases();
    // Bitcoin's success is the bare id as plain text, without JSON. Status 400 alone settles
    // nothing: code -27 says the transaction is already in a block and counts as accepted, while
    // -25 refuses it.
    cases += QList<ReadCase>{{"its id", answer(200, kId64.toLatin1()), Kind::accepted},
              {"another id", answer(200, QByteArray(64, 'b')), Kind::unclear},
              {"already in the chain", answer(400, R"(sendrawtransaction RPC error: {"code":-27,"message":"Transaction already in block chain"})"),
               Kind::accepted},
              {"inputs spent", answer(400, R"(sendrawtransaction RPC error: {"code":-25,"message":"bad-txns-inputs-missingorspent"})"),
               Kind::refused}};
    expectReads(cases, [](const HttpResponse& r) { return BtcTransactionService::readBroadcastAnswer(r, kId64); });
}

TEST(NonEvmBroadcastAnswerTest, SolanaAnswers)
{
    QList<ReadCase> cases = transportCases();
    // The last two errors share code -32002, so only the message separates them: already processed
    // means that an earlier copy landed and counts as accepted, while a missing blockhash is a
    // refusal. A reader going by the code alone would get one of them wrong.
    cases += QList<ReadCase>{{"its signature", answer(200, R"({"jsonrpc":"2.0","id":1,"result":"Sig111"})"), Kind::accepted},
              {"another signature", answer(200, R"({"jsonrpc":"2.0","id":1,"result":"Sig222"})"), Kind::unclear},
              {"already processed",
               answer(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Transaction simulation failed: This transaction has already been processed"}})"),
               Kind::accepted},
              {"preflight refused",
               answer(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Transaction simulation failed: Blockhash not found"}})"),
               Kind::refused}};
    expectReads(cases, [](const HttpResponse& r) { return SolanaTransactionService::readBroadcastAnswer(r, QStringLiteral("Sig111")); });
}

} // namespace
