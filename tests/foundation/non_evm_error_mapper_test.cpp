#include "core/non_evm/non_evm_error_mapper.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace corvane;

namespace {

TEST(NonEvmErrorMapper, FirstMatchingRuleWins)
{
    struct Case {
        QString error;
        QString chain;
        QString operation;
        QString sentence;
    };
    const QList<Case> cases = {
        {QStringLiteral("Request TIMEOUT after 15 s"), QStringLiteral("Tron"), QStringLiteral("/wallet/getnowblock"),
         QStringLiteral("Tron /wallet/getnowblock timed out. Please retry.")},
        {QStringLiteral("Sui RPC HTTP 429"), QStringLiteral("Sui"), QStringLiteral("sui_getObject"),
         QStringLiteral("Sui RPC rate-limited. Switching endpoint may help.")},
        {QStringLiteral("Sui RPC HTTP 503"), QStringLiteral("Sui"), QStringLiteral("sui_getObject"),
         QStringLiteral("Sui request failed during sui_getObject.")},
        {QStringLiteral("network down, insufficient funds"), QStringLiteral("Solana"), QStringLiteral("sendTransaction"),
         QStringLiteral("Solana network error during sendTransaction.")},
        {QStringLiteral("Insufficient funds"), QStringLiteral("Bitcoin"), QStringLiteral("broadcast"),
         QStringLiteral("Insufficient balance for broadcast.")},
        {QStringLiteral("invalid params"), QStringLiteral("Solana"), QStringLiteral("getBalance"),
         QStringLiteral("Invalid data for getBalance on Solana.")},
        // "rate" inside a longer word still counts, as the rule is a plain substring test.
        {QStringLiteral("could not generate block"), QStringLiteral("Bitcoin"), QStringLiteral("/blocks"),
         QStringLiteral("Bitcoin RPC rate-limited. Switching endpoint may help.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        EXPECT_EQ(NonEvmErrorMapper::mapText(c.error, c.chain, c.operation), c.sentence);
    }
}

TEST(NonEvmErrorMapper, ReadsTheErrorsKindAndMessage)
{
    const QString op = QStringLiteral("/tx");
    EXPECT_EQ(NonEvmErrorMapper::map(std::make_exception_ptr(TimeoutException(QStringLiteral("no answer"))),
                                     QStringLiteral("Bitcoin"), op),
              QStringLiteral("Bitcoin /tx timed out. Please retry."));
    EXPECT_EQ(NonEvmErrorMapper::map(SocketException(QStringLiteral("reset")), QStringLiteral("Bitcoin"), op),
              QStringLiteral("Bitcoin network error during /tx."));
    EXPECT_EQ(NonEvmErrorMapper::map(std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("Tron"), op),
              QStringLiteral("Tron request failed during /tx."));
}

TEST(NonEvmErrorMapper, AThrownSentenceKeepsWhetherTheRequestWasAnswered)
{
    // A broadcast without an answer may have reached its node; a refusal did not take it.
    const QString op = QStringLiteral("/tx");
    const struct {
        std::exception_ptr error;
        const char* kind;
        QString sentence;
    } cases[] = {
        {std::make_exception_ptr(TimeoutException(QStringLiteral("no answer"))), "TimeoutException",
         QStringLiteral("Bitcoin /tx timed out. Please retry.")},
        {std::make_exception_ptr(SocketException(QStringLiteral("Connection closed"))), "SocketException",
         QStringLiteral("Bitcoin network error during /tx.")},
        {std::make_exception_ptr(StateError(QStringLiteral("BTC broadcast failed: HTTP 400"))), "Exception",
         QStringLiteral("Bitcoin request failed during /tx.")},
        {std::make_exception_ptr(FormatError(QStringLiteral("Invalid JSON answer"))), "Exception",
         QStringLiteral("Invalid data for /tx on Bitcoin.")},
        {std::make_exception_ptr(std::runtime_error("boom")), "Exception", QStringLiteral("Bitcoin request failed during /tx.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        try {
            NonEvmErrorMapper::throwMapped(c.error, QStringLiteral("Bitcoin"), op);
            ADD_FAILURE() << "nothing thrown";
        } catch (const AppError& e) {
            EXPECT_STREQ(e.kind(), c.kind);
            EXPECT_EQ(e.message(), c.sentence);
        }
    }
}

} // namespace
