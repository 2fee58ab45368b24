#include "utils/errors.h"
#include "utils/log_redactor.h"
#include "utils/logger.h"
#include "utils/user_facing_error.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString R = QStringLiteral("[REDACTED]");

struct RedactCase {
    const char* name;
    QString input;
    QString expected;
};

TEST(LogRedactor, ReplacesSecretLikeRuns)
{
    const QString hex64 = QStringLiteral("4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
    const QList<RedactCase> cases = {
        {"labelled private key keeps what follows the comma",
         QStringLiteral("privateKey: abc123def, chain=1"), R + QStringLiteral(", chain=1")},
        {"labelled with equals and spaces", QStringLiteral("Seed Phrase = word1"), R},
        {"raw tx label", QStringLiteral("signedTx:0xf86b80 sent"), R + QStringLiteral(" sent")},
        {"12-word mnemonic",
         QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"), R},
        {"transaction hash", QStringLiteral("tx 0x") + hex64 + QStringLiteral(" mined"),
         QStringLiteral("tx ") + R + QStringLiteral(" mined")},
        {"bare 64-hex private key", QStringLiteral("key ") + hex64, QStringLiteral("key ") + R},
        {"JSON private key field", QStringLiteral("{\"privateKey\":\"") + hex64.left(10) + QStringLiteral("\",\"chainId\":1}"),
         QStringLiteral("{") + R + QStringLiteral(",\"chainId\":1}")},
        {"JSON mnemonic field", QStringLiteral("{\"mnemonic\": \"short words\"}"), QStringLiteral("{") + R + QStringLiteral("}")},
        {"Solana signature", QStringLiteral("sig 5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW"),
         QStringLiteral("sig ") + R},
        {"WIF key", QStringLiteral("5HueCGU8rMjxEXxiPuD5BDku4MkFqeZyd4dZ1jvhTVqvbTLvyTJ"), R},
        {"base64 blob", QStringLiteral("blob QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqaw=="), QStringLiteral("blob ") + R},
        {"short hex stays", QStringLiteral("chain 0x2105 nonce 7"), QStringLiteral("chain 0x2105 nonce 7")},
        {"plain sentence stays", QStringLiteral("Network request failed"), QStringLiteral("Network request failed")},
    };
    for (const auto& c : cases) EXPECT_EQ(LogRedactor::sanitize(c.input), c.expected) << c.name;
}

TEST(LogRedactor, LongPhrasesAfterOtherWordsAreRedactedWhole)
{
    const QStringList phrase = QStringLiteral(
        "legal winner thank year wave sausage worth useful legal winner thank yellow "
        "letter advice cage absurd amount doctor acoustic avoid letter advice cage above").split(u' ');
    ASSERT_EQ(phrase.size(), 24);
    struct Case {
        const char* name;
        QString input;
    };
    const QList<Case> cases = {
        {"restore wallet + 24 words", QStringLiteral("restore wallet ") + phrase.join(u' ')},
        {"24 words between other words", QStringLiteral("user typed the words ") + phrase.join(u' ') + QStringLiteral(" then quit")},
        {"48 words across line breaks", phrase.join(u'\n') + QStringLiteral("\n") + phrase.join(u' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = LogRedactor::sanitize(c.input);
        EXPECT_TRUE(out.contains(R));
        for (const QString& word : phrase) EXPECT_FALSE(out.contains(word)) << word.toStdString() << " survived in " << out.toStdString();
    }
    // Eleven words are not a phrase: they stay.
    const QString eleven = phrase.mid(0, 11).join(u' ');
    EXPECT_EQ(LogRedactor::sanitize(eleven), eleven);
}

TEST(LogRedactor, CutsLongTexts)
{
    const QString text = QStringLiteral("ab, ").repeated(125);
    EXPECT_EQ(LogRedactor::sanitize(text), text.left(400) + QStringLiteral("..."));
    EXPECT_EQ(LogRedactor::sanitize(text, 100), text.left(100) + QStringLiteral("..."));
    const QString exact = QStringLiteral("cd; ").repeated(100);
    EXPECT_EQ(LogRedactor::sanitize(exact), exact);
}

TEST(Logger, WithoutHookHasNoEffectAndHookSeesErrorText)
{
    Logger::setHook({});
    Logger::error(QStringLiteral("nothing listens"));  // must simply return

    QString seenText;
    QString seenKind;
    Logger::setHook([&](const LoggedError& e, const std::optional<QString>&) {
        seenText = e.text;
        seenKind = e.kind;
    });
    Logger::error(QStringLiteral("Jupiter quote failed"));
    EXPECT_EQ(seenText, QStringLiteral("Jupiter quote failed"));
    Logger::error(QStringLiteral("parse"), std::make_exception_ptr(FormatError(QStringLiteral("bad hex"))));
    EXPECT_EQ(seenText, QStringLiteral("FormatException: bad hex"));
    EXPECT_EQ(seenKind, QStringLiteral("FormatException"));
    Logger::setHook([](const LoggedError&, const std::optional<QString>&) { throw std::runtime_error("hook broke"); });
    Logger::error(QStringLiteral("survives a throwing hook"));
    Logger::setHook({});
}

struct MapCase {
    std::exception_ptr error;
    UserFacingContext context;
    const char* expected;
};

TEST(UserFacingError, MapsByTextThenKindThenContext)
{
    auto app = [](const char* m) { return std::make_exception_ptr(AppError(QString::fromLatin1(m))); };
    const std::vector<MapCase> cases = {
        {app("MetaMask: User Rejected the request"), UserFacingContext::wallet, "Request cancelled. No transaction was sent."},
        {app("USER DENIED signature"), UserFacingContext::send, "Request cancelled. No transaction was sent."},
        {app("insufficient funds for gas * price + value"), UserFacingContext::send,
         "Insufficient balance to cover the amount and network fee."},
        {app("insufficient funds for gas"), UserFacingContext::import_, "Insufficient balance to complete this action."},
        {app("ERC20: transfer amount exceeds balance"), UserFacingContext::send, "Token balance is too low for this transaction."},
        {app("Slippage tolerance exceeded"), UserFacingContext::generic,
         "Swap failed because price moved beyond your slippage tolerance."},
        {app("slippage setting"), UserFacingContext::export_, "Export failed. Please try again."},
        {app("execution reverted: bad"), UserFacingContext::send,
         "Transaction would revert on-chain. Check the destination and amount."},
        {app("execution reverted"), UserFacingContext::revoke, "Transaction would revert on-chain."},
        {std::make_exception_ptr(SocketException(QStringLiteral("Connection refused"))), UserFacingContext::generic,
         "Network request failed. Please try again."},
        {std::make_exception_ptr(SocketException(QStringLiteral("Connection refused"))), UserFacingContext::send,
         "Transaction request failed because the network is congested. Please retry."},
        {std::make_exception_ptr(TimeoutException(QStringLiteral("after 8 s"))), UserFacingContext::wallet,
         "Network request failed. Please try again."},
        {std::make_exception_ptr(FormatError(QStringLiteral("Invalid hex"))), UserFacingContext::import_,
         "Invalid format. Please check your input and try again."},
        {std::make_exception_ptr(InvalidArgumentError(QStringLiteral("Invalid mnemonic"))), UserFacingContext::import_,
         "Invalid input. Please check the values and try again."},
        {std::make_exception_ptr(RangeError(QStringLiteral("index 9"))), UserFacingContext::generic,
         "Invalid input. Please check the values and try again."},
        {std::make_exception_ptr(std::out_of_range("vector")), UserFacingContext::generic,
         "Invalid input. Please check the values and try again."},
        // Text rules run before kind rules.
        {std::make_exception_ptr(InvalidArgumentError(QStringLiteral("timeout too short"))), UserFacingContext::generic,
         "Network request failed. Please try again."},
        {app("weird"), UserFacingContext::send, "Transaction could not be sent. Please try again."},
        {app("weird"), UserFacingContext::import_, "Import failed. Please check your credentials and try again."},
        {app("weird"), UserFacingContext::export_, "Export failed. Please try again."},
        {app("weird"), UserFacingContext::preview, "Could not load transaction preview. Please try again."},
        {app("weird"), UserFacingContext::revoke, "Revoke failed. Please try again."},
        {app("weird"), UserFacingContext::wallet, "Wallet operation failed. Please try again."},
        {std::make_exception_ptr(42), UserFacingContext::generic, "Something went wrong. Please try again."},
        {nullptr, UserFacingContext::generic, "Something went wrong. Please try again."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserFacingError::from(c.error, c.context), QString::fromLatin1(c.expected))
            << errorTextForm(c.error).toStdString();
    }
    EXPECT_EQ(UserFacingError::fromText(QStringLiteral("Failed host lookup: 'x'"), UserFacingContext::wallet),
              QStringLiteral("Network request failed. Please try again."));
    EXPECT_EQ(toString(UserFacingContext::import_), QStringLiteral("UserFacingContext.import_"));
}

} // namespace
