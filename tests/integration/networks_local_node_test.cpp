// The networks screen's checks against the real local node, also behind a TLS front (the probe
// and the editor take https only): health, capability probe, the editor's save and the
// ChainList import, through the widgets where the user reaches them.
#include "core/chain_registry.h"
#include "features/settings/chainlist_import_sheet.h"
#include "features/settings/custom_network_editor_sheet.h"
#include "features/settings/networks_settings_screen.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/provider_graph.h"
#include "state/theme_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"

#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/local_http_server.h"
#include "support/loopback_http_client.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_test_access.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Network checks run here against a real node that is reachable both over plain http and through a
// TLS front that forwards to it. One test calls the probe functions directly, while the other two
// open the networks screen, fill in a sheet, and then compare the shown notices with what the
// wallet stored. The fixture replaces process-wide stores, clock and HTTP client, so set-up and
// tear-down have to stay paired. Tests that use the screen must call openNetworks first, because
// the overlay helper relies on the host it creates.
class NetworksLocalNodeTest : public LocalEvmNodeTest {
protected:
    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's own SetUp. Without this
        // check the code would go on to node->url() with no node to ask.
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        clock = std::make_shared<FakeClock>();
        Clock::install(clock);
        ChainRegistry::resetInstanceForTests();
        // The last validation is stamped with the fake clock's current time, so by that clock the
        // registry's validation is zero milliseconds old.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        loopback = std::make_shared<LoopbackHttpClient>();
        HttpClient::install(loopback);
        front = std::make_unique<LocalHttpServer>(LocalHttpServer::Transport::tls);
        // A POST to /rpc on the front is passed on to the node, so https callers get the real
        // chain's answers.
        front->route("POST", QStringLiteral("/rpc"), LocalHttpServer::forwardTo(QUrl(node->url())));
    }
    void TearDown() override
    {
        // The screen keeps a reference to the graph, so the widgets have to go before it.
        // Tear-down also runs after an early return from SetUp, when these pointers are still null
        // and resetting them does nothing.
        host.reset();
        graph.reset();
        // Requests still in flight are given time to end while the front and the installed client
        // exist. The result is ignored, so a timeout here does not fail the test.
        spinUntil([] { return NetworkHttpClient::requestsInFlight() == 0; });
        front.reset();
        HttpClient::install(nullptr);
        ChainRegistry::resetInstanceForTests();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }
    QString frontUrl() const { return front->url(QStringLiteral("/rpc")).toString(); }

    // Builds the wallet, the host and the screen in that order, then waits for the first health
    // run to finish counting. The result is null if the screen never appeared, which is why
    // callers assert on it before use.
    NetworksSettingsScreen* openNetworks()
    {
        graph = std::make_unique<ProviderGraph>();
        graph->fill<WalletProvider>(ProviderGraph::Slot::wallet, [](ProviderGraph&) { return new WalletProvider(withoutPassLoads()); });
        EXPECT_TRUE(spinUntil([&] { return !graph->walletProvider().isBootstrapping(); }));
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(900, 1100);
        host->show();
        // Connected before the screen is pushed, so notices raised while it opens are recorded
        // too. The import test compares the whole list and would miss an early one otherwise.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        NetworksSettingsScreen::Options options;
        // Registry health and validation are replaced by a default value and a coroutine that ends
        // at once, which leaves the network checks as the part that does real work.
        options.registryHealth = [] { return NetworksSettingsScreen::RegistryHealth{}; };
        options.validateRegistry = []() -> QCoro::Task<void> { co_return; };
        options.chainListBaseUrl = chainList.url();
        // The options are captured by value because this builder can run after the local variable
        // is gone, while the graph is reached through the fixture, which outlives the page.
        host->navigator()->push(new WalletPageRoute([this, options] { return new NetworksSettingsScreen(*graph, options); },
                                                    QStringLiteral("Networks")));
        EXPECT_TRUE(spinUntil([&] { return screen() && screen()->healthRuns() >= 1; }, 20s));
        return screen();
    }
    NetworksSettingsScreen* screen() const { return host ? host->findChild<NetworksSettingsScreen*>() : nullptr; }
    // Gives the last overlay in the host's list, or null when none is open. The host is
    // dereferenced without a test, so it must already exist.
    Overlay* overlay() const
    {
        const auto open = host->overlays();
        return open.empty() ? nullptr : open.back();
    }
    // The assertion leaves only this helper, so a missing widget marks the test as failed but the
    // test body carries on. The short spin lets the event loop handle what the click set off.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(15ms);
    }
    QLineEdit* field(const QString& name) const { return overlay() ? overlay()->findChild<QLineEdit*>(name) : nullptr; }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<LoopbackHttpClient> loopback;
    std::unique_ptr<LocalHttpServer> front;
    LocalHttpServer chainList;
    std::unique_ptr<ProviderGraph> graph;
    std::unique_ptr<OverlayHost> host;
    QStringList notices;
};

TEST_F(NetworksLocalNodeTest, TheNodeIsHealthyAndServesEveryProbedMethodBehindTls)
{
    ChainModel local;
    local.chainId = LocalEvmNode::chainId;
    local.rpcUrl = node->url();
    EXPECT_EQ(await(rpc_checks::checkRpcHealth(local)), NetworkRpcHealthStatus::healthy);
    // The address is unchanged and only the expected chain differs: a node that answers for 1337
    // when 1 is wanted counts as unreachable, not as healthy.
    local.chainId = 1;
    EXPECT_EQ(await(rpc_checks::checkRpcHealth(local)), NetworkRpcHealthStatus::unreachable) << "another chain's node";

    const RpcCapabilityProbeResult probed = await(rpc_checks::probeEvmRpcCapabilities(LocalEvmNode::chainId, {}, frontUrl()));
    EXPECT_TRUE(probed.reachable);
    EXPECT_EQ(probed.endpoint, frontUrl());
    EXPECT_EQ(probed.chainId, LocalEvmNode::chainId);
    EXPECT_EQ(probed.error, std::nullopt);
    // List equality also fixes the order of the methods, so a reordered probe fails here even if
    // each method is served.
    const QList<QPair<QString, bool>> allServed{{"eth_chainId", true}, {"eth_getBalance", true}, {"eth_call", true}, {"eth_feeHistory", true}};
    EXPECT_EQ(probed.methods, allServed);

    // A dead https endpoint first: the node behind it answers; with 1 expected, the mismatch.
    const QString dead = QStringLiteral("https://127.0.0.1:1/rpc");
    const RpcCapabilityProbeResult mismatched = await(rpc_checks::probeEvmRpcCapabilities(1, {frontUrl()}, dead));
    // The endpoint that answered is reported even though its chain id was refused, which shows
    // that the probe moved past the dead address.
    EXPECT_EQ(mismatched.endpoint, frontUrl());
    EXPECT_EQ(mismatched.error, QStringLiteral("RPC chainId mismatch: expected 1, got 1337"));
}

TEST_F(NetworksLocalNodeTest, EditorSaveKeepsOnlyTheEndpointsThatServeTheChainAndSwitches)
{
    NetworksSettingsScreen* s = openNetworks();
    ASSERT_NE(s, nullptr);
    click(s->findChild<QWidget*>(QStringLiteral("addCustomNetworkButton")));
    ASSERT_TRUE(spinUntil([&] { return host->findChild<CustomNetworkEditorSheet*>() != nullptr; }));
    const QString dead = QStringLiteral("https://127.0.0.1:1/rpc");
    field(QStringLiteral("editorChainId"))->setText(QStringLiteral("1337"));
    field(QStringLiteral("editorName"))->setText(QStringLiteral("Local node"));
    field(QStringLiteral("editorSymbol"))->setText(QStringLiteral("eth"));
    field(QStringLiteral("editorRpcUrl"))->setText(dead);
    // The only working endpoint is placed among the fallbacks, between two dead ones in the
    // overall order, so the save has to pick it out by probing.
    field(QStringLiteral("editorFallbacks"))->setText(frontUrl() + QStringLiteral(", https://127.0.0.1:2/other"));
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Custom network saved")); }, 30s)) << notices.join(u'|').toStdString();
    WalletProvider& wallet = graph->walletProvider();
    ASSERT_EQ(wallet.customNetworks().size(), 1);
    const ChainModel saved = wallet.customNetworks().first();
    // The front moves up from fallback to main address, and both dead addresses are dropped, which
    // leaves the fallback list empty.
    EXPECT_EQ(saved.rpcUrl, frontUrl());
    EXPECT_EQ(saved.rpcUrls, QStringList{});
    // Typed as "eth", the symbol is stored in capitals.
    EXPECT_EQ(saved.symbol, QStringLiteral("ETH"));
    EXPECT_TRUE(saved.supportsEip1559) << "the node answers eth_feeHistory";
    EXPECT_EQ(wallet.currentChain().chainId, LocalEvmNode::chainId);
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(NetworksLocalNodeTest, ImportVerifiesTheListedEndpointsAndWarnsAboutThePlainOne)
{
    // The listing gives the chain id as a string and puts the https front before the node's plain
    // http address, so both lead to the same chain.
    const QJsonArray chains{QJsonObject{{"name", "Ganache Local"},
                                        {"chainId", "1337"},
                                        {"nativeCurrency", QJsonObject{{"symbol", "eth"}}},
                                        {"rpc", QJsonArray{frontUrl(), node->url()}},
                                        {"explorers", QJsonArray{QJsonObject{{"url", "https://explorer.local"}}}}}};
    chainList.route("GET", QStringLiteral("*"), ScriptedResponse::json(QJsonDocument(chains).toJson()));
    NetworksSettingsScreen* s = openNetworks();
    ASSERT_NE(s, nullptr);
    click(s->findChild<QWidget*>(QStringLiteral("importChainListButton")));
    ASSERT_TRUE(spinUntil([&] { return host->findChild<ChainListImportSheet*>() != nullptr; }));
    field(QStringLiteral("importReference"))->setText(QStringLiteral("1337"));
    click(overlay()->findChild<QWidget*>(QStringLiteral("importConfirm")));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Imported Ganache Local from ChainList")); }, 30s))
        << notices.join(u'|').toStdString();
    // The exact list means one warning, for the plain address only, raised before the success
    // notice, and nothing else.
    EXPECT_EQ(notices, (QStringList{*ChainRegistry::insecureEvmRpcTransportWarning(1337, node->url()),
                                    QStringLiteral("Imported Ganache Local from ChainList")}));
    WalletProvider& wallet = graph->walletProvider();
    ASSERT_EQ(wallet.customNetworks().size(), 1);
    const ChainModel imported = wallet.customNetworks().first();
    EXPECT_EQ(imported.rpcUrl, frontUrl());
    // Unlike the dead addresses in the editor test, the plain http one serves the chain, so it is
    // kept as a fallback despite the warning.
    EXPECT_EQ(imported.rpcUrls, QStringList{node->url()});
    EXPECT_EQ(imported.explorerUrl, QStringLiteral("https://explorer.local"));
    EXPECT_EQ(wallet.currentChain().chainId, LocalEvmNode::chainId);

    // The imported network shows among the custom ones and turns green on the next run.
    await(s->validateNetworkHealth(true));
    EXPECT_EQ(s->healthOf(LocalEvmNode::chainId), NetworkRpcHealthStatus::healthy);
}

} // namespace
} // namespace corvane::test
