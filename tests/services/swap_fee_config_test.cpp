#include "core/monetization/swap_fee_config.h"
#include "support/qt_printers.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString evmWallet = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString solanaWallet = QStringLiteral("7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV");

TEST(SwapFeeConfigTest, AddressChecks)
{
    struct Case {
        QString address;
        bool evm;
        bool solana;
    };
    const Case cases[] = {
        {evmWallet, true, false},
        {QStringLiteral("  ") + evmWallet + QStringLiteral(" "), true, false},
        {QStringLiteral("0x") + QString(40, QLatin1Char('0')), false, false},
        {QStringLiteral("0x11111"), false, false},
        {solanaWallet, false, true},
        {QStringLiteral("0OIl") + solanaWallet.mid(4), false, false},
        {QStringLiteral("__SET_PRODUCTION_FEE_WALLET_ADDRESS__"), false, false},
        {QStringLiteral("PlaceHolder") + solanaWallet.left(32), false, false},
        {QString(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SwapFeeConfig::isValidEvmFeeWalletAddress(c.address), c.evm) << c.address.toStdString();
        EXPECT_EQ(SwapFeeConfig::isValidSolanaFeeWalletAddress(c.address), c.solana) << c.address.toStdString();
    }
    EXPECT_TRUE(SwapFeeConfig::isPlaceholderAddress(QStringLiteral("REPLACE_WITH_wallet")));
}

TEST(SwapFeeConfigTest, ClampingAndBasisPoints)
{
    EXPECT_DOUBLE_EQ(SwapFeeConfig::fromValues(true, evmWallet, 1.7).feeFraction(), 1.0);
    EXPECT_EQ(SwapFeeConfig::fromValues(true, evmWallet, 1.7).feeBps(), 10000);
    EXPECT_DOUBLE_EQ(SwapFeeConfig::fromValues(true, evmWallet, -0.2).feeFraction(), 0.0);
    EXPECT_EQ(SwapFeeConfig::fromValues(true, evmWallet, 0.00255).feeBps(), 26);
    EXPECT_EQ(SwapFeeConfig::fromValues(true, QStringLiteral("  w "), 0.1).feeWalletAddress(), QStringLiteral("w"));
    EXPECT_EQ(SwapFeeConfigHolder::applyBridgeFeeBps(-5), 0);
    EXPECT_EQ(SwapFeeConfigHolder::applyBridgeFeeBps(12000), 10000);

    const auto perChain = SwapFeeConfig::fromValues(
        true, evmWallet, 0.01, {{QStringLiteral(" 137 "), QStringLiteral(" 0xpoly ")}, {QStringLiteral("10"), QStringLiteral(" ")}});
    EXPECT_EQ(perChain.chainFeeWallets().size(), 1);
    EXPECT_EQ(perChain.feeWalletAddressForChain(137), QStringLiteral("0xpoly"));
    EXPECT_EQ(perChain.feeWalletAddressForChain(10), evmWallet);
    EXPECT_EQ(perChain.feeWalletAddressForChain(), evmWallet);
}

TEST(SwapFeeConfigTest, ActivityPerFamily)
{
    const auto zeroBps = SwapFeeConfig::fromValues(true, QString(), 0.0);
    EXPECT_FALSE(zeroBps.isActive());
    EXPECT_NO_THROW(zeroBps.assertUsableForFamily(FeeWalletAddressFamily::evm, 1));

    const auto zeroWallet = SwapFeeConfig::fromValues(true, QStringLiteral("0x") + QString(40, QLatin1Char('0')), 0.0025);
    EXPECT_FALSE(zeroWallet.isActive());
    for (auto family : {FeeWalletAddressFamily::evm, FeeWalletAddressFamily::solana}) {
        try {
            zeroWallet.assertUsableForFamily(family, 1);
            ADD_FAILURE() << "no error";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Swap fee is enabled but fee_wallet_address is invalid for this chain."));
        }
    }

    const auto solana = SwapFeeConfig::fromValues(true, solanaWallet, 0.005);
    EXPECT_TRUE(solana.isActive());
    EXPECT_TRUE(solana.isActiveForFamily(FeeWalletAddressFamily::solana));
    EXPECT_FALSE(solana.isActiveForFamily(FeeWalletAddressFamily::evm, 1));
    EXPECT_THROW(solana.assertUsableForFamily(FeeWalletAddressFamily::evm, 1), StateError);

    const auto disabled = SwapFeeConfig::fromValues(false, QStringLiteral("junk"), 0.01);
    EXPECT_NO_THROW(disabled.assertUsableForFamily(FeeWalletAddressFamily::evm, 1));
    EXPECT_FALSE(disabled.isActive());
}

TEST(SwapFeeConfigTest, EqualityHashAndText)
{
    const auto a = SwapFeeConfig::fromValues(true, evmWallet, 0.003);
    const auto b = SwapFeeConfig::fromValues(true, QStringLiteral(" ") + evmWallet, 0.003);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, SwapFeeConfig::fromValues(false, evmWallet, 0.003));
    EXPECT_EQ(a.toString(), QStringLiteral("SwapFeeConfig(enabled=true, feeBps=30, wallet=") + evmWallet + QLatin1Char(')'));
    EXPECT_EQ(SwapFeeConfig(), SwapFeeConfig::fromValues(false, QString(), 0.0));
    EXPECT_EQ(feeWalletAddressFamilyTextForm(FeeWalletAddressFamily::solana), QStringLiteral("FeeWalletAddressFamily.solana"));
}

} // namespace
