// The gas speed service and the send wizard's MAX against the real local node: the amount MAX
// writes is the one the native send accepts, to the wei.
#include "core/chain_registry.h"
#include "features/send/gas_speed_selector.h"
#include "features/send/send_asset_step.h"
#include "features/send/unified_send_wizard_screen.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/send_chain_stand_ins.h"
#include "support/unified_send_wizard_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "features/send/send_input_policy.h"
#include "utils/decimal_amount.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kRecipient = QStringLiteral("0x2222222222222222222222222222222222222222");

// Sets up a wallet on the local node with a funded key, so that amounts worked out on the screen
// can be sent for real.
class SendMaxLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // The base class may skip or fail the test, for which a return from its own SetUp does not
        // stop this one; `node` and `service` are used further down.
        if (IsSkipped() || HasFatalFailure()) return;
        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        chains.install();
        WalletProviderOptions options;
        // Cuts the pause before the refresh that follows a broadcast to 1 ms.
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        EXPECT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        // The network must be added before the switch, which looks it up by its chain id.
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        const EvmPrivateKey key(SecretBytes(QByteArray::fromHex(kFundedKeyHex)));
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(key);
        balanceWei = await(service->getBalance(key.address()));
        WalletProviderTransfersTestAccess{*wallet}.setNativeBalanceWei(balanceWei);
        WalletProviderTestAccess{*wallet}.setBalance(formatAtomicToInput(balanceWei, 18));
        chains.weiHex = QStringLiteral("0x") + toHexString(balanceWei);
        adminConfig = std::make_unique<AdminConfigProvider>();
    }
    void TearDown() override
    {
        // The screen holds references to the wallet and the admin config, so it goes first. The
        // network is settled before those two are let go, and the global stores and clock are
        // taken out after that.
        screen.reset();
        settleNetwork();
        adminConfig.reset();
        keepUntilExit(wallet);
        chains.uninstall();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }

    std::shared_ptr<FakeClock> clock;
    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<UnifiedSendWizardScreen> screen;
    BigInt balanceWei;
};

// Checks the tiers against each other and against the node's own price, since that price is not
// fixed in advance.
TEST_F(SendMaxLocalNodeTest, TheServicePricesTheNodesGasPrice)
{
    const QString priceText = await(service->rawRequest("eth_gasPrice", {})).toString();
    // Dereferenced at once, so the node's reply has to be a valid hex number.
    const BigInt price = *parseBigIntHex(priceText);
    const GasSpeedOptions options =
        await(GasSpeedService().fetchGasOptions(LocalEvmNode::chainId, 21000, node->url(), 2000));
    const GasSpeedOption& standard = options[GasSpeedTier::standard];
    ASSERT_GT(price, 0);
    // The base fee is the price less the node's tip (1 gwei when the node has no tip call).
    EXPECT_LE(standard.baseFee, price);
    // Standard allows 1.5 gwei over the base fee and fast 3 gwei. With a price of 2 gwei and a tip
    // of 1 gwei, the base fee is 1 gwei and the maximum fees are 2.5 and 4 gwei. Custom begins at
    // the standard value.
    EXPECT_EQ(standard.maxFeePerGas, standard.baseFee + BigInt(1'500'000'000));
    EXPECT_EQ(options[GasSpeedTier::fast].maxFeePerGas, standard.baseFee + BigInt(3'000'000'000));
    EXPECT_EQ(options[GasSpeedTier::custom].maxFeePerGas, standard.maxFeePerGas);
    EXPECT_GT(standard.feeUsd, 0);
}

// Follows MAX from the button to the chain: the text in the field, the amount parsed back from it,
// the limit the validation uses and the check in the native send must agree to the wei.
TEST_F(SendMaxLocalNodeTest, MaxReservesTheFeeBoundOfTheSentTierAndTheSendTakesIt)
{
    UnifiedSendWizardScreen::Options options;
    options.loader = chains.loaderOptions();
    screen = std::make_unique<UnifiedSendWizardScreen>(*wallet, *adminConfig, std::nullopt, options);
    screen->resize(700, 900);
    screen->show();
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoadingAssets(); }, milliseconds(10000)));
    ASSERT_EQ(screen->selectedAsset().id, "ethereum");
    // Goes straight to the amount step through the test access, then waits for the fees, as the
    // MAX amount depends on them.
    UnifiedSendWizardScreenTestAccess{*screen}.setStep(2);
    ASSERT_TRUE(spinUntil([&] { return !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); }, milliseconds(10000)));

    auto* field = screen->findChild<QLineEdit*>("sendAmountField");
    QTest::mouseClick(screen->findChild<QWidget*>("sendMaxButton"), Qt::LeftButton);
    // The amount may arrive after the click has returned, so the text is waited for.
    ASSERT_TRUE(spinUntil([&] { return !field->text().isEmpty(); }, milliseconds(10000)));
    ASSERT_TRUE(screen->currentGasOption().has_value()) << "the options were fetched first";
    const GasSpeedOption standard = *screen->currentGasOption();
    EXPECT_EQ(standard.speed, GasSpeedTier::standard);
    // 21,000 gas with the send's 20 % margin, at the tier's max fee.
    const BigInt expected = balanceWei - BigInt(25200) * standard.maxFeePerGas;
    EXPECT_EQ(field->text(), formatAtomicToInput(expected, 18));
    // Reads the amount back from the screen: the way through decimal text must not lose a single
    // wei.
    EXPECT_EQ(screen->atomicAmountForAsset(screen->selectedAsset()), expected);
    const SendAsset asset = screen->selectedAsset();
    // No value means no complaint: the largest amount is itself still allowed.
    EXPECT_EQ(validateSendAmountInput(asset.symbol, screen->parseAmount(), screen->maxSpendableAmount(asset),
                                      screen->minimumTransferAmount(asset)),
              std::nullopt);

    // A change of tier moves the MAX amount with it.
    QTest::mouseClick(screen->findChild<QWidget*>("sendFeeChip_fast"), Qt::LeftButton);
    // There is no waiting after this click, so both the tier and the amount must have changed by
    // the time it returns. Fast allows 1.5 gwei more per gas than standard, so the amount drops by
    // 25,200 x 1.5 = 37,800 gwei.
    ASSERT_EQ(screen->gasSpeed(), GasSpeedTier::fast);
    const GasSpeedOption fast = *screen->currentGasOption();
    const BigInt fastMax = balanceWei - BigInt(25200) * fast.maxFeePerGas;
    EXPECT_EQ(field->text(), formatAtomicToInput(fastMax, 18));

    // The native send demands exactly this much: one wei more is refused before anything is
    // signed, the MAX amount is taken.
    EvmNativeSendRequest request;
    request.to = kRecipient;
    request.valueWei = fastMax + 1;
    // Passes the fast tier's fees as custom ones, which ties the send to the numbers the screen
    // used instead of a newly fetched price.
    request.speed = GasSpeed::custom;
    request.customMaxFeePerGas = fast.maxFeePerGas;
    request.customMaxPriorityFeePerGas = fast.maxPriorityFeePerGas;
    // The refusal is tried first, while the balance is untouched; after the successful send there
    // would be too little left for either amount.
    EXPECT_ANY_THROW(await(wallet->sendNativeWei(request)));
    const BigInt before = await(service->getBalance(kRecipient));
    request.valueWei = fastMax;
    const QString hash = await(wallet->sendNativeWei(request));
    EXPECT_TRUE(hash.startsWith(QStringLiteral("0x")));
    // The recipient's gain is compared with its balance from before, as the node may have seen
    // earlier transfers to it. It must equal the amount exactly, because the fee is paid by the
    // sender on top.
    ASSERT_TRUE(spinUntil([&] { return await(service->getBalance(kRecipient)) == before + fastMax; }, milliseconds(10000)));
}

} // namespace
} // namespace corvane::test
