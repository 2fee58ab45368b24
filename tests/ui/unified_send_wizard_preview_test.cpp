// The send wizard's Preview step: its failure texts, its error card and the explorer links.
#include "core/observability/app_zone.h"
#include "core/repositories/contacts_repository_impl.h"
#include "features/send/send_recipient_step.h"
#include "features/send/unified_send_wizard_screen.h"
#include "platform/clock_timer.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/send_chain_stand_ins.h"
#include "support/send_wallet_fixture.h"
#include "support/unified_send_wizard_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_test_support.h"
#include "utils/errors.h"

#include <QLabel>
#include <QLineEdit>
#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Checks the rule order with texts that fit more than one rule. "Unsupported network" contains
// "network" but must hit the unsupported rule first, while "Unknown network 5" falls through to
// the network message. The text about SOL for fee and rent is kept with its figures and loses only
// the leading "Exception: ". A text that fits no rule gives the general retry message.
TEST(FriendlyPreviewError, TheFirstMatchingRuleGivesTheMessage)
{
    const QString network = QStringLiteral("Network error \u2014 check your internet connection and retry.");
    const QString account = QStringLiteral("Wallet account unavailable. Please re-open the app and try again.");
    const struct {
        const char* text;
        QString message;
    } cases[] = {
        {"Exception: Minimum amount for ETH is 0.000001.",
         QStringLiteral("Amount is below the minimum for this network. Please increase it.")},
        {"Exception: Amount exceeds spendable balance (1.000000 ETH) after fees.",
         QStringLiteral("Amount exceeds available balance after fees. Use MAX or reduce amount.")},
        {"Exception: Bitcoin account is not available", account},
        {"StateError: Key not available", account},
        {"Exception: Insufficient SOL for fee and rent. Need 0.00204828 SOL, have 0.00100000 SOL, short 0.00104828 SOL.",
         QStringLiteral("Insufficient SOL for fee and rent. Need 0.00204828 SOL, have 0.00100000 SOL, short 0.00104828 SOL.")},
        {"ArgumentError: Unsupported network", QStringLiteral("This network is not supported for sending yet.")},
        {"SocketException: refused", network},
        {"Exception: Unknown network 5", network},
        {"TimeoutException: timeout after 8 s", network},
        {"Exception: Connection reset", network},
        // The tests are case-sensitive: "Network" alone is not a network failure.
        {"Exception: Network busy", QStringLiteral("Preview unavailable \u2014 please try again.")},
        {"StateError: The chain has no RPC endpoint", QStringLiteral("Preview unavailable \u2014 please try again.")},
    };
    for (const auto& c : cases) EXPECT_EQ(friendlyPreviewError(QString::fromUtf8(c.text)), c.message) << c.text;
}

/// The address book on the device, whose lookups by address answer late, or fail as a
/// storage read does.
class SlowContacts : public ContactsRepository {
public:
    // How long a lookup by address waits before it answers, and below it whether it then throws.
    // Both are read when a lookup starts, so a change affects only later lookups.
    std::chrono::milliseconds delay{0};
    bool fails = false;
    // Counted on entry, whereas answered is counted after the wait, so equal counts mean that no
    // lookup is still sleeping.
    int lookups = 0;
    int answered = 0;  // lookups past their wait
    // Cases seed contacts directly through this member, which bypasses the delay, the failure and
    // the counters.
    ContactsRepositoryImpl stored;

    QCoro::Task<QList<WalletContactModel>> loadContacts(std::optional<qint64> chainId, QString query) override
    {
        // This and the other forwarding methods return the inner task itself. They are not
        // coroutines, so they add no suspension of their own.
        return stored.loadContacts(chainId, std::move(query));
    }
    QCoro::Task<std::optional<WalletContactModel>> findByAddress(QString address, qint64 chainId) override
    {
        ++lookups;
        // Copied before the wait, because the test may set other values for its next row while
        // this lookup is still sleeping.
        const std::chrono::milliseconds wait = delay;
        const bool failing = fails;
        if (wait.count() > 0) co_await QCoro::sleepFor(wait);
        // Counted before the throw, so a failing lookup also counts as answered and a test waiting
        // for both counters to match can finish.
        ++answered;
        if (failing) throw StorageError(QStringLiteral("Contacts could not be read"));
        QCoro::Task<std::optional<WalletContactModel>> finding = stored.findByAddress(address, chainId);
        co_return co_await std::move(finding);
    }
    QCoro::Task<void> upsertContact(QString address, qint64 chainId, QString label, bool favorite, bool trusted) override
    {
        return stored.upsertContact(std::move(address), chainId, std::move(label), favorite, trusted);
    }
    QCoro::Task<void> replaceContact(QString oldAddress, qint64 chainId, QString address, QString label, bool favorite,
                                     bool trusted) override
    {
        return stored.replaceContact(std::move(oldAddress), chainId, std::move(address), std::move(label), favorite,
                                     trusted);
    }
    QCoro::Task<void> removeContact(QString address, qint64 chainId) override
    {
        return stored.removeContact(std::move(address), chainId);
    }
    QCoro::Task<void> setFavorite(QString address, qint64 chainId, bool favorite) override
    {
        return stored.setFavorite(std::move(address), chainId, favorite);
    }
    QCoro::Task<void> setTrusted(QString address, qint64 chainId, bool trusted) override
    {
        return stored.setTrusted(std::move(address), chainId, trusted);
    }
    QCoro::Task<QList<RecentRecipientModel>> loadRecentRecipients(qint64 chainId, int limit) override
    {
        return stored.loadRecentRecipients(chainId, limit);
    }
    QCoro::Task<void> addRecentRecipient(QString address, qint64 chainId) override
    {
        return stored.addRecentRecipient(std::move(address), chainId);
    }
    QCoro::Task<int> mergeImportedContacts(QList<WalletContactModel> imported, bool keepImportedTrust) override
    {
        return stored.mergeImportedContacts(std::move(imported), keepImportedTrust);
    }
};

const QString kFriend = QStringLiteral("0x3333333333333333333333333333333333333333");
const QString kBurn = QStringLiteral("0x0000000000000000000000000000000000000000");

/// A native ETH preview of `amount` with `fee`, priced in USD.
SendPreview ethPreview(const QString& recipient, double amount = 0.1, double fee = 0.001)
{
    // Priced at 2000 USD a coin, like the wallet the fixture seeds: the default 0.1 ETH is worth
    // 200 USD and its fee of 0.001 ETH is worth 2 USD. Amount and fee are in the same coin, so the
    // total is their plain sum, 0.101.
    SendPreview preview;
    preview.recipient = recipient;
    preview.networkLabel = QStringLiteral("Arbitrum One");
    preview.assetSymbol = preview.feeSymbol = QStringLiteral("ETH");
    preview.amount = amount;
    preview.fee = fee;
    preview.total = amount + fee;
    preview.amountUsd = amount * 2000;
    preview.feeUsd = fee * 2000;
    preview.amountCurrency = preview.feeCurrency = QStringLiteral("USD");
    preview.eta = QStringLiteral("~30 sec");
    return preview;
}

/// A Solana node holding `lamports` for the wallet (`owner`, known once the wizard derived it),
/// one account of `mint` with 5 tokens when a mint is given, and no token account for anyone
/// else.
void routeSolana(SendChainStandIns& chains, std::shared_ptr<QString> owner, qint64 lamports, QString mint)
{
    // All calls arrive by POST on one path and are told apart by the method in the JSON body. The
    // handler outlives this function, so it captures by copy. The owner is a shared pointer that
    // is read at each request, which lets a test fill in the address after setting the route.
    chains.nodes.route("POST", QStringLiteral("/sol"), [owner, mint, lamports](const RecordedRequest& r) {
        const QJsonObject call = QJsonDocument::fromJson(r.body).object();
        const QString method = call.value(QLatin1String("method")).toString();
        const QJsonValue id = call.value(QLatin1String("id"));
        const QJsonObject context{{QStringLiteral("slot"), 1}};
        // Wraps a result in the context and value pair that Solana nodes use for these calls, and
        // echoes the request's id so that the reply matches its call.
        auto value = [&](const QJsonValue& v) {
            return SendChainStandIns::rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), v}});
        };
        if (method == QLatin1String("getBalance")) return value(lamports);
        if (method == QLatin1String("getLatestBlockhash")) {
            return value(QJsonObject{{QStringLiteral("blockhash"), QStringLiteral("EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N")},
                                     {QStringLiteral("lastValidBlockHeight"), 100}});
        }
        if (method == QLatin1String("getTokenAccountsByOwner")) {
            const QString who = call.value(QLatin1String("params")).toArray().at(0).toString();
            QJsonArray rows;
            // Token rows go only to the wallet's own address. Another owner, such as the recipient
            // of a send, gets an empty list and so appears to have no token account.
            if (who == *owner && !mint.isEmpty())
                rows.append(SendChainStandIns::splAccount(QStringLiteral("3Zf8CtdoKx6kRJkV1Hqe3Q1pQj6Lo2cS9tH5GjU3yrsz"),
                                                          mint, QStringLiteral("5000000"), 6));
            return value(rows);
        }
        // A method not handled above gets the JSON-RPC error for an unknown method, so the caller
        // fails at once instead of waiting for a reply.
        return SendChainStandIns::rpcError(id, -32601, QStringLiteral("Method not found"));
    });
}

// Leaves the wizard on its first step with assets loaded and nothing filled in. Cases either walk
// the steps through the widgets or jump to a state through the test access object.
class SendWizardPreviewTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        chains.install();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 900);
        host->show();
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
        SendWalletSeed seed;
        seed.address = QStringLiteral("0x2c7536E3605D9C16a7a3D7b1898e529396a65c23");
        seed.chainId = 42161;
        seed.nativeBalance = QStringLiteral("1.5");
        seed.nativePrice = 2000;
        seed.mnemonic = QStringLiteral(
            "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
        seedSendWallet(*wallet, seed);
        // The gas speeds are asked of the loopback node, which knows none.
        ChainModel chain = wallet->currentChain();
        // Changed on a copy that is put back before the screen is built, so the screen's first
        // load already uses the loopback address.
        chain.rpcUrl = chains.url("/eth");
        WalletProviderPricesTestAccess{*wallet}.setChain(chain);
        UnifiedSendWizardScreen::Options options;
        options.loader = chains.loaderOptions();
        // Sets the scale for the contact case: an answer without delay arrives in time, and one
        // after 700 ms is too late.
        options.contactLookupTimeout = std::chrono::milliseconds(300);
        auto* screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
        host->navigator()->push(new WalletPageRoute([screen] { return screen; }, QStringLiteral("send")));
        wizard = screen;
        ASSERT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
    }
    void TearDown() override
    {
        // The page inside the host holds references to the wallet and the admin config, so it is
        // destroyed before them. Network work is settled in between, while its owners are still
        // alive.
        host.reset();
        settleNetwork();
        adminConfig.reset();
        keepUntilExit(wallet);
        chains.uninstall();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        UiTest::TearDown();
    }

    /// The value text of the Preview step's row `label`.
    QString rowValue(const QString& label) const
    {
        // The markers returned below for an absent row, a hidden row and a row without a value
        // make a failed comparison say which of the three happened. The label is part of the
        // object name as it stands, spaces included.
        auto* row = wizard->findChild<QWidget*>(QStringLiteral("previewRow_") + label);
        if (!row) return QStringLiteral("<no row>");
        if (!row->isVisible()) return QStringLiteral("<hidden row>");
        auto* value = row->findChild<QLabel*>(QStringLiteral("previewValue"));
        return value ? value->text() : QStringLiteral("<no value>");
    }
    QString shownText(const char* name) const
    {
        // An absent label and a hidden one both give an empty string, so comparing with an empty
        // string asserts that nothing is shown.
        auto* label = wizard->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisible() ? label->text() : QString();
    }
    bool shows(const char* name) const
    {
        auto* widget = wizard->findChild<QWidget*>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    }
    /// The colour drawn most in `widget`, ignoring the page background.
    /// Shows `preview` on the Preview step; rows added to a shown page appear on the next turn.
    void show(UnifiedSendWizardScreenTestAccess& access, std::optional<SendPreview> preview)
    {
        access.setPreview(std::move(preview));
        spinFor(std::chrono::milliseconds(10));
    }
    // Takes the top left pixel as the background and returns the most frequent other colour. A
    // widget drawn in one flat colour has no other, and then the background itself is returned.
    QColor inkOf(QWidget* widget) const
    {
        const QImage image = widget->grab().toImage();
        QHash<QRgb, int> counts;
        const QRgb background = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background) ++counts[image.pixel(x, y)];
        QRgb best = background;
        int most = 0;
        // The count starts at 0, so the first other colour found already replaces the background.
        // Of two equally frequent colours the one met first in the hash wins, and that order is
        // not fixed.
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) std::tie(best, most) = std::pair(it.key(), it.value());
        return QColor::fromRgb(best);
    }

    // Declared before the objects that talk to the nodes, so it is destroyed after them.
    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    // Belongs to the page in the host; the guarded pointer becomes null once that page is
    // destroyed.
    QPointer<UnifiedSendWizardScreen> wizard;
};

TEST_F(SendWizardPreviewTest, AmountRulesAreCheckedAgainAndTheErrorCardOffersARetry)
{
    UnifiedSendWizardScreenTestAccess access{*wizard};
    // Jumps straight to the Amount step, so no recipient is needed to reach the checks on the
    // amount.
    access.setStep(2);
    auto* field = wizard->findChild<QLineEdit*>("sendAmountField");
    // An empty field counts as an amount below the minimum, and 5 is more than the 1.5 ETH seeded
    // in SetUp(). Both must be caught while the preview is built, since the chip does not go
    // through the Continue button.
    const struct {
        const char* amount;
        const char* message;
    } cases[] = {
        {"", "Amount is below the minimum for this network. Please increase it."},
        {"5", "Amount exceeds available balance after fees. Use MAX or reduce amount."},
    };
    for (const auto& c : cases) {
        field->setText(QString::fromLatin1(c.amount));
        // A fee chip on the Amount step builds the preview.
        QTest::mouseClick(wizard->findChild<QWidget*>("sendFeeChip_fast"), Qt::LeftButton);
        // In the second row an error may still be there from the first, so the end of the build is
        // awaited as well.
        ASSERT_TRUE(spinUntil([&] { return wizard->previewError().has_value() && !wizard->isBuildingPreview(); }));
        EXPECT_EQ(wizard->previewError(), QString::fromUtf8(c.message)) << c.amount;
        EXPECT_FALSE(wizard->builtPreview().has_value());
    }
    // On the Preview step the card shows the text and "Retry preview" at every width.
    // A fee chip is an input of the preview: on the Preview step "Retry preview" rebuilds it.
    access.setStep(3);
    // The field still holds 5, so the rebuilt preview fails again and the card stays up for the
    // width checks. The retry must not move the wizard to another step.
    QTest::mouseClick(wizard->findChild<QWidget*>("previewRetryButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return wizard->previewError().has_value() && !wizard->isBuildingPreview(); }));
    ASSERT_EQ(wizard->step(), 3);
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        spinFor(std::chrono::milliseconds(10));
        auto* card = wizard->findChild<QWidget*>("previewErrorCard");
        auto* text = wizard->findChild<QLabel*>("previewErrorText");
        auto* retry = wizard->findChild<QWidget*>("previewRetryButton");
        ASSERT_TRUE(card && text && retry);
        EXPECT_TRUE(card->isVisible()) << width;
        EXPECT_EQ(text->text(), wizard->previewError().value_or(QString()));
        // The retry button has to lie completely inside the host window, so a button cut at an
        // edge fails here.
        const QRect inside = QRect(QPoint(0, 0), host->size());
        EXPECT_TRUE(inside.contains(QRect(retry->mapTo(host.get(), QPoint(0, 0)), retry->size()))) << width;
        const QImage picture = savePicture(*host, QStringLiteral("send_preview_error_%1").arg(width));
        // The card's tint is drawn: a pixel inside it is not the page's background.
        const QPoint at = card->mapTo(host.get(), QPoint(4, card->height() / 4));
        // mapTo() gives logical pixels while the picture is in device pixels, hence the scaling by
        // the picture's ratio.
        EXPECT_NE(picture.pixelColor(at * picture.devicePixelRatio()).rgb(), QColor(0xFF070B14).rgb()) << width;
    }
    EXPECT_FALSE(wizard->findChild<QWidget*>("sendConfirmButton")->isEnabled() &&
                 wizard->builtPreview().has_value());
}

TEST_F(SendWizardPreviewTest, ExplorerLinksDropATrailingSlashAndNeedABase)
{
    SendAsset solana;
    solana.id = QStringLiteral("solana");
    solana.chainId = send_chain::solana;
    // The spaces around the hash must be gone from the link. A base is not required here, so the
    // ending and the absence of a doubled slash are checked only when a link comes back.
    const std::optional<QString> link = wizard->explorerTxUrl(solana, QStringLiteral(" 5sig "));
    if (link) {
        EXPECT_TRUE(link->endsWith(QStringLiteral("/tx/5sig"))) << link->toStdString();
        EXPECT_FALSE(link->contains(QStringLiteral("//tx"))) << link->toStdString();
    }
    // A hash of spaces is empty after trimming and gives no link, whatever the base is.
    EXPECT_EQ(wizard->explorerTxUrl(solana, QStringLiteral("  ")), std::nullopt);
    SendAsset unknown;
    unknown.id = QStringLiteral("ethereum");
    unknown.chainId = 987654321;
    EXPECT_EQ(wizard->explorerTxUrl(unknown, QStringLiteral("0xabc")), std::nullopt) << "an unknown chain has no page";
}

TEST_F(SendWizardPreviewTest, TheRecipientRowShowsAStoredContactFoundInTimeAndBurnAddressesInRed)
{
    auto contacts = std::make_shared<SlowContacts>();
    // Stored directly, so the seeding neither waits nor counts as a lookup. The chain is the one
    // the lookups below ask for, as a contact is stored per chain.
    await(contacts->stored.upsertContact(kFriend, 42161, QStringLiteral("Alice")));
    // The burn address gets a label on purpose: only then does the last row show that the warning
    // takes the label's place.
    await(contacts->stored.upsertContact(kBurn, 42161, QStringLiteral("Zero")));
    UnifiedSendWizardScreenTestAccess access{*wizard};
    access.setContactsRepository(contacts);
    // The wizard waits 300 ms for the lookup. At 700 ms, or when the read fails, the full address
    // moves into the name line, and the empty expected address means that the second line is not
    // shown.
    const struct {
        QString recipient;
        std::chrono::milliseconds delay;
        bool fails;
        QString name;
        QString address;
    } cases[] = {
        // Found within the wait: the label over the short address.
        {kFriend, std::chrono::milliseconds(0), false, QStringLiteral("Alice"), send_recipient::shortAddress(kFriend)},
        // Too slow or failing: the address alone, and the late answer changes nothing.
        {kFriend, std::chrono::milliseconds(700), false, kFriend, QString()},
        {kFriend, std::chrono::milliseconds(0), true, kFriend, QString()},
        // A burn address never shows its contact label, only the warning.
        {kBurn, std::chrono::milliseconds(0), false, QStringLiteral("\U0001F525 Burn address"),
         QStringLiteral("\U0001F525 Burn address")},
    };
    for (const auto& c : cases) {
        const std::string at = c.recipient.toStdString() + " delay " + std::to_string(c.delay.count());
        contacts->delay = c.delay;
        contacts->fails = c.fails;
        access.setPreview(ethPreview(c.recipient));
        bool ended = false;
        // The access object, the recipient and the flag's address are passed as parameters, so
        // they are kept in the coroutine's frame after the temporary lambda is gone.
        AppZone::spawn([](UnifiedSendWizardScreenTestAccess a, QString r, bool* e) -> QCoro::Task<void> {
            QCoro::Task<void> loading = a.loadPreviewRecipientContact(r, 42161);
            co_await std::move(loading);
            *e = true;
        }(access, c.recipient, &ended));
        // Checked without a turn of the event loop in between: the loading flag has to go up at
        // once, and even a lookup without delay clears it only later.
        EXPECT_TRUE(access.previewContactLoading()) << at;
        // For the slow row this ends on the wizard's own timeout, while the lookup is still
        // sleeping.
        ASSERT_TRUE(spinUntil([&] { return ended; })) << at;
        // Past the slow answer too.
        ASSERT_TRUE(spinUntil([&] { return contacts->answered == contacts->lookups; })) << at;
        // Gives the code behind a late answer a turn to run, so a label that it changed would be
        // caught by the checks below.
        spinFor(std::chrono::milliseconds(10));
        EXPECT_FALSE(access.previewContactLoading()) << at;
        EXPECT_EQ(shownText("previewRecipientName"), c.name) << at;
        EXPECT_EQ(shownText("previewRecipientAddress"), c.address) << at;
    }
    // The burn row comes last, so its warning is still on screen. The bounds ask for much red and
    // little green instead of one exact shade.
    auto* name = wizard->findChild<QLabel*>("previewRecipientName");
    const QColor red = inkOf(name);
    EXPECT_GT(red.red(), 180) << red.name().toStdString();
    EXPECT_LT(red.green(), 140) << red.name().toStdString();
    savePicture(*host, QStringLiteral("send_preview_burn_recipient"));
}

TEST_F(SendWizardPreviewTest, AnSplSendWhoseFeeAndRentExceedTheSolBalanceNamesTheShortfall)
{
    // The recipient has no token account of the mint: the market fee carries its rent.
    const QString mint = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
    const QString recipient = QStringLiteral("9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin");
    auto owner = std::make_shared<QString>();
    // The route is set while the owner is still empty. The address is filled in on the next line
    // and seen by later requests through the shared pointer. The balance of 1,000,000 lamports is
    // 0.001 SOL.
    routeSolana(chains, owner, 1'000'000, mint);
    *owner = wizard->accounts().value(QStringLiteral("solana")).address;
    // The node hands out the token row by comparing with this address, so the token could not be
    // chosen below without it.
    ASSERT_FALSE(owner->isEmpty());
    // The load in SetUp() ran before the Solana route existed. Only a refresh brings the SOL
    // balance and the token into the asset list.
    QTest::mouseClick(wizard->findChild<QWidget*>("sendRefresh"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
    UnifiedSendWizardScreenTestAccess access{*wizard};
    // The id of a Solana token in the asset list is the prefix and the mint in lower case,
    // although mints themselves are case-sensitive.
    const QString splId = QStringLiteral("spl_") + mint.toLower();
    await(access.chooseAsset(splId));
    ASSERT_EQ(wizard->selectedAsset().id, splId);
    // From here the steps are walked with the Continue button, so the checks of the asset and the
    // recipient run before the amount is entered.
    QTest::mouseClick(wizard->findChild<QWidget*>("sendContinueButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return wizard->step() == 1; }));
    QTest::keyClicks(wizard->findChild<QLineEdit*>("sendRecipientField"), recipient);
    QTest::mouseClick(wizard->findChild<QWidget*>("sendContinueButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return wizard->step() == 2; }));
    QTest::keyClicks(wizard->findChild<QLineEdit*>("sendAmountField"), QStringLiteral("1"));
    QTest::mouseClick(wizard->findChild<QWidget*>("sendContinueButton"), Qt::LeftButton);
    // The build fails on the Amount step, so the wait is for an error and not for the next step.
    // The fee error is printed if the wait times out.
    ASSERT_TRUE(spinUntil([&] { return wizard->previewError().has_value() && !wizard->isBuildingPreview(); }))
        << wizard->feeError().value_or(QString()).toStdString();
    // The balance of 0.001 SOL against a need of 0.00204828 leaves 0.00104828 short. The 5 tokens
    // held cover the amount of 1, so only the SOL side can fail.
    EXPECT_EQ(*wizard->previewError(), QStringLiteral("Insufficient SOL for fee and rent. Need 0.00204828 SOL, have "
                                                      "0.00100000 SOL, short 0.00104828 SOL."));
    EXPECT_EQ(wizard->step(), 2) << "the wizard stays on the Amount step";
    EXPECT_FALSE(wizard->builtPreview().has_value());
}

TEST_F(SendWizardPreviewTest, EveryNonEvmFamilyBuildsItsPreviewThroughTheWidgets)
{
    auto owner = std::make_shared<QString>();
    // 2,000,000,000 lamports are 2 SOL. The empty mint means that no token rows are handed out.
    routeSolana(chains, owner, 2'000'000'000, QString());
    // The balances cover every amount sent below: 200,000 sats are 0.002 BTC, 5,000,000,000 mist
    // are 5 SUI and 50,000,000 sun are 50 TRX.
    chains.btcFundedSats = 200'000;
    chains.suiMist = QStringLiteral("5000000000");
    chains.sun = 50'000'000;
    // The wizard derives this address itself, so the route for its unspent outputs can be named
    // only after it is read here.
    const QString btcFrom = wizard->accounts().value(QStringLiteral("bitcoin")).address;
    ASSERT_FALSE(btcFrom.isEmpty());
    // One confirmed output holds the whole 200,000 sats, equal to the funded balance. The
    // transaction route below describes output 0 of the same id.
    chains.nodes.route("GET", QStringLiteral("/btc/address/") + btcFrom + QStringLiteral("/utxo"),
                       ScriptedResponse::json(R"([{"txid":"aa11","vout":0,"value":200000,"status":{"confirmed":true}}])"));
    chains.nodes.route("GET", QStringLiteral("/btc/tx/aa11"),
                       ScriptedResponse::json(R"({"vout":[{"scriptpubkey_type":"v0_p2wpkh"}]})"));
    chains.nodes.route("GET", QStringLiteral("/btc/v1/fees/recommended"),
                       ScriptedResponse::json(R"({"fastestFee":12,"halfHourFee":6,"hourFee":3,"economyFee":2,"minimumFee":1})"));
    // The assets were first loaded in SetUp(), before these balances and routes were set, so they
    // have to be read again.
    QTest::mouseClick(wizard->findChild<QWidget*>("sendRefresh"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
    UnifiedSendWizardScreenTestAccess access{*wizard};
    // Amounts are typed in short form and expected with six decimals, so 0.0005 has to appear as
    // 0.000500 BTC.
    const struct {
        const char* id;
        const char* recipient;
        const char* amount;
        const char* network;
        const char* asset;
        const char* picture;
    } cases[] = {
        {"btc", "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq", "0.0005", "Bitcoin", "0.000500 BTC", "send_preview_btc"},
        {"solana", "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin", "0.25", "Solana", "0.250000 SOL", "send_preview_sol"},
        {"sui", "0x5555555555555555555555555555555555555555555555555555555555555555", "1.2", "Sui", "1.200000 SUI",
         "send_preview_sui"},
        {"tron", "TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjU7", "1.5", "Tron", "1.500000 TRX", "send_preview_trx"},
    };
    for (const auto& c : cases) {
        *owner = wizard->accounts().value(QStringLiteral("solana")).address;
        // From the second row on, the wizard still stands on the Preview step of the previous coin
        // when the asset changes. The Back loop below returns it to step 0, and from there only
        // widgets are used.
        await(access.chooseAsset(QString::fromLatin1(c.id)));
        ASSERT_EQ(wizard->selectedAsset().id, QString::fromLatin1(c.id));
        while (wizard->step() > 0) QTest::mouseClick(wizard->findChild<QWidget*>("sendBackButton"), Qt::LeftButton);
        QTest::mouseClick(wizard->findChild<QWidget*>("sendContinueButton"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return wizard->step() == 1; })) << c.id;
        auto* recipient = wizard->findChild<QLineEdit*>("sendRecipientField");
        // Text from the previous coin may remain in the field, and keyClicks() adds to what is
        // there, so the field is emptied first.
        recipient->clear();
        QTest::keyClicks(recipient, QString::fromLatin1(c.recipient));
        QTest::mouseClick(wizard->findChild<QWidget*>("sendContinueButton"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return wizard->step() == 2; })) << c.id << " "
                                                                   << access.blockingMessage().value_or(QString()).toStdString();
        auto* amount = wizard->findChild<QLineEdit*>("sendAmountField");
        amount->clear();
        QTest::keyClicks(amount, QString::fromLatin1(c.amount));
        QTest::mouseClick(wizard->findChild<QWidget*>("sendContinueButton"), Qt::LeftButton);
        // Reaching step 3 is not enough, since the preview may still be building there. The longer
        // limit leaves room for the node requests behind it, and the message prints the preview
        // error on a timeout.
        ASSERT_TRUE(spinUntil([&] { return wizard->step() == 3 && !wizard->isBuildingPreview(); },
                              std::chrono::milliseconds(10000)))
            << c.id << " " << wizard->previewError().value_or(QString()).toStdString();
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(rowValue(QStringLiteral("Network")), QString::fromLatin1(c.network)) << c.id;
        EXPECT_EQ(rowValue(QStringLiteral("Asset")), QString::fromUtf8(c.asset)) << c.id;
        EXPECT_EQ(shownText("previewIrreversible"),
                  QStringLiteral("Transactions cannot be reversed. Ensure recipient supports ") +
                      wizard->selectedAsset().networkLabel + u'.')
            << c.id;
        EXPECT_TRUE(shows("previewFirstSendNotice")) << c.id;
        EXPECT_FALSE(shows("previewHighFeeWarning")) << c.id;
        // No gas speeds here: nothing opens a hole between the fee and the fee profile.
        auto* fee = wizard->findChild<QWidget*>("previewRow_Fee");
        auto* profile = wizard->findChild<QWidget*>("previewRow_Fee profile");
        ASSERT_TRUE(fee && profile);
        // Both edges are taken in host coordinates, so the difference is the drawn gap. A hidden
        // row between the two that still took up space would push it past 24 pixels.
        const int feeBottom = fee->mapTo(host.get(), QPoint(0, fee->height())).y();
        EXPECT_LT(profile->mapTo(host.get(), QPoint(0, 0)).y() - feeBottom, 24) << c.id;
        savePicture(*host, QString::fromLatin1(c.picture));
    }
}

TEST_F(SendWizardPreviewTest, CachedGasMarksTheFeeAsApproximateOnlyForEvmAssets)
{
    UnifiedSendWizardScreenTestAccess access{*wizard};
    WalletProviderPricesTestAccess prices{*wallet};
    const QString cachedNote = QStringLiteral("Using cached gas estimates while live fees refresh.");
    // The same preview is shown with the flag on and then off, so the second pass also proves that
    // the sign and the note go away again.
    for (const bool cached : {true, false}) {
        GasFeeSuggestion suggestion;
        suggestion.isFromCache = cached;
        prices.setGasSuggestion(suggestion);
        // At 2000 USD a coin, 0.25 ETH is worth $500.00, and the total is 0.25 + 0.0005 = 0.2505
        // ETH. The value carries the approximate sign in both passes, the fee only with cached
        // gas.
        show(access, ethPreview(kFriend, 0.25, 0.0005));
        EXPECT_EQ(rowValue(QStringLiteral("Fee")), (cached ? QStringLiteral("\u2248 ") : QString()) +
                                                      QStringLiteral("0.000500 ETH"))
            << cached;
        EXPECT_EQ(shownText("previewCachedGasNote"), cached ? cachedNote : QString()) << cached;
        EXPECT_EQ(rowValue(QStringLiteral("Value")), QStringLiteral("\u2248 $500.00"));
        EXPECT_EQ(rowValue(QStringLiteral("Total")), QStringLiteral("0.250500 ETH"));
        if (cached) savePicture(*host, QStringLiteral("send_preview_evm_native_cached_gas"));
    }
}

TEST_F(SendWizardPreviewTest, AFlaggedRecipientKeepsItsPoisoningBannerOnThePreviewStep)
{
    UnifiedSendWizardScreenTestAccess access{*wizard};
    const QString lookalike = QStringLiteral("0x3333333333333333333333333333333333333334");
    // The field holds the same address that the signal names as its candidate; the banner is tied
    // to that recipient.
    wizard->findChild<QLineEdit*>("sendRecipientField")->setText(lookalike);
    AddressPoisoningSignal signal;
    signal.isSuspicious = true;
    signal.matchedAddress = kFriend;
    signal.candidate = lookalike;
    signal.score = 0.97;
    signal.matchedLabel = QStringLiteral("Alice");
    // The two addresses differ in their last character only, which is index 41 of a text of 42
    // characters counting the 0x.
    signal.diffIndices = {41};
    access.setPoisoningSignal(signal);
    show(access, ethPreview(lookalike));
    auto* banner = wizard->findChild<QWidget*>("previewPoisoningBanner");
    ASSERT_NE(banner, nullptr);
    for (int width : {720, 1280}) {
        host->resize(width, 900);
        spinFor(std::chrono::milliseconds(10));
        ASSERT_TRUE(banner->isVisible()) << width;
        bool named = false;
        // The text may sit in any label of the banner, so it is enough that one of them has both
        // the contact's name and the full address.
        for (QLabel* label : banner->findChildren<QLabel*>())
            named = named || label->text().contains(QStringLiteral("looks similar to Alice (") + kFriend);
        EXPECT_TRUE(named) << width;
        // Drawn above the review rows, inside the window.
        auto* title = wizard->findChild<QWidget*>("previewTitle");
        EXPECT_LT(banner->mapTo(host.get(), QPoint(0, 0)).y(), title->mapTo(host.get(), QPoint(0, 0)).y()) << width;
        const QImage picture = savePicture(*host, QStringLiteral("send_preview_poisoning_%1").arg(width));
        const QColor tint = picture.pixelColor(banner->mapTo(host.get(), QPoint(6, banner->height() / 2)) *
                                               picture.devicePixelRatio());
        // The page background has more blue than red, so a pixel without the tint would fail this
        // comparison.
        EXPECT_GT(tint.red(), tint.blue()) << "the amber tint is drawn " << tint.name().toStdString();
    }
    // A recipient that no longer holds the flagged address drops the banner.
    access.setPoisoningSignal(std::nullopt);
    // Checked without spinning, so the banner has to be hidden by the call itself.
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(SendWizardPreviewTest, TheHighFeeWarningComparesTokensByValueInOneCurrency)
{
    // 25,000,000 units at 6 decimals are 25 USDC at 1 USD each.
    TokenModel usdc{.address = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", .symbol = "USDC", .name = "USD Coin",
                    .decimals = 6, .balance = BigInt(25'000'000), .priceUsd = 1.0};
    WalletProviderAssetsTestAccess{*wallet}.setTokens({usdc});
    // The new token reaches the wizard's asset list only through a reload.
    QTest::mouseClick(wizard->findChild<QWidget*>("sendRefresh"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !wizard->isLoadingAssets(); }));
    UnifiedSendWizardScreenTestAccess access{*wizard};
    // The id is built from the contract address in lower case, unlike the mixed-case address given
    // to the token.
    await(access.chooseAsset(QStringLiteral("erc20_0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48")));
    ASSERT_EQ(wizard->selectedAsset().symbol, "USDC");
    // The coin figures would never warn, as about 0.001 ETH stands against 10 USDC. Only the
    // values decide: 2 of 10 USD is 20 % and 0.9 of 10 USD is 9 %. Without a common currency or a
    // price no share can be worked out, so there is no warning.
    const struct {
        double amountValue;
        double feeValue;
        const char* feeCurrency;
        bool warns;
    } cases[] = {
        {10, 2, "USD", true},     // 20 %
        {10, 0.9, "USD", false},  // 9 %
        {10, 2, "EUR", false},    // values in two currencies are not compared
        {0, 2, "USD", false},     // an unpriced token
    };
    for (const auto& c : cases) {
        SendPreview preview;
        preview.recipient = kFriend;
        preview.networkLabel = QStringLiteral("Arbitrum One");
        preview.assetSymbol = QStringLiteral("USDC");
        preview.feeSymbol = QStringLiteral("ETH");
        preview.amount = 10;
        // At 2000 USD a coin, a fee worth 2 USD is 0.001 ETH. It is paid in another coin than the
        // amount, so the total stays at 10 and the row lists the two parts side by side.
        preview.fee = c.feeValue / 2000;
        preview.total = 10;
        preview.amountUsd = c.amountValue;
        preview.feeUsd = c.feeValue;
        preview.amountCurrency = QStringLiteral("USD");
        preview.feeCurrency = QString::fromLatin1(c.feeCurrency);
        show(access, preview);
        EXPECT_EQ(shows("previewHighFeeWarning"), c.warns) << c.amountValue << " " << c.feeValue << c.feeCurrency;
        EXPECT_EQ(rowValue(QStringLiteral("Total")),
                  QStringLiteral("10.000000 USDC + ") + QString::number(c.feeValue / 2000, 'f', 6) +
                      QStringLiteral(" ETH"));
        if (c.warns) {
            EXPECT_EQ(wizard->findChild<QWidget*>("previewHighFeeWarning")->findChild<QLabel*>()->text(),
                      QStringLiteral("High fee: network fee is more than 10% of the amount."));
            savePicture(*host, QStringLiteral("send_preview_erc20_high_fee"));
        }
    }
    // A native coin compares the amounts themselves: 0.002 on 0.01 is 20 %.
    await(access.chooseAsset(QStringLiteral("ethereum")));
    show(access, ethPreview(kFriend, 0.01, 0.002));
    EXPECT_TRUE(shows("previewHighFeeWarning"));
}

} // namespace
} // namespace corvane::test
