// The Bitcoin wallet screen through its widgets: which account it shows and stores, its
// endpoint prompt, the figures of the address summary, outputs and history, and refreshes
// that overlap or outlive the screen, against the loopback Bitcoin node.
#include "ui/chain_wallet_fixture.h"

#include "core/bitcoin/btc_wallet_service.h"
#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/observability/app_zone.h"
#include "core/vault_service.h"
#include "features/bitcoin/bitcoin_wallet_screen.h"
#include "state/bitcoin_provider.h"
#include "support/drawn_layout_check.h"
#include "ui_kit/components/cross_fade_switcher.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/components/wallet_scroll_area.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

/// BIP-84's first receiving address of the "abandon … about" phrase.
const QString kBip84First = QStringLiteral("bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
const QString kOtherKey = QStringLiteral("0c28fca386c7a227600b2fe50b7cae11ec86d3bf1fbe471be89827e19d72aa1d");

class BitcoinWalletScreenTest : public ChainWalletTest {
protected:
    bool initialised(ChainWalletProvider* state) override
    {
        return !static_cast<BitcoinProvider*>(state)->isLoading();
    }
    BitcoinWalletView* openBitcoin(QSize size = {900, 1000})
    {
        BitcoinWalletView* view = open<BitcoinWalletView>([this] { return new BitcoinWalletScreen(*wallet); }, size);
        if (view) settle(view->provider());
        return view;
    }
    /// The summary the node gives for `address`.
    void answerSummary(const QString& address, QJsonObject summary, int delayMs = 0)
    {
        chains.nodes.route("GET", QStringLiteral("/btc/address/") + address, [summary, delayMs](const RecordedRequest&) {
            ScriptedResponse response = SendChainStandIns::json(summary);
            response.delayMs = delayMs;
            return response;
        });
    }
    static QJsonObject stats(qint64 funded, qint64 spent)
    {
        return QJsonObject{{QStringLiteral("funded_txo_sum"), funded}, {QStringLiteral("spent_txo_sum"), spent}};
    }
    QString storedBitcoinKey()
    {
        std::optional<SecretBytes> stored = await(VaultService().loadBitcoinPrivateKey());
        return takeTrimmedText(stored);
    }
    static WalletTonalButton* receiveButton(const QWidget* view)
    {
        return view->findChild<WalletTonalButton*>(QStringLiteral("receiveButton"));
    }
};

TEST_F(BitcoinWalletScreenTest, WithoutAPhraseOrKeyNoAccountIsShownAndNothingFails)
{
    seedWallet(std::nullopt);
    BitcoinWalletView* view = openBitcoin();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), QStringLiteral("No account loaded"));
    EXPECT_EQ(drawn(view, QStringLiteral("confirmedBalance")), QStringLiteral("Confirmed: 0.00000000 BTC"));
    ASSERT_NE(receiveButton(view), nullptr);
    EXPECT_FALSE(receiveButton(view)->isEnabled());
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
    for (const char* list : {"utxosEmpty", "historyEmpty"}) {
        auto* empty = view->findChild<EmptyState*>(QLatin1String(list));
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible()) << list;
        EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("No transactions yet"));
        EXPECT_GT(empty->titleLabel()->width(), 0);
    }
    EXPECT_EQ(drawn(view, QStringLiteral("utxosHeading")), QStringLiteral("UTXOs (0)"));
    EXPECT_TRUE(chains.nodes.requestsTo(QStringLiteral("/btc/*")).isEmpty()) << "no account, no loads";
}

TEST_F(BitcoinWalletScreenTest, APhraseShowsItsFirstBip84AccountStoredOnceAndAStoredKeyWinsLater)
{
    seedWallet(kAbandonPhrase);
    BitcoinWalletView* view = openBitcoin();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), kBip84First);
    const QString derivedKey = await(BtcWalletService().deriveFromMnemonicAsync(kAbandonPhrase, 0)).privateKeyHex;
    EXPECT_EQ(storedBitcoinKey(), derivedKey) << "the derived key fills the empty entry";
    EXPECT_TRUE(receiveButton(view)->isEnabled());

    // Opened again: the entry is read, nothing is written.
    closeScreen();
    secureStore->resetCounts();
    view = openBitcoin();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), kBip84First);
    EXPECT_EQ(secureStore->writeCount(), 0);

    // A key the rest of the system put into the entry is the account shown, phrase or not,
    // and stays as it is.
    closeScreen();
    await(VaultService().storeBitcoinPrivateKey(secretText(kOtherKey)));
    view = openBitcoin();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), BtcWalletService().importFromPrivateKey(kOtherKey).address);
    EXPECT_EQ(storedBitcoinKey(), kOtherKey);
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
}

TEST_F(BitcoinWalletScreenTest, TheEndpointPromptSavesOnlyWebAddressesAndKeepsOneThatFails)
{
    seedWallet(kAbandonPhrase);
    answerSummary(kBip84First, QJsonObject{{QStringLiteral("chain_stats"), stats(150'000, 50'000)}});
    BitcoinWalletView* view = openBitcoin();
    ASSERT_NE(view, nullptr);
    const QString before = ChainRegistry::instance().rpcUrl(ChainFamily::bitcoin);
    ASSERT_EQ(drawn(view, QStringLiteral("confirmedBalance")), QStringLiteral("Confirmed: 0.00100000 BTC"));

    struct Case {
        const char* what;
        QString typed;
        bool cancel;
        QString savedAfter;  // the registry's endpoint afterwards
        QString error;       // the error card's text; empty: hidden; "?": not checked
    };
    const QString unreachable = QStringLiteral("http://127.0.0.1:1/esplora");
    const QList<Case> cases{
        {"blank", QStringLiteral("   "), false, before, {}},
        {"cancel", QStringLiteral("https://elsewhere.example"), true, before, {}},
        {"not a web address", QStringLiteral("ftp://x"), false, before,
         QStringLiteral("Exception: Invalid RPC URL: use an http or https address")},
        // Its refresh may still be answered by the family's other endpoints.
        {"unreachable", unreachable, false, unreachable, QStringLiteral("?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click(view->findChild<QWidget*>(QStringLiteral("changeRpcButton")));
        QWidget* dialog = promptDialog(QStringLiteral("rpcPrompt"));
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("rpcPromptField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), view->provider()->apiBaseUrl()) << "the field starts with the endpoint in use";
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("rpcPromptTitle"))->text(), QStringLiteral("Bitcoin API Base URL"));
        type(field, c.typed);
        click(dialog->findChild<QWidget*>(c.cancel ? QStringLiteral("rpcPromptCancel") : QStringLiteral("rpcPromptConfirm")));
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
        settle(view->provider());
        EXPECT_EQ(ChainRegistry::instance().rpcUrl(ChainFamily::bitcoin), c.savedAfter);
        auto* card = view->findChild<ChainErrorCard*>();
        if (c.error == u"?") {
        } else if (c.error.isEmpty()) {
            EXPECT_FALSE(card->isVisible());
        } else {
            EXPECT_TRUE(card->isVisible());
            EXPECT_EQ(drawn(view, QStringLiteral("chainErrorText")), c.error);
        }
        // The figures shown before stay through a failed refresh.
        EXPECT_EQ(drawn(view, QStringLiteral("confirmedBalance")), QStringLiteral("Confirmed: 0.00100000 BTC"));
    }
    EXPECT_TRUE(ChainRegistry::instance().isUserEndpoint(ChainFamily::bitcoin)) << "saved for the whole system";
}

TEST_F(BitcoinWalletScreenTest, TheSummaryOutputsAndHistoryAreShownAsTheNodeGivesThem)
{
    seedWallet(kAbandonPhrase);
    struct Case {
        const char* what;
        QJsonObject summary;
        QString confirmed;
        QString pending;
    };
    const QList<Case> cases{
        {"no mempool_stats", QJsonObject{{QStringLiteral("chain_stats"), stats(123'456'789, 0)}},
         QStringLiteral("Confirmed: 1.23456789 BTC"), QStringLiteral("Pending: 0.00000000 BTC")},
        {"the mempool spends more than it funds",
         QJsonObject{{QStringLiteral("chain_stats"), stats(90'000, 0)}, {QStringLiteral("mempool_stats"), stats(1'000, 31'000)}},
         QStringLiteral("Confirmed: 0.00090000 BTC"), QStringLiteral("Pending: -0.00030000 BTC")},
    };
    chains.btcUtxoSats.clear();
    for (int i = 0; i < 25; ++i) chains.btcUtxoSats.append(1000 + i);
    QJsonArray txs;
    txs.append(QJsonObject{{QStringLiteral("txid"), QString(64, u'a')},
                           {QStringLiteral("vin"), QJsonArray{}},
                           {QStringLiteral("vout"), QJsonArray{QJsonObject{{QStringLiteral("scriptpubkey_address"), kBip84First},
                                                                            {QStringLiteral("value"), 42'000}}}}});
    chains.nodes.route("GET", QStringLiteral("/btc/address/") + kBip84First + QStringLiteral("/txs"),
                       SendChainStandIns::json(txs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        answerSummary(kBip84First, c.summary);
        BitcoinWalletView* view = openBitcoin();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(drawn(view, QStringLiteral("confirmedBalance")), c.confirmed);
        EXPECT_EQ(drawn(view, QStringLiteral("pendingBalance")), c.pending);
        EXPECT_EQ(drawn(view, QStringLiteral("utxosHeading")), QStringLiteral("UTXOs (25)"));
        const QStringList outputs = drawnTexts(view, QStringLiteral("utxosRowText"));
        ASSERT_EQ(outputs.size(), 10) << "ten lines of the 25";
        EXPECT_EQ(outputs.first(), QStringLiteral("ffffffffff...:24 • 1024 sats")) << "larger values first";
        EXPECT_EQ(drawnTexts(view, QStringLiteral("historyRowText")), QStringList{QStringLiteral("IN • aaaaaaaaaa...")});
        EXPECT_EQ(drawnTexts(view, QStringLiteral("historyRowAmount")), QStringList{QStringLiteral("42000 sats")});
        EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
        closeScreen();
    }
}

TEST_F(BitcoinWalletScreenTest, OfOverlappingRefreshesTheNewestWinsAndAClosedScreenShowsNothing)
{
    seedWallet(kAbandonPhrase);
    answerSummary(kBip84First, QJsonObject{{QStringLiteral("chain_stats"), stats(1'000, 0)}});
    BitcoinWalletView* view = openBitcoin();
    ASSERT_NE(view, nullptr);
    BitcoinProvider* state = view->provider();

    // The short list can still be pulled down: a wheel turn up at its top refreshes.
    const qsizetype summaries = chains.nodes.requestsTo(QStringLiteral("/btc/address/") + kBip84First).size();
    QWidget* viewport = view->frame()->scrollArea()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent pull(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &pull);
    ASSERT_TRUE(spinUntil([&] {
        return chains.nodes.requestsTo(QStringLiteral("/btc/address/") + kBip84First).size() == summaries + 1;
    }));
    settle(state);

    // The older refresh is answered last, with older figures: they are dropped.
    answerSummary(kBip84First, QJsonObject{{QStringLiteral("chain_stats"), stats(5'000, 0)}}, 400);
    AppZone::spawn(state->refresh());
    spinFor(20ms);
    answerSummary(kBip84First, QJsonObject{{QStringLiteral("chain_stats"), stats(7'000, 0)}});
    bool newestDone = false;
    AppZone::spawn([](BitcoinProvider* s, bool* done) -> QCoro::Task<void> {
        QCoro::Task<void> refreshing = s->refresh();
        co_await std::move(refreshing);
        *done = true;
    }(state, &newestDone));
    ASSERT_TRUE(spinUntil([&] { return newestDone; }));
    EXPECT_EQ(state->confirmedSats(), 7'000);
    settle(state);
    EXPECT_EQ(state->confirmedSats(), 7'000) << "the older answer came last and was dropped";
    EXPECT_EQ(drawn(view, QStringLiteral("confirmedBalance")), QStringLiteral("Confirmed: 0.00007000 BTC"));
    EXPECT_FALSE(state->isLoading());

    // Closed while a slow refresh runs: it ends without showing or failing anything.
    answerSummary(kBip84First, QJsonObject{{QStringLiteral("chain_stats"), stats(9'000, 0)}}, 300);
    AppZone::spawn(state->refresh());
    spinFor(20ms);
    QPointer<BitcoinProvider> gone(state);
    closeScreen();
    EXPECT_TRUE(gone.isNull()) << "the state object went with the screen";
    EXPECT_TRUE(settleNetwork());
    spinFor(50ms);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(BitcoinWalletScreenTest, EachListBodyCrossFadesBetweenItsThreeStates)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* card = new BitcoinListCard(QStringLiteral("probe"));
    column->addWidget(card);
    window.resize(420, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CrossFadeSwitcher* body = card->body();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->fade().duration(), 300);
    const QLabel* outgoing = body->findChild<QLabel*>(QStringLiteral("crossFadeOutgoing"));
    ASSERT_NE(outgoing, nullptr);
    const QList<QWidget*> states{card->progress(), card->rowsBlock(), card->emptyState()};
    EXPECT_TRUE(card->emptyState()->isVisible()) << "empty until told otherwise";

    struct Step {
        const char* what;
        QList<std::pair<QString, QString>> lines;
        bool loading;
        QWidget* shown;
    };
    const QList<Step> steps{{"loading", {}, true, card->progress()},
                            {"lines", {{QStringLiteral("IN • aaaa..."), QStringLiteral("1 sats")}}, false, card->rowsBlock()},
                            {"empty", {}, false, card->emptyState()}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        card->setLines(s.lines, s.loading);
        // The state that comes is drawn at once, under a fading picture of the one that goes.
        EXPECT_TRUE(body->isFading());
        EXPECT_TRUE(outgoing->isVisible());
        for (QWidget* state : states) EXPECT_EQ(state->isVisible(), state == s.shown) << state->objectName().toStdString();
        ASSERT_TRUE(spinUntil([&] { return !body->isFading(); }));
        EXPECT_FALSE(outgoing->isVisible());
        EXPECT_EQ(body->currentPage()->parentWidget()->graphicsEffect(), nullptr) << "drawn fully once the fade ends";
    }
    // The state already shown does not fade again.
    card->setLines({}, false);
    EXPECT_FALSE(body->isFading());
    // Off screen, a change is made at once.
    window.hide();
    card->setLines({}, true);
    EXPECT_FALSE(body->isFading());
    EXPECT_EQ(body->currentPage(), card->progress()->parentWidget());
}

TEST_F(BitcoinWalletScreenTest, DrawsWholeAtEachWidth)
{
    // Empty (no account), with an error, and loaded.
    for (const int width : {720, 900, 1280}) {
        seedWallet(std::nullopt);
        BitcoinWalletView* view = openBitcoin({width, 1000});
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("bitcoin_wallet_empty_%1").arg(width));
        closeScreen();
    }
    seedWallet(kAbandonPhrase);
    chains.btcUtxoSats = {120'000, 4'500, 800};
    answerSummary(kBip84First, QJsonObject{{QStringLiteral("chain_stats"), stats(125'300, 0)},
                                           {QStringLiteral("mempool_stats"), stats(0, 4'500)}});
    for (const int width : {720, 900, 1280}) {
        BitcoinWalletView* view = openBitcoin({width, 1000});
        ASSERT_NE(view, nullptr);
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("bitcoin_wallet_loaded_%1").arg(width));
        click(view->findChild<QWidget*>(QStringLiteral("changeRpcButton")));
        ASSERT_NE(promptDialog(QStringLiteral("rpcPrompt")), nullptr);
        savePicture(*host, QStringLiteral("bitcoin_wallet_rpc_prompt_%1").arg(width));
        host->popTop();
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
        closeScreen();
    }
    chains.nodes.route("GET", QStringLiteral("/btc/address/") + kBip84First, ScriptedResponse::text("Service Unavailable", 503));
    for (const int width : {720, 900, 1280}) {
        BitcoinWalletView* view = openBitcoin({width, 1000});
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->findChild<ChainErrorCard*>()->isVisible());
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("bitcoin_wallet_error_%1").arg(width));
        closeScreen();
    }
}

} // namespace
} // namespace corvane::test
