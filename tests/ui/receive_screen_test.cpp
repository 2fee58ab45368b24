#define ZX_USE_UTF8
#include "features/receive/receive_screen.h"

#include "core/bitcoin/btc_wallet_service.h"
#include "core/tron/tron_wallet_service.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/qr_code_view.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/pressable.h"
#include "wallet_screen_fixture.h"

#include <QComboBox>
#include <QProgressBar>
#include <QTest>
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kPhrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                       "abandon about");
// Account 0 of the local node's deterministic wallet.
const QString kEvmKey = QStringLiteral("0x4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d");
const QString kNoAddress = QStringLiteral("No address available");

/// The text of a QR code as a reader of the picture decodes it.
QString decodeQr(QWidget& qr)
{
    const QImage image = qr.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(image.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

class ReceiveScreenTest : public WalletScreenTest {
protected:
    ReceiveScreen* open()
    {
        auto* screen = show(new ReceiveScreen(*wallet));
        return screen;
    }
    ReceiveScreen* openLoaded()
    {
        auto* screen = open();
        await(screen->loaded());
        QApplication::processEvents();
        return screen;
    }
    static QString text(QWidget* root, const char* name) { return root->findChild<QLabel*>(name)->text(); }
    static QString chipText(QWidget* root, const char* name)
    {
        return root->findChild<QWidget*>(name)->accessibleName();
    }
    static void choose(QWidget* root, const QString& id)
    {
        QTest::mouseClick(root->findChild<Pressable*>(QStringLiteral("chip:") + id), Qt::LeftButton);
        QApplication::processEvents();
    }
    void storePhrase() { await(VaultService().storeMnemonic(secretOf(kPhrase))); }
};

TEST_F(ReceiveScreenTest, AnHdWalletShowsEveryFamilysAddressAsWalletStateDerivesIt)
{
    storePhrase();
    startWallet();
    ASSERT_TRUE(wallet->isHdWallet());
    auto* screen = open();
    // The first load runs: nothing is offered yet.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->findChild<QProgressBar*>("loadingBar")->isVisible());
    EXPECT_EQ(text(screen, "addressText"), kNoAddress);
    EXPECT_EQ(text(screen, "shortAddress"), "--");
    EXPECT_EQ(chipText(screen, "formatChip"), "Address format invalid");
    EXPECT_EQ(chipText(screen, "roundTripChip"), "QR payload mismatch");
    EXPECT_FALSE(screen->findChild<WalletActionButtonShell*>("copyAddress")->isEnabled());
    savePicture(*host, "receive_loading");

    await(screen->loaded());
    QApplication::processEvents();
    EXPECT_FALSE(screen->findChild<QProgressBar*>("loadingBar")->isVisible());
    EXPECT_EQ(screen->addressFor("ethereum"), wallet->address()->toLower());
    EXPECT_EQ(screen->addressFor("bitcoin"),
              await(BtcWalletService().deriveFromMnemonicAsync(kPhrase, 0)).address);
    EXPECT_EQ(screen->addressFor("solana"), await(wallet->resolveAddressForChainFamily(ChainFamily::solana)));
    EXPECT_EQ(screen->addressFor("sui"), await(wallet->resolveAddressForChainFamily(ChainFamily::sui)));
    EXPECT_EQ(screen->addressFor("tron"), await(wallet->resolveAddressForChainFamily(ChainFamily::tron)));

    for (const ReceiveScreen::NetworkOption& option : ReceiveScreen::networkOptions()) {
        SCOPED_TRACE(option.id.toStdString());
        choose(screen, option.id);
        const QString address = screen->addressFor(option.id);
        ASSERT_FALSE(address.isEmpty());
        EXPECT_EQ(text(screen, "addressText"), address);
        EXPECT_EQ(text(screen, "shortAddress"), ReceiveScreen::shortAddress(address));
        EXPECT_EQ(chipText(screen, "formatChip"), "Address format valid");
        EXPECT_EQ(chipText(screen, "roundTripChip"), "QR roundtrip ok");
        EXPECT_TRUE(screen->findChild<WalletActionButtonShell*>("copyAddress")->isEnabled());
        // What a camera reads from the drawn code is exactly the address.
        EXPECT_EQ(decodeQr(*screen->qrCode()), address);
        savePicture(*host, "receive_" + option.id);
    }
}

TEST_F(ReceiveScreenTest, AWalletFromAnEvmKeyGetsTronFromThatKeyAndNothingElse)
{
    await(VaultService().storePrivateKey(secretOf(kEvmKey)));
    startWallet();
    ASSERT_TRUE(wallet->address().has_value());
    auto* screen = openLoaded();
    EXPECT_EQ(screen->addressFor("ethereum"), wallet->address()->toLower());
    EXPECT_EQ(screen->addressFor("tron"), TronWalletService().importFromPrivateKeyHex(kEvmKey.mid(2)).address);
    for (const char* id : {"bitcoin", "solana", "sui"}) {
        EXPECT_EQ(screen->addressFor(id), "") << id;
        choose(screen, id);
        EXPECT_EQ(text(screen, "addressText"), kNoAddress);
        EXPECT_EQ(text(screen, "shortAddress"), "--");
        EXPECT_TRUE(screen->qrCode()->showsProgress());
        EXPECT_FALSE(screen->findChild<WalletActionButtonShell*>("shareAddress")->isEnabled());
    }
}

TEST_F(ReceiveScreenTest, AWatchOnlyWalletShowsOnlyItsEvmAddress)
{
    startWallet();
    await(wallet->importWatchOnlyAddress("0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045"));
    auto* screen = openLoaded();
    EXPECT_EQ(screen->selectedOptionId(), "ethereum");
    EXPECT_EQ(text(screen, "addressText"), "0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
    EXPECT_EQ(text(screen, "shortAddress"), QStringLiteral("0xd8da\u20266045"));
    for (const char* id : {"bitcoin", "solana", "sui", "tron"}) EXPECT_EQ(screen->addressFor(id), "") << id;
}

TEST_F(ReceiveScreenTest, OneFamilyThatFailsHidesOnlyItsOwnAddress)
{
    storePhrase();
    await(VaultService().storeSolanaPrivateKey(secretOf("this is no base58 key!")));
    startWallet();
    auto* screen = openLoaded();
    EXPECT_EQ(screen->addressFor("solana"), "");
    EXPECT_FALSE(screen->addressFor("bitcoin").isEmpty());
    EXPECT_FALSE(screen->addressFor("sui").isEmpty());
    EXPECT_FALSE(screen->addressFor("tron").isEmpty());
    EXPECT_FALSE(screen->addressFor("ethereum").isEmpty());
    choose(screen, "solana");
    EXPECT_EQ(text(screen, "addressText"), kNoAddress);
    // A reload keeps the old map on screen until the new one replaces it whole.
    choose(screen, "bitcoin");
    const QString before = screen->selectedAddress();
    auto reloading = screen->reload();
    EXPECT_EQ(screen->selectedAddress(), before);
    await(std::move(reloading));
    EXPECT_EQ(screen->selectedAddress(), before);
}

TEST_F(ReceiveScreenTest, CopyClearsTheClipboardAfterSixtySecondsAndShareNamesTheAsset)
{
    startWallet();
    await(wallet->importWatchOnlyAddress("0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045"));
    auto* screen = openLoaded();
    QTest::mouseClick(screen->findChild<WalletActionButtonShell*>("copyAddress"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "Address copied. Clipboard will be cleared in 60s.");
    EXPECT_EQ(clipboard->text(), "0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
    EXPECT_TRUE(haptics->played.contains("light"));
    clock->advance(59'000);
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(clipboard->text(), "0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
    clock->advance(1'000);
    ASSERT_TRUE(spinUntil([&] { return clipboard->text().isEmpty(); }));

    share->copies = true;
    QTest::mouseClick(screen->findChild<WalletActionButtonShell*>("shareAddress"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !share->shared.isEmpty(); }));
    EXPECT_EQ(share->shared.first().first, "Receive ETH on Ethereum:\n0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
    EXPECT_EQ(share->shared.first().second, "Receive ETH");
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.last(), "There is no share sheet here: the address was copied to the clipboard.");
}

TEST_F(ReceiveScreenTest, TokensChangeTheTitleButNeverTheAddressAndAnotherOptionStartsFromTheCoin)
{
    startWallet();
    await(wallet->importWatchOnlyAddress("0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045"));
    WalletProviderAssetsTestAccess{*wallet}.setTokens(
        {TokenModel{.address = "0xEeeeeEeeeEeEeeEeEeEeeEEEeeeeEeeeeeeeEEeE", .symbol = "ETH", .name = "Ether", .decimals = 18,
                    .isNative = true},
         TokenModel{.address = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", .symbol = "USDC", .name = "USD Coin",
                    .decimals = 6, .balance = 5}});
    WalletProviderTestAccess{*wallet}.notifyNow();
    auto* screen = openLoaded();
    auto* field = screen->findChild<QComboBox*>("tokenField");
    ASSERT_TRUE(spinUntil([&] { return field->count() == 2; }));
    EXPECT_EQ(field->itemText(0), "ETH");
    EXPECT_EQ(field->itemText(1), QStringLiteral("USDC \u2022 USD Coin"));
    const QString address = screen->selectedAddress();
    field->setCurrentIndex(1);
    EXPECT_EQ(text(screen, "receiveTitle"), "Receive USDC");
    EXPECT_EQ(text(screen, "assetLine"), QStringLiteral("Asset: USDC \u2022 Network: Ethereum"));
    EXPECT_EQ(screen->selectedAddress(), address);
    EXPECT_EQ(decodeQr(*screen->qrCode()), address);

    choose(screen, "tron");
    EXPECT_EQ(text(screen, "receiveTitle"), "Receive TRX");
    EXPECT_FALSE(field->isVisibleTo(screen));
    choose(screen, "ethereum");
    EXPECT_EQ(screen->selectedTokenKey(), ReceiveScreen::kNativeTokenKey);
    EXPECT_EQ(text(screen, "receiveTitle"), "Receive ETH");
    EXPECT_EQ(field->currentIndex(), 0);
}

TEST_F(ReceiveScreenTest, WithANonEvmChainSelectedTheEvmOptionOffersEtherOnly)
{
    startWallet();
    await(wallet->importWatchOnlyAddress("0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045"));
    ChainModel solana = wallet->chainModelForChainId(PseudoChainId::solana);
    WalletProviderPricesTestAccess{*wallet}.setChain(solana);
    WalletProviderAssetsTestAccess{*wallet}.setTokens(
        {TokenModel{.address = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", .symbol = "USDC", .name = "USD Coin",
                    .decimals = 6, .balance = 5}});
    auto* screen = openLoaded();
    EXPECT_EQ(text(screen, "networkName"), "Ethereum");
    EXPECT_EQ(screen->findChild<ChainBadge*>("receiveBadge")->displayedText(), "ETH");
    EXPECT_EQ(chipText(screen, "chip:ethereum"), "ETH");
    EXPECT_EQ(text(screen, "receiveTitle"), "Receive ETH");
    auto* field = screen->findChild<QComboBox*>("tokenField");
    EXPECT_EQ(field->count(), 1);
    EXPECT_EQ(field->itemText(0), "ETH");
}

TEST_F(ReceiveScreenTest, TheWarningNamesTheNetworkAndItsDetailsToggle)
{
    startWallet();
    await(wallet->importWatchOnlyAddress("0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045"));
    auto* screen = openLoaded();
    EXPECT_EQ(text(screen, "warningLine"), "Send only assets on Ethereum to this address.");
    EXPECT_FALSE(screen->findChild<QLabel*>("warningDetails")->isVisibleTo(screen));
    auto* toggle = screen->findChild<Pressable*>("detailsToggle");
    EXPECT_EQ(toggle->text(), "Show details");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(toggle->text(), "Hide details");
    EXPECT_EQ(text(screen, "warningDetails"),
              "This is your EVM address. Make sure the sender uses Ethereum. If you deposit on a different EVM network, "
              "switch networks in the wallet to view and use the funds.");
    savePicture(*host, "receive_ethereum_details");
    choose(screen, "bitcoin");
    EXPECT_FALSE(screen->findChild<QLabel*>("warningDetails")->isVisibleTo(screen));
    EXPECT_EQ(text(screen, "warningLine"), "Only send BTC assets on Bitcoin.");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(text(screen, "warningDetails"),
              "Send only BTC to this address. Sending other assets may result in permanent loss.");
    bool segwitShown = false;
    for (auto* chip : screen->findChildren<Pressable*>())
        if (chip->text() == "SegWit (default)") segwitShown = chip->isVisibleTo(screen) && chip->isChecked();
    EXPECT_TRUE(segwitShown);
    EXPECT_TRUE(visibleTexts(screen).contains(
        "Taproot and Legacy formats are hidden until full send/receive support is implemented."));
}

TEST_F(ReceiveScreenTest, TheFullScreenCodeIsClampedBetween160And320)
{
    const struct {
        QSize window;
        int side;
    } cases[] = {{{1600, 1200}, 320}, {{720, 720}, 320}, {{500, 480}, 320}, {{440, 400}, 272}, {{300, 240}, 160},
                 {{100, 100}, 160}};
    for (const auto& c : cases) EXPECT_EQ(ReceiveScreen::fullScreenQrSize(c.window), c.side) << c.window.width();

    startWallet();
    await(wallet->importWatchOnlyAddress("0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045"));
    auto* screen = openLoaded();
    for (const QSize window : {QSize(1600, 1200), QSize(720, 720)}) {
        host->resize(window);
        QApplication::processEvents();
        QTest::mouseClick(screen->qrCode(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !host->overlays().empty(); }));
        auto* qr = host->overlays().back()->findChild<QrCodeView*>("fullScreenQrCode");
        ASSERT_TRUE(qr);
        EXPECT_EQ(qr->sizeHint().width(), ReceiveScreen::fullScreenQrSize(window));
        EXPECT_EQ(decodeQr(*qr), "0xd8da6bf26964af9d7eed9e03e53415d37aa96045");
        if (window.width() == 1600) savePicture(*host, "receive_full_screen");
        for (auto* b : host->overlays().back()->findChildren<Pressable*>())
            if (b->text() == "Close") QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
    }
}

TEST(ReceiveScreenPayload, ShortFormsAndPayloadExtraction)
{
    EXPECT_EQ(ReceiveScreen::shortAddress(""), "--");
    EXPECT_EQ(ReceiveScreen::shortAddress(QString(25, u'a')), QString(25, u'a'));
    EXPECT_EQ(ReceiveScreen::shortAddress(QString(20, u'a') + "bcdefg"), QStringLiteral("aaaaaa\u2026defg"));
    EXPECT_EQ(ReceiveScreen::buildQrPayload("  0xabc \n"), "0xabc");
    EXPECT_EQ(ReceiveScreen::extractAddressFromQrPayload("  "), "");
    EXPECT_EQ(ReceiveScreen::extractAddressFromQrPayload(" 0xabc "), "0xabc");
    EXPECT_EQ(ReceiveScreen::extractAddressFromQrPayload("bitcoin:bc1qxyz?amount=1"), "bc1qxyz");
    EXPECT_EQ(ReceiveScreen::extractAddressFromQrPayload("wallet:?address=T9yD14"), "T9yD14");
    EXPECT_EQ(ReceiveScreen::familyOfOption("tron"), ChainFamily::tron);
    EXPECT_EQ(ReceiveScreen::familyOfOption("ethereum"), ChainFamily::evm);
}

} // namespace
