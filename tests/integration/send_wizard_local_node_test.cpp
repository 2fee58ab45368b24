// The send wizard end to end against the real local node: keys and clicks through its steps,
// the preview, the confirmation and the broadcast, read back from the chain.
#include "support/build_paths.h"
#include "core/observability/app_zone.h"
#include "core/repositories/contacts_repository_impl.h"
#include "features/send/send_input_policy.h"
#include "features/send/unified_send_wizard_screen.h"
#include "local_evm_node.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/platform_fixture.h"
#include "support/scripted_local_authentication.h"
#include "support/send_chain_stand_ins.h"
#include "support/ui_test.h"
#include "support/unified_send_wizard_test_access.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/decimal_amount.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// SetUp builds the wallet's key from this hex and sets `owner` to its address. The node must hold
// that account unlocked, since deployToken sends from it without a signature of its own.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
// The address has digits only, so letter case cannot differ and the preview's recipient can be
// compared with it as plain text.
const QString kRecipient = QStringLiteral("0x3333333333333333333333333333333333333333");

// Drives the wizard through its widgets while authentication, clipboard, clock and stores are
// scripted. openWizard, driveToPreview and confirmAndFinish run in that order and share `screen`
// and `result`. Derived fixtures change only what takesType2 and rpcUrl answer.
class SendWizardLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        auth = std::make_shared<ScriptedLocalAuthentication>();
        LocalAuthentication::install(auth);
        clipboard = std::make_shared<MemoryClipboard>();
        Clipboard::install(clipboard);
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        // The clock moves only when a test advances it, so timers must look at it often in real
        // time; 2 ms makes a 45 s timer fire soon after the advance.
        ClockTimer::setPollStepForTests(milliseconds(2));
        chains.install();
        WalletProviderOptions options;
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        EXPECT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        // The virtual call reaches the derived fixture because SetUp runs on the finished object;
        // in a constructor it would not. The proxy fixture creates its proxy at this call.
        chain.rpcUrl = rpcUrl();
        // The slash at the end is there for the native test, which checks that the transaction
        // link does not get a second one.
        chain.explorerUrl = QStringLiteral("https://explorer.test/");
        chain.supportsEip1559 = takesType2();
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        const EvmPrivateKey key(SecretBytes(QByteArray::fromHex(kFundedKeyHex)));
        owner = key.address();
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(key);
        const BigInt balanceWei = await(service->getBalance(owner));
        WalletProviderTransfersTestAccess{*wallet}.setNativeBalanceWei(balanceWei);
        WalletProviderTestAccess{*wallet}.setBalance(formatAtomicToInput(balanceWei, 18));
        chains.weiHex = QStringLiteral("0x") + toHexString(balanceWei);
        adminConfig = std::make_unique<AdminConfigProvider>();
        // The built-in palette, as the pictures of the widget tests have it.
        WalletUiColors::resetForTests();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(800, 1100);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // A page under the wizard gives it something to close to, and it is where the race test
        // stops popping.
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
    }
    void TearDown() override
    {
        // The host is destroyed first, because the wizard inside it holds references to the wallet
        // and the admin configuration.
        host.reset();
        // Work the closed wizard left running still belongs to this wallet.
        settleNetwork();
        adminConfig.reset();
        // The wallet is handed over to be kept until the process ends instead of being destroyed
        // here, so work that still refers to it finds it alive.
        keepUntilExit(wallet);
        chains.uninstall();
        LocalAuthentication::install(nullptr);
        Clipboard::install(nullptr);
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        ClockTimer::setPollStepForTests(milliseconds(0));
        Clock::reset();
        WalletUiColors::resetForTests();
        LocalEvmNodeTest::TearDown();
    }

    // Copied into the chain model's supportsEip1559 during SetUp; a later change of the answer has
    // no effect on the wallet.
    virtual bool takesType2() const { return true; }
    /// Where wallet state reaches the node.
    virtual QString rpcUrl() { return node->url(); }

    /// Pushes the wizard as the home shell does; `result` gets what the page closes with.
    void openWizard()
    {
        UnifiedSendWizardScreen::Options options;
        options.loader = chains.loaderOptions();
        // The builder runs when the navigator builds the route, not here, so `screen` is still
        // empty or old until then. The wait at the end therefore tests the pointer before it asks
        // about loading.
        auto* route = new Route([this, options] {
            screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
            return screen.data();
        });
        // The lambda captures nothing and takes all it needs as parameters. Parameters are copied
        // into the coroutine's frame, whereas captures would die with this temporary lambda while
        // the coroutine still waits for the page.
        AppZone::spawn([](Navigator* navigator, Route* pushed, std::shared_ptr<std::optional<QVariant>> out)
                           -> QCoro::Task<void> { *out = co_await navigator->pushForResult(pushed); }(
                               host->navigator(), route, result));
        ASSERT_TRUE(spinUntil([&] { return screen && !screen->isLoadingAssets(); }, milliseconds(10000)));
    }

    void click(const char* name)
    {
        // The search starts at the host and not at the wizard, since the success sheet is looked
        // for there too. Visibility is required because a press on a hidden widget would not show
        // that a user can reach it.
        auto* widget = host->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        ASSERT_TRUE(widget->isVisible()) << name;
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    /// Asset, recipient, amount (and a fee chip), then Review Transaction.
    void driveToPreview(const QString& assetId, const QString& amount, const char* chip)
    {
        // Ether is expected to be selected when the wizard opens, so only another asset needs a
        // press on its row.
        if (assetId != QLatin1String("ethereum")) {
            click(("sendAssetRow_" + assetId.toStdString()).c_str());
            ASSERT_EQ(screen->selectedAsset().id, assetId);
        }
        click("sendContinueButton");
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 1; }));
        QTest::keyClicks(screen->findChild<QLineEdit*>("sendRecipientField"), kRecipient);
        click("sendContinueButton");
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 2; }));
        // The fees must be in before a chip is pressed, because the chips choose among the loaded
        // tiers.
        ASSERT_TRUE(spinUntil([&] { return !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); }, milliseconds(10000)));
        QTest::keyClicks(screen->findChild<QLineEdit*>("sendAmountField"), amount);
        if (chip) click(chip);
        ASSERT_TRUE(spinUntil([&] { return !screen->isBuildingPreview(); }, milliseconds(10000)));
        click("sendContinueButton");
        // The step alone is not enough: the page can be reached while its preview is still
        // building. If the wait fails, the wizard's own error is printed.
        ASSERT_TRUE(spinUntil([&] { return screen->step() == 3 && !screen->isBuildingPreview(); }, milliseconds(15000)))
            << screen->previewError().value_or(QString()).toStdString();
        // Callers dereference currentGasOption() right after this helper, which needs loaded
        // options.
        ASSERT_TRUE(spinUntil([&] { return screen->gasOptions().has_value(); }, milliseconds(10000)));
    }

    /// Confirm Send, then Done on the success sheet; the hash the sheet showed.
    QString confirmAndFinish()
    {
        // An unpriced coin is of unknown value: the device owner is asked.
        auth->queue(ScriptedLocalAuthentication::Answer::success);
        // The queued answer has to be in place before this press, which may open the prompt at
        // once.
        click("sendConfirmButton");
        QLabel* hashLabel = nullptr;
        // The helper returns a string and so uses EXPECT. If no sheet appears it returns an empty
        // hash, which callers reject by asking for the "0x" at its start.
        EXPECT_TRUE(spinUntil([&] {
            hashLabel = host->findChild<QLabel*>("sendSuccessHash");
            return hashLabel != nullptr;
        }, milliseconds(20000))) << "sending " << screen->isSending() << " sent " << screen->sentHash().has_value()
                                  << " notices " << notices.join(" | ").toStdString();
        if (!hashLabel) return {};
        const QString hash = hashLabel->text();
        if (!sheetPicture.isEmpty()) {
            spinFor(std::chrono::milliseconds(20));
            savePicture(*host, sheetPicture);
        }
        // Read while the wizard still exists; Done closes the page, and the test compares the link
        // afterwards.
        explorerLink = screen->explorerTxUrl(screen->selectedAsset(), hash);
        if (checkCopy) {
            // The copied hash is cleared 45 s later, by the monotonic clock.
            click("sendSuccessCopyHash");
            EXPECT_TRUE(spinUntil([&] { return clipboard->text() == hash; }));
            EXPECT_TRUE(clipboard->sensitive.last());
            // 44 s leave the copied hash in place and one second more makes 45 s and clears it, so
            // both sides of the limit are checked.
            clock->advance(44'000);
            spinFor(std::chrono::milliseconds(20));
            EXPECT_EQ(clipboard->text(), hash);
            clock->advance(1'000);
            EXPECT_TRUE(spinUntil([&] { return clipboard->text().isEmpty(); }));
        }
        click("sendSuccessDone");
        // The page's result arrives through the coroutine started in openWizard, a little after
        // the press, so it is awaited and not read at once.
        EXPECT_TRUE(spinUntil([&] { return result->has_value(); }, milliseconds(10000)));
        return hash;
    }

    // Counts mined transactions only ("latest"), so a transfer still waiting in the pool does not
    // show; tests that expect a change poll for it.
    BigInt nonceOf(const QString& address)
    {
        const QString hex = await(service->rawRequest("eth_getTransactionCount", {address, "latest"})).toString();
        return *parseBigIntHex(hex);
    }

    BigInt tokenBalance(const QString& contract, const QString& holder)
    {
        // The call data is the four-byte selector of the ERC-20 balanceOf function and one 32-byte
        // argument: 24 zeros and the 40 digits of the address make 64 hex digits.
        const QString data = QStringLiteral("0x70a08231") + QString(24, u'0') + holder.mid(2).toLower();
        const QJsonObject call{{"to", contract}, {"data", data}};
        return *parseBigIntHex(await(service->rawRequest("eth_call", {call, "latest"})).toString());
    }

    // The node signs and mines the creation with a gas limit of 0x100000, or 1,048,576. Without a
    // contract address in the receipt the result is empty, and the caller has to check for that.
    QString deployToken()
    {
        QFile file((corvane::test::testDataDir() + QStringLiteral("/minimal_erc20.hex")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QString code = QString::fromLatin1(file.readAll()).trimmed();
        const QJsonObject transaction{{"from", owner}, {"data", code}, {"gas", "0x100000"}};
        const QString hash = await(service->rawRequest("eth_sendTransaction", {transaction})).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        if (!receipt || !receipt->contractAddress) return {};
        return *receipt->contractAddress;
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<ScriptedLocalAuthentication> auth;
    std::shared_ptr<MemoryClipboard> clipboard;
    std::optional<QString> explorerLink;
    // Set before confirmAndFinish by a test that also wants the clipboard steps, which advance the
    // shared clock by 45 s in all.
    bool checkCopy = false;
    /// The success sheet is saved as this picture when set.
    QString sheetPicture;
    QStringList notices;
    std::shared_ptr<FakeClock> clock;
    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    // A QPointer because the page is deleted after it closes; it then reads as null, which the
    // race test waits for before it opens the next wizard.
    QPointer<UnifiedSendWizardScreen> screen;
    // Shared with the coroutine that waits for the page, so the place it writes to stays valid
    // even when the page closes late.
    std::shared_ptr<std::optional<QVariant>> result = std::make_shared<std::optional<QVariant>>();
    QString owner;
};

TEST_F(SendWizardLocalNodeTest, NativeSendPaysExactlyTheAmountAtTheFastCapsAndClosesWithTheHash)
{
    openWizard();
    driveToPreview(QStringLiteral("ethereum"), QStringLiteral("0.1"), "sendFeeChip_fast");
    const SendPreview preview = *screen->builtPreview();
    EXPECT_EQ(preview.recipient, kRecipient);
    EXPECT_EQ(preview.assetSymbol, "ETH");
    EXPECT_EQ(preview.networkLabel, "Local node");
    ASSERT_EQ(screen->gasSpeed(), GasSpeedTier::fast);
    // The preview and the fee option are copied now, because the wizard is gone once the send has
    // finished and the tier must be compared with what was signed.
    const GasSpeedOption fast = *screen->currentGasOption();
    const BigInt before = await(service->getBalance(kRecipient));
    savePicture(*host, QStringLiteral("send_preview_evm_native"));
    sheetPicture = QStringLiteral("send_success_sheet");

    checkCopy = true;
    const QString hash = confirmAndFinish();
    ASSERT_TRUE(hash.startsWith(QStringLiteral("0x"))) << hash.toStdString();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(result->value().toString(), hash) << "the page closes with the hash";
    EXPECT_EQ(explorerLink, QStringLiteral("https://explorer.test/tx/") + hash) << "no double slash";
    const auto receipt = await(service->getTransactionReceipt(hash));
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->succeeded, true);
    EXPECT_EQ(await(service->getBalance(kRecipient)), before + BigInt(100'000'000'000'000'000LL));
    const QJsonObject sent = await(service->rawRequest("eth_getTransactionByHash", {hash})).toObject();
    // Both caps are read back from the transaction that the node stored, so a tier shown but not
    // signed would fail here.
    EXPECT_EQ(*parseBigIntHex(sent.value("maxFeePerGas").toString()), fast.maxFeePerGas);
    EXPECT_EQ(*parseBigIntHex(sent.value("maxPriorityFeePerGas").toString()), fast.maxPriorityFeePerGas);
    const QList<TransactionModel> history = wallet->allTransactions();
    ASSERT_FALSE(history.isEmpty());
    EXPECT_EQ(history.first().hash.toLower(), hash.toLower());
    int records = 0;
    // Each match adds one. The comparison ignores case, so the same transfer recorded twice with
    // differently written hashes would count as two and fail.
    for (const TransactionModel& record : history) records += record.hash.compare(hash, Qt::CaseInsensitive) == 0;
    EXPECT_EQ(records, 1);
}

TEST_F(SendWizardLocalNodeTest, TokenSendMovesExactlyTheTypedUnits)
{
    const QString token = deployToken();
    ASSERT_FALSE(token.isEmpty());
    TokenModel row;
    row.address = token;
    row.symbol = QStringLiteral("TST");
    row.name = QStringLiteral("Test Token");
    row.decimals = 18;
    row.balance = tokenBalance(token, owner);
    ASSERT_GT(row.balance, 0);
    WalletProviderAssetsTestAccess{*wallet}.setTokens({row});
    openWizard();
    // The wizard's id for a token is "erc20_" followed by the contract address in lower case; the
    // row's widget name is built from the same id.
    driveToPreview(QStringLiteral("erc20_") + token.toLower(), QStringLiteral("12.5"), nullptr);
    const SendPreview preview = *screen->builtPreview();
    EXPECT_EQ(preview.assetSymbol, "TST");
    EXPECT_EQ(preview.feeSymbol, "ETH");
    // The fee is paid in ETH and cannot be added to an amount in TST, so 12.5 stays 12.5.
    EXPECT_DOUBLE_EQ(preview.total, 12.5) << "a token's total is the amount alone";
    const BigInt before = tokenBalance(token, kRecipient);
    savePicture(*host, QStringLiteral("send_preview_erc20"));

    const QString hash = confirmAndFinish();
    ASSERT_TRUE(hash.startsWith(QStringLiteral("0x")));
    ASSERT_TRUE(spinUntil([&] { return await(service->getTransactionReceipt(hash)).has_value(); }, milliseconds(10000)));
    // 12.5 tokens with 18 decimals are 12,500,000,000,000,000,000 units. That is above the signed
    // 64-bit limit of about 9.22 × 10^18, hence the unsigned literal.
    EXPECT_EQ(tokenBalance(token, kRecipient), before + BigInt(12'500'000'000'000'000'000ULL));
}

TEST_F(SendWizardLocalNodeTest, RefusedAuthenticationSendsNothing)
{
    // 0.1 ETH at 3,000 USD is 300 USD: the device owner is asked.
    WalletProviderPricesTestAccess prices{*wallet};
    prices.setFiatCurrency(QStringLiteral("USD"));
    prices.setNativePrice(3000, 0);
    openWizard();
    driveToPreview(QStringLiteral("ethereum"), QStringLiteral("0.1"), nullptr);
    ASSERT_GT(screen->builtPreview()->amountUsd, 50);
    const BigInt nonce = nonceOf(owner);
    auth->queue(ScriptedLocalAuthentication::Answer::rejection);
    bool finished = false;
    // The signal also comes when a send ends without a transfer, which gives this test something
    // definite to wait for.
    QObject::connect(screen, &UnifiedSendWizardScreen::sendFinished, screen, [&] { finished = true; });

    click("sendConfirmButton");
    ASSERT_TRUE(spinUntil([&] { return finished; }, milliseconds(10000)));
    // The list equality also proves that the owner was asked exactly once.
    EXPECT_EQ(auth->reasons, QStringList{"Authenticate to send a transfer above $50"});
    EXPECT_FALSE(screen->sentHash().has_value());
    EXPECT_EQ(nonceOf(owner), nonce);
    // A refusal leaves the wizard on the preview step without a hash, so the user can try again
    // without entering anything anew.
    EXPECT_EQ(screen->step(), 3);
    EXPECT_TRUE(host->findChild<QWidget*>("sendConfirmButton")->isVisible()) << "the send can be confirmed again";
    EXPECT_EQ(host->findChild<QLabel*>("sendSuccessHash"), nullptr);
}

/// The same node named as a network without type-2 transactions.
class SendWizardLegacyNetworkTest : public SendWizardLocalNodeTest {
protected:
    // Only the network's description changes; the node behind it is the same and would still
    // accept type-2 transactions.
    bool takesType2() const override { return false; }
};

TEST_F(SendWizardLegacyNetworkTest, ALegacyNetworkPaysTheChosenTiersMaxFeeAsItsGasPrice)
{
    openWizard();
    driveToPreview(QStringLiteral("ethereum"), QStringLiteral("0.05"), "sendFeeChip_fast");
    ASSERT_EQ(screen->gasSpeed(), GasSpeedTier::fast);
    const GasSpeedOption fast = *screen->currentGasOption();
    const BigInt before = await(service->getBalance(kRecipient));

    const QString hash = confirmAndFinish();
    ASSERT_TRUE(hash.startsWith(QStringLiteral("0x"))) << hash.toStdString();
    const QJsonObject sent = await(service->rawRequest("eth_getTransactionByHash", {hash})).toObject();
    // A legacy transaction has a single price, so the tier's max fee takes that place and its tip
    // has no field of its own.
    EXPECT_EQ(*parseBigIntHex(sent.value("gasPrice").toString()), fast.maxFeePerGas);
    // The node may leave the field out or return it as null; both mean that the transfer was not
    // sent as type 2.
    EXPECT_FALSE(sent.contains("maxFeePerGas") && !sent.value("maxFeePerGas").isNull()) << "a legacy transfer";
    EXPECT_EQ(await(service->getBalance(kRecipient)), before + BigInt(50'000'000'000'000'000LL));
}

/// The same node behind a proxy that loses answers.
class SendWizardFaultyNodeTest : public SendWizardLocalNodeTest {
protected:
    // The base goes first because it still waits for the wallet's open requests, and those travel
    // through the proxy.
    void TearDown() override
    {
        SendWizardLocalNodeTest::TearDown();
        proxy.reset();
    }
    // Each call replaces the proxy, so it must be called once per test; SetUp does that. Requests
    // made through `service` do not use this address.
    QString rpcUrl() override
    {
        proxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(node->url()));
        return proxy->url();
    }

    bool offersConfirm() const
    {
        auto* confirm = host->findChild<QWidget*>("sendConfirmButton");
        return confirm && confirm->isVisible() && confirm->isEnabled();
    }

    std::unique_ptr<FaultInjectingRpcProxy> proxy;
};

TEST_F(SendWizardFaultyNodeTest, ATransferTheNodeTookWhoseAnswerWasLostIsNeverOfferedAgain)
{
    openWizard();
    driveToPreview(QStringLiteral("ethereum"), QStringLiteral("0.1"), nullptr);
    const BigInt nonce = nonceOf(owner);
    const BigInt before = await(service->getBalance(kRecipient));
    // The first broadcast reaches the node and its answer is lost; the node is unreachable
    // after that, for the repeats and for the lookups of the hash. (The local node would mine
    // repeats of mined bytes again, which no real node does.)
    proxy->setRule([](const QString& method, const QJsonObject&, int previous) {
        // `previous` counts the earlier calls of a method. At 0 the broadcast is passed on and
        // only its answer is lost; from 1 on, repeats are dropped before they reach the node.
        // Methods not named in the rule work as usual.
        if (method == "eth_sendRawTransaction")
            return previous == 0 ? ProxyAction::forwardThenDrop() : ProxyAction::drop();
        if (method == "eth_getTransactionByHash" || method == "eth_getTransactionReceipt") return ProxyAction::drop();
        return ProxyAction::forward();
    });
    bool finished = false;
    QObject::connect(screen, &UnifiedSendWizardScreen::sendFinished, screen, [&] { finished = true; });
    auth->queue(ScriptedLocalAuthentication::Answer::success);
    click("sendConfirmButton");
    // A quick send could start and end between two polls, so the finished signal counts as well;
    // the look at the busy button is then skipped.
    ASSERT_TRUE(spinUntil([&] { return screen->isSending() || finished; }, milliseconds(10000)));
    if (!finished) {
        auto* busy = host->findChild<QWidget*>("sendSendingButton");
        ASSERT_NE(busy, nullptr);
        EXPECT_TRUE(busy->isVisible());
        EXPECT_FALSE(offersConfirm());
        // The turning ring stands out from the button's fill.
        const QImage button = busy->grab().toImage();
        // A point 12 logical pixels from the left edge at half height serves as the plain fill.
        // The image is measured in device pixels, hence the factor.
        const QColor fill = button.pixelColor(12 * button.devicePixelRatio(), button.height() / 2);
        int ring = 0;
        for (int y = button.height() / 2 - 12; y < button.height() / 2 + 12; ++y)
            for (int x = button.width() / 2 - 12; x < button.width() / 2 + 12; ++x) {
                const QColor c = button.pixelColor(x, y);
                // A pixel counts when its three channel differences add up to more than 90. White
                // on a fill of (80, 120, 250) gives 175 + 135 + 5 = 315 and counts; slight shading
                // does not.
                ring += std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                            std::abs(c.blue() - fill.blue()) > 90;
            }
        EXPECT_GT(ring, 10) << "the busy ring is drawn";
        savePicture(*host, QStringLiteral("send_wizard_sending"));
    }
    ASSERT_TRUE(spinUntil([&] { return finished; }, milliseconds(30000)));
    // Exactly one broadcast got through to the node, so any second transfer found below could not
    // come from the proxy.
    ASSERT_EQ(proxy->forwarded("eth_sendRawTransaction"), 1);
    const QString maybeSent = QStringLiteral("The transfer may have been submitted. Check Activity before sending again.");
    // The hash is known although no answer to the broadcast came back, and it is what lets the
    // wizard treat the transfer as possibly sent.
    ASSERT_TRUE(screen->sentHash().has_value());
    auto* sheetHash = host->findChild<QLabel*>("sendSuccessHash");
    // Two endings are accepted: the success sheet, or no sheet but a lasting notice on the preview
    // and no button to confirm. In both the checks after this block apply.
    if (sheetHash == nullptr) {
        EXPECT_TRUE(notices.contains(maybeSent)) << notices.join(" | ").toStdString();
        auto* notice = host->findChild<QLabel*>("previewSentNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text(), maybeSent);
        EXPECT_FALSE(offersConfirm()) << "the transfer is never offered again";
        savePicture(*host, QStringLiteral("send_wizard_maybe_sent"));
    }
    // Whatever the wizard learnt, the node holds exactly one transfer.
    ASSERT_TRUE(spinUntil([&] { return nonceOf(owner) != nonce; }, milliseconds(10000)));
    EXPECT_EQ(nonceOf(owner), nonce + 1);
    EXPECT_EQ(await(service->getBalance(kRecipient)), before + BigInt(100'000'000'000'000'000LL));
    // Another press or a call of the send does nothing.
    const int broadcasts = proxy->received("eth_sendRawTransaction");
    // Calling the send directly goes past the hidden button, so the refusal has to lie in the send
    // itself. The received count is compared because it also includes broadcasts that the proxy
    // dropped.
    QCoro::Task<void> again = UnifiedSendWizardScreenTestAccess{*screen}.send();
    await(std::move(again));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(proxy->received("eth_sendRawTransaction"), broadcasts);
    EXPECT_EQ(nonceOf(owner), nonce + 1);
    // The single queued approval was used up by the first send and nothing is left over.
    EXPECT_EQ(auth->pending(), 0);
}

TEST_F(SendWizardFaultyNodeTest, AFailureAfterTheBroadcastShowsTheSheetAndItsOwnWarning)
{
    openWizard();
    driveToPreview(QStringLiteral("ethereum"), QStringLiteral("0.1"), nullptr);
    const BigInt nonce = nonceOf(owner);
    // The recipient cannot be remembered: a store write that fails after the transfer left.
    prefs->failingKeys.insert(ContactsRepositoryImpl::kRecentRecipientsKey);
    const QString hash = confirmAndFinish();
    ASSERT_TRUE(hash.startsWith(QStringLiteral("0x"))) << hash.toStdString();
    bool warned = false;
    // Only the fixed start is compared, as the rest carries the text of the failing step.
    for (const QString& notice : std::as_const(notices))
        warned = warned || notice.startsWith(QStringLiteral("Transaction sent, but a later step failed: "));
    EXPECT_TRUE(warned) << notices.join(" | ").toStdString();
    // A failure after the broadcast must not lead to a repeat, so the proxy has seen one broadcast
    // and the nonce moves by one.
    EXPECT_EQ(proxy->received("eth_sendRawTransaction"), 1) << "one broadcast";
    EXPECT_EQ(nonceOf(owner), nonce + 1);
    EXPECT_EQ(result->value().toString(), hash);
}

TEST_F(SendWizardLocalNodeTest, AChangeBeforeTheSignatureIsSignedAsPreviewedOrNothingIsSigned)
{
    const QString other = QStringLiteral("0x4444444444444444444444444444444444444444");
    // Looks the field up at each call, because every case opens a new wizard and a stored pointer
    // would belong to the one before.
    auto field = [this](const char* name) { return screen->findChild<QLineEdit*>(QString::fromLatin1(name)); };
    const struct {
        const char* what;
        /// true: while the device-password prompt is open; false: while the preview builds.
        bool atPrompt;
        // Runs in the middle of a case. An ASSERT inside leaves only this function, so the loop
        // checks HasFatalFailure() after the prompt races and once more before the balances.
        std::function<void()> race;
    } cases[] = {
        {"the amount edited during Building…", false, [&] { field("sendAmountField")->setText(QStringLiteral("0.02")); }},
        {"Back and a new recipient during the build", false,
         [&] {
             if (auto* back = screen->findChild<QWidget*>("sendBackButton")) QTest::mouseClick(back, Qt::LeftButton);
             field("sendRecipientField")->setText(other);
         }},
        {"a gas report of another tier while the prompt is open", true,
         [&] {
             auto* tile = screen->findChild<QWidget*>("gasTile_fast");
             ASSERT_NE(tile, nullptr);
             QTest::mouseClick(tile, Qt::LeftButton);
         }},
        {"a fee refresh while the prompt is open", true,
         [&] {
             const int before = int(notices.size());
             // 20 s on the fake clock make the wizard refresh its fees. The case waits for the
             // loading to start and to end, so the prompt is answered only after the new fees are
             // in.
             clock->advance(20'000);
             ASSERT_TRUE(spinUntil([&] { return UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); }));
             ASSERT_TRUE(spinUntil([&] { return !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); },
                                   milliseconds(10000)));
             EXPECT_EQ(int(notices.size()), before);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        while (host->navigator()->canPop()) host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] {
            // A popped page goes by deleteLater, which a bare processEvents never runs.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !screen;
        }));
        *result = std::nullopt;
        notices.clear();
        const BigInt toBefore = await(service->getBalance(kRecipient));
        const BigInt otherBefore = await(service->getBalance(other));
        openWizard();
        // The preview whose payment is expected. Empty means that nothing may have been paid,
        // which the balance checks at the end of the loop tell apart.
        std::optional<SendPreview> paid;
        if (c.atPrompt) {
            driveToPreview(QStringLiteral("ethereum"), QStringLiteral("0.01"), nullptr);
            if (HasFatalFailure()) return;
            // Copied before the race, since this is what the user had in view when confirming.
            paid = screen->builtPreview();
            // Holding keeps the queued approval back, so the prompt stays open while the race runs
            // and is answered only by release().
            auth->hold = true;
            auth->queue(ScriptedLocalAuthentication::Answer::success);
            click("sendConfirmButton");
            ASSERT_TRUE(spinUntil([&] { return screen->isAuthenticating(); }));
            c.race();
            if (HasFatalFailure()) return;
            auth->hold = false;
            auth->release();
        } else {
            click("sendContinueButton");
            ASSERT_TRUE(spinUntil([&] { return screen->step() == 1; }));
            QTest::keyClicks(field("sendRecipientField"), kRecipient);
            click("sendContinueButton");
            ASSERT_TRUE(spinUntil([&] { return screen->step() == 2; }));
            ASSERT_TRUE(spinUntil([&] { return !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); },
                                  milliseconds(10000)));
            QTest::keyClicks(field("sendAmountField"), QStringLiteral("0.01"));
            // Taken before the press, so that a higher number afterwards shows that this press
            // started a build.
            const quint64 generation = UnifiedSendWizardScreenTestAccess{*screen}.previewGeneration();
            click("sendContinueButton");
            // Either the build has begun or none is running any more. The race may therefore hit
            // the build or come just after it, and the branches below accept both.
            ASSERT_TRUE(spinUntil([&] {
                return UnifiedSendWizardScreenTestAccess{*screen}.previewGeneration() > generation ||
                       !screen->isBuildingPreview();
            }, milliseconds(10000)));
            c.race();
        }
        // A send stays in progress while its success sheet is up.
        ASSERT_TRUE(spinUntil([&] {
            return host->findChild<QLabel*>("sendSuccessHash") ||
                   (!screen->isBuildingPreview() && !screen->isAuthenticating() && !screen->isSending());
        }, milliseconds(20000))) << "building " << screen->isBuildingPreview() << " authenticating "
                                 << screen->isAuthenticating() << " sending " << screen->isSending();
        // For a case at the prompt the sheet means that the approved send went through despite the
        // race; `paid` then still holds the preview from before it.
        if (host->findChild<QLabel*>("sendSuccessHash")) {
            click("sendSuccessDone");
        } else if (!c.atPrompt && screen->builtPreview() && screen->step() == 3) {
            // The build outlived the race: what it shows is what Confirm pays.
            paid = screen->builtPreview();
            // Here the wizard still offers a finished preview, perhaps of the changed input, so it
            // is confirmed to prove that the payment matches what was shown.
            confirmAndFinish();
        } else {
            // Neither a sheet nor a usable preview: the change cancelled the send, and the checks
            // below expect no payment at all.
            paid.reset();
        }
        if (HasFatalFailure()) return;
        const BigInt toPaid = await(service->getBalance(kRecipient)) - toBefore;
        const BigInt otherPaid = await(service->getBalance(other)) - otherBefore;
        if (!paid) {
            EXPECT_EQ(toPaid, 0);
            EXPECT_EQ(otherPaid, 0);
            ASSERT_TRUE(screen);
            EXPECT_LE(screen->step(), 2) << "back before the Preview";
            EXPECT_FALSE(screen->builtPreview().has_value()) << "Confirm stays empty until a new preview";
            continue;
        }
        // The payee is taken from the preview and the amount is compared in its smallest unit, so
        // a send that mixed old and new input fails whichever address it reached.
        EXPECT_EQ(paid->recipient == other ? otherPaid : toPaid, paid->inputs.atomic) << "exactly the previewed amount";
        EXPECT_EQ(paid->recipient == other ? toPaid : otherPaid, 0) << "to the previewed recipient only";
        // Getting this far means that something was paid. For the change of tier at the prompt
        // that is itself the failure: it must have ended in the branch without a payment.
        EXPECT_FALSE(c.atPrompt && std::string(c.what).find("gas report") != std::string::npos)
            << "a tier changed at the prompt is not signed";
    }
}

} // namespace
} // namespace corvane::test
