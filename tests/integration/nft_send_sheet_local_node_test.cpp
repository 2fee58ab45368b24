// NFTs sent through the NFT send sheet's own fields and buttons against the real local node:
// the ERC-721 and ERC-1155 test contracts are deployed, and the chain is read back afterwards.
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/nft_service.h"
#include "features/nft/nft_send_sheet.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/theme_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pressable.h"
#include "ui_kit/theme.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// Deploys a contract with raw RPC calls, drives the send sheet with key strokes and clicks, then
// reads ownership or balances back with eth_call, so a test passes on what the chain holds and not
// only on what the sheet reports. The deploying account and the unlocked wallet come from the same
// key, so the holder of the test items is also the sender. SetUp installs the stores and the fake
// clock before it builds the wallet, and TearDown removes them only after the sheet host and the
// wallet are gone.
const char* kFundedKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const QString kRecipient = QStringLiteral("0x2222222222222222222222222222222222222222");

// Pads on the left to the 64 hex digits of one 32-byte ABI word: id 12 arrives as "c" and leaves
// as 63 zeros and "c". Longer input is not cut, so callers must pass at most 64 digits.
QString word(const QString& hexWithoutPrefix) { return hexWithoutPrefix.rightJustified(64, u'0'); }
// Drops the "0x" and leaves 40 digits, which the padding fills up with 24 leading zeros.
QString addressWord(const QString& address) { return word(address.mid(2).toLower()); }

class NftSendSheetLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so this one
        // has to stop by itself before it uses the node and the service.
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ChainRegistry::resetInstanceForTests();
        // Stamped with the fake clock's time, so the clock must be installed first; the registry's
        // last validation then looks as if it happened just now.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        // The cache is static and would otherwise carry over from an earlier test in the same
        // process.
        NftService::clearCache();

        WalletProviderOptions options = withoutPassLoads();
        options.rpcTuning = [](RpcService& client) {
            // Waits of 10 ms keep a retried request from slowing the test down.
            client.readRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
            client.writeRetryPolicy = {3, milliseconds(10), milliseconds(10), 0.0};
        };
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        // Stops the setup here if bootstrapping never ends; the steps below change networks and
        // keys on a provider that has finished starting.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node->url();
        await(wallet->addOrUpdateCustomNetwork(chain));
        // The lookup by id finds the local chain only because the line above has already stored
        // it.
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        WalletProviderTransfersTestAccess access{*wallet};
        // Puts the key, the balance and the gas suggestion straight into the provider instead of
        // going through onboarding and a refresh; both figures are read from the node, so they
        // match the chain the sheet will send on.
        access.unlockWith(EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))));
        access.setNativeBalanceWei(await(service->getBalance(account())));
        access.setGasSuggestion(await(service->getGasFeeSuggestion(true)));

        host = std::make_unique<OverlayHost>();
        // Without animations there is no movement to wait out before the simulated clicks.
        host->setAnimationsEnabled(false);
        host->resize(900, 1200);
        host->show();
    }
    void TearDown() override
    {
        // The sheet shown by the host was built on *wallet, so the host goes before the wallet.
        // Both are still null after a skipped SetUp, and resetting them then does nothing.
        host.reset();
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }
    static QString account() { return EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFundedKeyHex))).address(); }
    QJsonValue rpc(const QString& method, QJsonArray params = {}) { return await(service->rawRequest(method, std::move(params))); }
    // Sent with eth_sendTransaction, so the node signs and must itself hold the key of account().
    // A failure is recorded without ending the test and gives an empty address, which each caller
    // has to check.
    QString deploy(const char* file)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + file);
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        const QJsonObject transaction{{"from", account()}, {"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}};
        const QString hash = rpc("eth_sendTransaction", {transaction}).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        if (!receipt || !receipt->contractAddress) {
            ADD_FAILURE() << "deploying " << file << " failed";
            return {};
        }
        return *receipt->contractAddress;
    }
    QString call(const QString& to, const QString& data)
    {
        return rpc("eth_call", {QJsonObject{{"to", to}, {"data", data}}, "latest"}).toString();
    }
    QString ownerOf(const QString& contract, int id)
    {
        // The call data is the four-byte selector followed by the id as one word. The answer is an
        // address padded to 32 bytes, so its last 40 digits are the owner; the tests compare it
        // with a lower-case address.
        const QString answer = call(contract, QStringLiteral("0x6352211e") + word(QString::number(id, 16)));
        return QStringLiteral("0x") + answer.right(40);
    }
    BigInt balanceOf1155(const QString& contract, const QString& holder, int id)
    {
        const QString answer = call(contract, QStringLiteral("0x00fdd58e") + addressWord(holder) + word(QString::number(id, 16)));
        // An answer that does not parse becomes -1, which no real balance can equal, so a failed
        // read is not mistaken for zero.
        return parseBigIntHex(answer).value_or(BigInt(-1));
    }
    Pressable* button(NftSendSheet* sheet, const char* name) { return sheet->findChild<Pressable*>(QString::fromLatin1(name)); }

    /// Fills the sheet's form, previews and confirms through its buttons; the hash.
    QString sendThroughSheet(const NftModel& nft, std::optional<QString> amount)
    {
        auto* sheet = new NftSendSheet(*wallet, nft);
        host->showSheet(sheet);
        QApplication::processEvents();
        QTest::keyClicks(sheet->recipientEdit(), kRecipient);
        if (amount) {
            // Typing goes in at the cursor, so without the selection a field that already holds
            // "1" could end up as "13" instead of "3".
            sheet->amountEdit()->selectAll();
            QTest::keyClicks(sheet->amountEdit(), *amount);
        }
        QTest::mouseClick(button(sheet, "previewButton"), Qt::LeftButton);
        // Either outcome ends the wait, so a refused form fails at once with its own warning
        // instead of running into the 20 seconds.
        EXPECT_TRUE(spinUntil([&] { return sheet->preview().has_value() || sheet->warning().has_value(); }, milliseconds(20000)));
        EXPECT_FALSE(sheet->warning().has_value()) << sheet->warning().value_or(QString()).toStdString();
        if (!sheet->preview()) return {};
        EXPECT_GT(sheet->preview()->value("estimatedFeeNative").toDouble(), 0);
        QApplication::processEvents();
        QTest::mouseClick(button(sheet, "confirmButton"), Qt::LeftButton);
        // A warning ends the wait only once sending has stopped, since a hash may still arrive
        // while the sheet is busy.
        EXPECT_TRUE(spinUntil([&] { return sheet->transactionHash().has_value() || (!sheet->isSending() && sheet->warning()); },
                              milliseconds(20000)));
        EXPECT_FALSE(sheet->warning().has_value()) << sheet->warning().value_or(QString()).toStdString();
        EXPECT_FALSE(sheet->isMaybeSent());
        return sheet->transactionHash().value_or(QString());
    }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
};

TEST_F(NftSendSheetLocalNodeTest, AnErc721ChangesOwnerAfterConfirm)
{
    const QString erc721 = deploy("test_erc721.hex");
    ASSERT_FALSE(erc721.isEmpty());
    // Fixes the starting point, so the new owner at the end can only come from the send.
    ASSERT_EQ(ownerOf(erc721, 12), account().toLower());
    const NftModel sword{.tokenAddress = erc721, .tokenId = "12", .contractType = "ERC721", .name = "Sword"};
    const QString hash = sendThroughSheet(sword, std::nullopt);
    ASSERT_FALSE(hash.isEmpty());
    const auto receipt = await(service->getTransactionReceipt(hash));
    ASSERT_TRUE(receipt.has_value());
    // A reverted transaction has a receipt too, so its presence alone would prove nothing.
    EXPECT_EQ(receipt->succeeded, true);
    EXPECT_EQ(ownerOf(erc721, 12), kRecipient);
    // The other token stays where it was: the transfer moved the chosen id and not the whole
    // holding.
    EXPECT_EQ(ownerOf(erc721, 1), account().toLower());
}

TEST_F(NftSendSheetLocalNodeTest, AnErc1155AmountOfThreeMovesThree)
{
    const QString erc1155 = deploy("test_erc1155.hex");
    ASSERT_FALSE(erc1155.isEmpty());
    ASSERT_EQ(balanceOf1155(erc1155, account(), 12), 10);
    const NftModel potions{.tokenAddress = erc1155, .tokenId = "12", .contractType = "ERC1155", .name = "Potion"};
    const QString hash = sendThroughSheet(potions, QStringLiteral("3"));
    ASSERT_FALSE(hash.isEmpty());
    ASSERT_TRUE(await(service->getTransactionReceipt(hash)).has_value());
    EXPECT_EQ(balanceOf1155(erc1155, kRecipient, 12), 3);
    // Both sides are checked: 10 less the 3 sent leaves 7, so nothing was copied or lost.
    EXPECT_EQ(balanceOf1155(erc1155, account(), 12), 7);
}

} // namespace
} // namespace corvane::test
