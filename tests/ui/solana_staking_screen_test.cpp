// The Solana staking preview through its widgets, over the loopback Solana node answering the
// validator list and the stake-account query: the error view and its Retry, the validator
// tiles' texts, the wallet's own stake accounts (asked for by its address only), the setup
// sheet that previews and stakes nothing, and the liquid protocols' pages.
#include "ui/chain_wallet_fixture.h"

#include "core/solana/solana_wallet_service.h"
#include "features/solana/liquid_staking_pages.h"
#include "features/solana/solana_staking_screen.h"
#include "support/drawn_layout_check.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/segment_tabs.h"

#include <QJsonDocument>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

QJsonObject validator(const QString& key, double stakeLamports, int commission)
{
    return QJsonObject{{QStringLiteral("votePubkey"), key},
                       {QStringLiteral("activatedStake"), stakeLamports},
                       {QStringLiteral("commission"), commission},
                       {QStringLiteral("epochVoteAccount"), true}};
}

QJsonObject stakeAccount(const QString& pubkey, const QString& voter, const QString& lamports)
{
    const QJsonObject delegation{{QStringLiteral("voter"), voter},
                                 {QStringLiteral("stake"), lamports},
                                 {QStringLiteral("deactivationEpoch"), QStringLiteral("18446744073709551615")}};
    const QJsonObject info{{QStringLiteral("stake"), QJsonObject{{QStringLiteral("delegation"), delegation}}}};
    return QJsonObject{{QStringLiteral("pubkey"), pubkey},
                       {QStringLiteral("account"), QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("parsed"), QJsonObject{{QStringLiteral("info"), info}}}}}}}};
}

class SolanaStakingScreenTest : public ChainWalletTest {
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        LiquidStakingPages::resetForTesting();
        chains.answerFirst = [this](const QString& family, const QJsonObject& call) -> std::optional<ScriptedResponse> {
            if (family != QLatin1String("sol")) return std::nullopt;
            const QString method = call.value(QLatin1String("method")).toString();
            const QJsonValue id = call.value(QLatin1String("id"));
            if (method == QLatin1String("getVoteAccounts")) {
                ScriptedResponse answer = SendChainStandIns::rpcResult(
                    id, QJsonObject{{QStringLiteral("current"), validators}, {QStringLiteral("delinquent"), QJsonArray{}}});
                answer.delayMs = validatorDelayMs;
                answer.held = holdValidators;
                return answer;
            }
            if (method == QLatin1String("getProgramAccounts")) {
                stakeQueries.append(call.value(QLatin1String("params")).toArray());
                return SendChainStandIns::rpcResult(id, stakes);
            }
            return std::nullopt;
        };
    }
    void TearDown() override
    {
        LiquidStakingPages::resetForTesting();
        ChainWalletTest::TearDown();
    }

    SolanaStakingScreen* openStaking(QSize size = {900, 1200}, bool waitForLoads = true)
    {
        host->resize(size);
        // The preview asks the public endpoint directly; here that is the loopback node.
        const QString node = chains.url("/sol");
        host->navigator()->push(new Route([this, node] { return new SolanaStakingScreen(*wallet, node); }, QStringLiteral("staking")));
        SolanaStakingScreen* screen = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            screen = host->findChild<SolanaStakingScreen*>();
            return screen && screen->isVisible();
        }));
        if (screen && waitForLoads) {
            EXPECT_TRUE(spinUntil([&] { return !screen->isLoadingValidators() && screen->stakeAccountsLoaded(); }, 15000ms));
            spinFor(5ms);
        }
        return screen;
    }
    void closeStaking()
    {
        while (host->navigator()->canPop()) host->navigator()->pop();
        spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return host->findChild<SolanaStakingScreen*>() == nullptr;
        });
    }
    static bool shown(const QWidget* root, const QString& name)
    {
        const QWidget* w = root->findChild<QWidget*>(name);
        return w && w->isVisible() && w->width() > 0 && w->height() > 0;
    }
    static QWidget* buttonNamed(const QWidget* root, const QString& accessibleName)
    {
        for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("stakeWithButton")))
            if (w->accessibleName() == accessibleName) return w;
        return nullptr;
    }
    /// Opens the setup sheet and gives its body once shown.
    QWidget* openSheet(SolanaStakingScreen* screen)
    {
        click(screen->findChild<QWidget*>(QStringLiteral("previewStakeSetup")));
        QWidget* sheet = nullptr;
        spinUntil([&] {
            sheet = host->findChild<QWidget*>(QStringLiteral("stakeSheet"));
            return sheet && sheet->isVisible();
        });
        return sheet;
    }

    QJsonArray validators;
    int validatorDelayMs = 0;
    /// The validator list is answered only at `chains.nodes.releaseHeld()`.
    bool holdValidators = false;
    QJsonArray stakes;
    QList<QJsonArray> stakeQueries;
};

TEST_F(SolanaStakingScreenTest, NoValidatorsGiveTheErrorViewAndRetryShowsThePlaceholdersUntilTheAnswer)
{
    seedWallet(std::nullopt);
    SolanaStakingScreen* screen = openStaking();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(shown(screen, QStringLiteral("validatorsError")));
    EXPECT_TRUE(drawsText(screen, QStringLiteral("Unable to load validators")));
    EXPECT_FALSE(shown(screen, QStringLiteral("validatorTiles")));

    validators = QJsonArray{validator(QStringLiteral("Vote111111111111111111111111111111111111111"), 5e15, 5)};
    holdValidators = true;
    click(screen->findChild<QWidget*>(QStringLiteral("validatorsRetry")));
    EXPECT_TRUE(shown(screen, QStringLiteral("validatorShimmer")));
    int placeholders = 0;
    for (const QWidget* row : screen->findChildren<QWidget*>(QStringLiteral("validatorShimmerRow")))
        if (row->isVisible() && row->width() > 0) ++placeholders;
    EXPECT_EQ(placeholders, 6);
    ASSERT_TRUE(spinUntil([&] { return chains.nodes.heldCount() > 0; }, 10000ms));
    EXPECT_TRUE(screen->isLoadingValidators()) << "the placeholders stay until the answer";
    chains.nodes.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoadingValidators(); }, 10000ms));
    EXPECT_TRUE(shown(screen, QStringLiteral("validatorTiles")));
    EXPECT_FALSE(shown(screen, QStringLiteral("validatorsError")));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("validatorKey")), QStringList{QStringLiteral("Vote11...1111")});
}

TEST_F(SolanaStakingScreenTest, ValidatorTilesShortenKeysFromElevenCharactersAndFormatTheirStake)
{
    seedWallet(std::nullopt);
    validators = QJsonArray{validator(QStringLiteral("abcdefghij"), 1'234'567e9, 5), validator(QStringLiteral("abcdefghijk"), 999e9, 9),
                            validator(QString(), 1'500e9, 0)};
    SolanaStakingScreen* screen = openStaking();
    ASSERT_NE(screen, nullptr);
    // Largest stake first.
    const QStringList keys = drawnTexts(screen, QStringLiteral("validatorKey"));
    EXPECT_EQ(keys.value(0), QStringLiteral("abcdefghij")) << "10 characters whole";
    EXPECT_EQ(keys.value(keys.size() - 1), QStringLiteral("abcdef...hijk")) << "11 as 6 + ... + 4";
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("validatorDetails")),
              (QStringList{QStringLiteral("1.2M SOL staked  ·  5% fee"), QStringLiteral("1.5K SOL staked  ·  0% fee"),
                           QStringLiteral("999 SOL staked  ·  9% fee")}));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("validatorBadge")), (QStringList{QStringLiteral("A"), QStringLiteral("V"), QStringLiteral("A")}));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("validatorApy")).value(0), QStringLiteral("7.6%"));

    struct Format {
        double value;
        QString sol;
        QString tvl;
    };
    const QList<Format> formats{{999, QStringLiteral("999"), QStringLiteral("$999")},
                                {1'000, QStringLiteral("1.0K"), QStringLiteral("$1K")},
                                {1'234'567, QStringLiteral("1.2M"), QStringLiteral("$1M")},
                                {1.8e9, QStringLiteral("1800.0M"), QStringLiteral("$1.8B")},
                                {450e6, QStringLiteral("450.0M"), QStringLiteral("$450M")}};
    for (const Format& f : formats) {
        EXPECT_EQ(solana_staking_view::formatSol(f.value), f.sol) << f.value;
        EXPECT_EQ(solana_staking_view::formatTvl(f.value), f.tvl) << f.value;
    }
}

TEST_F(SolanaStakingScreenTest, OnlyTheWalletsOwnStakeAccountsAreAskedForAndSummed)
{
    // Without a Solana address nothing is asked: an open query would list strangers' stakes.
    seedWallet(std::nullopt);
    stakes = QJsonArray{stakeAccount(QStringLiteral("StakeA1111111111111111111111111111111111111"), QStringLiteral("VoterA11111111111111111111111111111111111111"),
                                     QStringLiteral("1500000000"))};
    SolanaStakingScreen* screen = openStaking();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(stakeQueries.isEmpty());
    EXPECT_EQ(drawn(screen, QStringLiteral("stakeSummaryTotal")), QStringLiteral("0.0000 SOL"));
    EXPECT_EQ(drawn(screen, QStringLiteral("stakeSummaryCount")), QStringLiteral("0 accounts"));
    EXPECT_FALSE(shown(screen, QStringLiteral("stakeAccountsSection")));
    closeStaking();

    seedWallet(kAbandonPhrase);
    const QString address = await(SolanaWalletService().deriveFromMnemonicAsync(kAbandonPhrase, 0)).publicKey;
    stakes.append(stakeAccount(QStringLiteral("StakeB1111111111111111111111111111111111111"), QStringLiteral("short"),
                               QStringLiteral("250000000")));
    screen = openStaking();
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(stakeQueries.isEmpty());
    for (const QJsonArray& params : stakeQueries) {
        const QJsonObject memcmp = params.at(1).toObject().value(QLatin1String("filters")).toArray().at(0).toObject().value(QLatin1String("memcmp")).toObject();
        EXPECT_EQ(memcmp.value(QLatin1String("bytes")).toString(), address) << "the query carries the wallet's address";
    }
    EXPECT_EQ(drawn(screen, QStringLiteral("stakeSummaryTotal")), QStringLiteral("1.7500 SOL"));
    EXPECT_EQ(drawn(screen, QStringLiteral("stakeSummaryCount")), QStringLiteral("2 accounts"));
    EXPECT_TRUE(shown(screen, QStringLiteral("stakeAccountsSection")));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("stakeAccountKey")), (QStringList{QStringLiteral("StakeA...1111"), QStringLiteral("StakeB...1111")}));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("stakeAccountVoter")),
              (QStringList{QStringLiteral("Validator: VoterA...1111"), QStringLiteral("Validator: short")}));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("stakeAccountStake")), (QStringList{QStringLiteral("1.5000 SOL"), QStringLiteral("0.2500 SOL")}));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("stakeAccountStatus")), (QStringList{QStringLiteral("Active"), QStringLiteral("Active")}));
}

TEST_F(SolanaStakingScreenTest, TheSetupSheetPreviewsAndStakesNothing)
{
    seedWallet(std::nullopt);
    validators = QJsonArray{validator(QStringLiteral("ValidatorOne1111111111111111111111111111111"), 2e15, 3),
                            validator(QStringLiteral("ValidatorTwo1111111111111111111111111111111"), 1e15, 7)};
    validatorDelayMs = 2000;
    SolanaStakingScreen* screen = openStaking({900, 1200}, false);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->isLoadingValidators());
    QWidget* sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(drawsText(sheet, QStringLiteral("No validators loaded"))) << "opened before the load ended";
    host->popTop();
    ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoadingValidators(); }, 10000ms));

    sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    const QList<QWidget*> rows = sheet->findChildren<QWidget*>(QStringLiteral("stakeSheetValidator"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.first()->height(), 40);
    EXPECT_EQ(drawnTexts(sheet, QStringLiteral("stakeSheetValidatorApy")), (QStringList{QStringLiteral("7.8% APY"), QStringLiteral("7.4% APY")}));
    click(rows.last());
    click(sheet->findChild<QWidget*>(QStringLiteral("stakeSheetMax")));
    EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("stakeSheetAmount"))->text(), QStringLiteral("MAX"));
    const qsizetype requests = chains.nodes.requestsTo(QStringLiteral("/sol")).size();
    bool closed = false;
    QObject::connect(screen, &SolanaStakingScreen::stakeSetupClosed, screen, [&] { closed = true; });
    haptics->played.clear();
    click(sheet->findChild<QWidget*>(QStringLiteral("stakeSheetPreview")));
    ASSERT_TRUE(spinUntil([&] { return closed && host->overlays().empty(); }));
    EXPECT_EQ(notices.value(notices.size() - 1), SolanaStakingScreen::kNotConnected);
    EXPECT_TRUE(haptics->played.contains(QStringLiteral("medium")));
    EXPECT_EQ(chains.nodes.requestsTo(QStringLiteral("/sol")).size(), requests) << "nothing is sent anywhere";
}

TEST_F(SolanaStakingScreenTest, StakeWithAProtocolSaysSoAndOpensItsHttpsPage)
{
    seedWallet(std::nullopt);
    SolanaStakingScreen* screen = openStaking();
    ASSERT_NE(screen, nullptr);
    click(screen->tabs()->tabs().at(1));
    ASSERT_TRUE(spinUntil([&] { return shown(screen, QStringLiteral("liquidStakingTab")); }));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("protocolTvl")),
              (QStringList{QStringLiteral("TVL $1.8B"), QStringLiteral("TVL $450M"), QStringLiteral("TVL $320M"), QStringLiteral("TVL $280M")}));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("protocolName")).value(0), QStringLiteral("Jito · jitoSOL"));
    EXPECT_EQ(drawnTexts(screen, QStringLiteral("protocolApy")).value(0), QStringLiteral("8.2%"));

    struct Case {
        QString name;
        QString page;
    };
    const QList<Case> cases{{QStringLiteral("Jito"), QStringLiteral("https://www.jito.network/staking/")},
                            {QStringLiteral("Sanctum"), QStringLiteral("https://app.sanctum.so/trade/SOL-INF")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        urlLauncher->launched.clear();
        notices.clear();
        bool opened = false;
        const QMetaObject::Connection watching =
            QObject::connect(screen, &SolanaStakingScreen::protocolOpened, screen, [&] { opened = true; });
        click(buttonNamed(screen, QStringLiteral("Stake with ") + c.name));
        ASSERT_TRUE(spinUntil([&] { return opened; }));
        QObject::disconnect(watching);
        EXPECT_EQ(notices, QStringList{QStringLiteral("Opening ") + c.name + QStringLiteral(" staking... (External browser)")});
        EXPECT_EQ(urlLauncher->launched, QList<QUrl>{QUrl(c.page)});
    }

    // A site that is no https address is not taken; the page stays the https one.
    LiquidStakingPages pages;
    pages.sites.insert(QStringLiteral("Jito"), QUrl(QStringLiteral("javascript:alert(1)")));
    pages.sites.insert(QStringLiteral("Marinade"), QUrl(QStringLiteral("https://stand-in.example/base/")));
    LiquidStakingPages::setCurrent(pages);
    EXPECT_EQ(LiquidStakingPages::current().pageFor(QStringLiteral("Jito")), QUrl(QStringLiteral("https://www.jito.network/staking/")));
    EXPECT_EQ(LiquidStakingPages::current().pageFor(QStringLiteral("Marinade")), QUrl(QStringLiteral("https://stand-in.example/base/staking/")));
    EXPECT_TRUE(LiquidStakingPages::current().pageFor(QStringLiteral("Unknown")).isEmpty());
}

TEST_F(SolanaStakingScreenTest, DrawsWholeAtEachWidth)
{
    seedWallet(kAbandonPhrase);
    stakes = QJsonArray{stakeAccount(QStringLiteral("StakeA1111111111111111111111111111111111111"), QStringLiteral("VoterA11111111111111111111111111111111111111"),
                                     QStringLiteral("1500000000"))};
    for (const int width : {720, 900, 1280}) {
        // Loading: the answer is late.
        validators = QJsonArray{validator(QStringLiteral("ValidatorOne1111111111111111111111111111111"), 2e15, 3),
                                validator(QStringLiteral("ValidatorTwo1111111111111111111111111111111"), 1.2e12, 7)};
        validatorDelayMs = 1500;
        SolanaStakingScreen* screen = openStaking({width, 1100}, false);
        ASSERT_NE(screen, nullptr);
        spinFor(20ms);
        EXPECT_TRUE(shown(screen, QStringLiteral("validatorShimmer")));
        savePicture(*host, QStringLiteral("solana_staking_loading_%1").arg(width));
        ASSERT_TRUE(spinUntil([&] { return !screen->isLoadingValidators() && screen->stakeAccountsLoaded(); }, 10000ms));
        spinFor(5ms);
        QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("solana_staking_listed_%1").arg(width));

        QWidget* sheet = openSheet(screen);
        ASSERT_NE(sheet, nullptr);
        problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("solana_staking_setup_sheet_%1").arg(width));
        host->popTop();
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));

        click(screen->tabs()->tabs().at(1));
        ASSERT_TRUE(spinUntil([&] { return shown(screen, QStringLiteral("liquidStakingTab")); }));
        problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("solana_staking_liquid_%1").arg(width));
        closeStaking();

        validators = QJsonArray{};
        validatorDelayMs = 0;
        screen = openStaking({width, 1100});
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(shown(screen, QStringLiteral("validatorsError")));
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("solana_staking_error_%1").arg(width));
        closeStaking();
    }
}

} // namespace
} // namespace corvane::test
