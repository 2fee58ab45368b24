// What a user waits for after pressing Confirm Send: from the click on the wizard's shown
// Confirm button (its real widgets, offscreen) to the local node's answer to the wallet's
// eth_sendRawTransaction, that is the node holding the transfer. Beside it, in the same
// iteration, the node's own eth_sendRawTransaction round trip of a transfer signed beforehand
// (the floor). Goal: at most 50 ms above the floor; the difference is what the wallet does
// between the click and the broadcast (reads, signing, the screen's own work).
//
// The node is the ganache pinned beside the integration tests; without it the program says
// so and measures nothing. The wallet reaches the node through a loopback forwarding proxy,
// which sees when the broadcast arrives and when the node answers it; every request of the
// confirm path passes it, so its hop is part of the measured time (the floor through the same
// proxy is reported as floor_via_proxy_ms). The wizard is driven to its Preview step before
// each iteration, untimed, as a user would have done.
//
// Beside the verdict: click_handler_ms (the click's own handling, until the send first waits),
// to_arrival_ms (the click to the broadcast reaching the proxy), cpu_ms
// (this thread's CPU time from the click to the node's answer: the wallet's own work, the
// proxy's included), to_success_sheet_ms, and the reads the wallet made before it broadcast.
//
// Of the iterations the median counts: the node now and then leaves a request unanswered
// until the client's timeout, and such a run says nothing about the wallet.
#include "bench_summary.h"
#include "core/observability/app_zone.h"
#include "core/rpc_service.h"
#include "features/send/send_input_policy.h"
#include "features/send/unified_send_wizard_screen.h"
#include "integration/local_evm_node.h"
#include "platform/clipboard.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/admin_config_provider.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/platform_fixture.h"
#include "support/scripted_local_authentication.h"
#include "support/send_chain_stand_ins.h"
#include "support/unified_send_wizard_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "support/wallet_provider_transfers_test_access.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "utils/decimal_amount.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::test {
namespace {

using std::chrono::milliseconds;

// The node's first two deterministic accounts: the wallet's, and the floor's sender.
const char* kWalletKeyHex = "4f3edf983ac636a65a842ce7c78d9aa706d3b113bce9c46f30d7d21715b23b1d";
const char* kFloorKeyHex = "6cbed15c793ce57650b9877cf6fa156fbef513c4e6134f022a85b1ffdd59b2a1";
const QString kRecipient = QStringLiteral("0x3333333333333333333333333333333333333333");

// Only loopback hosts are reached; anything else is refused at once, as in the tests.
class LoopbackOnlyProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        if (host.isEmpty() || host == QLatin1String("localhost") || QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1)};
    }
};

/// Runs the event loop until `condition` holds or `limit` passes, without sleeping between
/// turns: a sleep would add its own latency to every reply the measured path waits for.
bool waitUntil(const std::function<bool()>& condition, milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(milliseconds(5));
    while (!condition()) {
        if (timer.elapsed() >= limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// CPU time of this thread: everything the wallet, the screen and the proxy do runs on it.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

/// Times one broadcast as the proxy sees it: the arrival of the request and the node's answer.
struct BroadcastWatch {
    QElapsedTimer clock;
    std::optional<qint64> arrivedNs;
    std::optional<qint64> answeredNs;
    double answeredCpuMs = 0;
    QStringList before;

    void arm()
    {
        arrivedNs.reset();
        answeredNs.reset();
        before.clear();
        clock.start();
    }
};

struct World {
    QString startError;
    std::unique_ptr<LocalEvmNode> node;
    std::unique_ptr<FaultInjectingRpcProxy> proxy;
    BroadcastWatch watch;
    bool watching = false;
    std::shared_ptr<ScriptedLocalAuthentication> auth;
    SendChainStandIns chains;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<AdminConfigProvider> adminConfig;
    std::unique_ptr<OverlayHost> host;
    std::shared_ptr<RpcService> direct;
    std::shared_ptr<RpcService> viaProxy;
    QString floorSender;

    World()
    {
        node = std::make_unique<LocalEvmNode>();
        startError = node->start();
        if (!startError.isEmpty()) return;
        proxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(node->url()));
        proxy->setRule([this](const QString& method, const QJsonObject&, int) {
            if (watching) {
                if (method == QLatin1String("eth_sendRawTransaction")) {
                    if (!watch.arrivedNs) watch.arrivedNs = watch.clock.nsecsElapsed();
                } else if (!watch.arrivedNs) {
                    watch.before.append(method);
                }
            }
            return ProxyAction::forward();
        });
        proxy->setAnswerObserver([this](const QString& method, int) {
            if (watching && method == QLatin1String("eth_sendRawTransaction") && !watch.answeredNs) {
                watch.answeredNs = watch.clock.nsecsElapsed();
                watch.answeredCpuMs = threadCpuMs();
            }
        });

        PreferencesStore::install(std::make_shared<MemoryPreferencesStore>());
        SecureStore::install(std::make_shared<MemorySecureStore>());
        auth = std::make_shared<ScriptedLocalAuthentication>();
        LocalAuthentication::install(auth);
        Clipboard::install(std::make_shared<MemoryClipboard>());
        chains.install();
        WalletProviderOptions options;
        options.postBroadcastRefreshDelay = [](qint64) { return milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        waitUntil([&] { return !wallet->isBootstrapping(); }, milliseconds(10000));
        ChainModel chain;
        chain.chainId = LocalEvmNode::chainId;
        chain.name = QStringLiteral("Local node");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = proxy->url();
        chain.explorerUrl = QStringLiteral("https://explorer.test/");
        chain.supportsEip1559 = true;
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(LocalEvmNode::chainId)));
        const EvmPrivateKey key(SecretBytes(QByteArray::fromHex(kWalletKeyHex)));
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(key);

        direct = std::make_shared<RpcService>(node->url(), QStringList{}, RpcService::Options{LocalEvmNode::chainId, {}});
        viaProxy = std::make_shared<RpcService>(proxy->url(), QStringList{}, RpcService::Options{LocalEvmNode::chainId, {}});
        const BigInt balanceWei = await(direct->getBalance(key.address()));
        WalletProviderTransfersTestAccess{*wallet}.setNativeBalanceWei(balanceWei);
        WalletProviderTestAccess{*wallet}.setBalance(formatAtomicToInput(balanceWei, 18));
        chains.weiHex = QStringLiteral("0x") + toHexString(balanceWei);
        floorSender = EvmPrivateKey(SecretBytes(QByteArray::fromHex(kFloorKeyHex))).address();

        adminConfig = std::make_unique<AdminConfigProvider>();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(800, 1100);
        host->show();
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
    }

    ~World()
    {
        if (!startError.isEmpty()) return;
        host.reset();
        settleNetwork();
        adminConfig.reset();
        // Coroutines of wallet state may still wait on a reply; it stays for them.
        keepUntilExit(wallet);
        chains.uninstall();
        LocalAuthentication::install(nullptr);
        Clipboard::install(nullptr);
        PreferencesStore::install(nullptr);
        SecureStore::install(nullptr);
        proxy.reset();
        node.reset();
    }

    /// The shown widget of that name; a closed wizard or sheet may linger hidden until its
    /// deferred deletion.
    QWidget* shown(const char* name) const
    {
        for (QWidget* widget : host->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (widget->isVisible()) return widget;
        return nullptr;
    }

    bool click(const char* name)
    {
        QWidget* widget = shown(name);
        if (!widget) return false;
        QTest::mouseClick(widget, Qt::LeftButton);
        return true;
    }

    /// Opens the wizard as the home shell does and takes it to the Preview step of a native
    /// transfer; empty when it got there, else where it stopped.
    QString openAtPreview(QPointer<UnifiedSendWizardScreen>& screen, std::shared_ptr<std::optional<QVariant>> result)
    {
        UnifiedSendWizardScreen::Options options;
        options.loader = chains.loaderOptions();
        auto* route = new Route([this, options, &screen] {
            screen = new UnifiedSendWizardScreen(*wallet, *adminConfig, std::nullopt, options);
            return screen.data();
        });
        AppZone::spawn([](Navigator* navigator, Route* pushed, std::shared_ptr<std::optional<QVariant>> out)
                           -> QCoro::Task<void> { *out = co_await navigator->pushForResult(pushed); }(
                               host->navigator(), route, result));
        if (!waitUntil([&] { return screen && !screen->isLoadingAssets(); }, milliseconds(10000))) return "assets";
        if (!click("sendContinueButton")) return "asset step";
        if (!waitUntil([&] { return screen->step() == 1; }, milliseconds(5000))) return "recipient step";
        QTest::keyClicks(screen->findChild<QLineEdit*>("sendRecipientField"), kRecipient);
        if (!click("sendContinueButton")) return "recipient continue";
        if (!waitUntil([&] { return screen->step() == 2; }, milliseconds(5000))) return "amount step";
        if (!waitUntil([&] { return !UnifiedSendWizardScreenTestAccess{*screen}.loadingFees(); }, milliseconds(15000)))
            return "fees";
        QTest::keyClicks(screen->findChild<QLineEdit*>("sendAmountField"), QStringLiteral("0.001"));
        if (!waitUntil([&] { return !screen->isBuildingPreview(); }, milliseconds(15000))) return "amount";
        if (!click("sendContinueButton")) return "amount continue";
        if (!waitUntil([&] { return screen->step() == 3 && !screen->isBuildingPreview(); }, milliseconds(15000)))
            return "preview: " + screen->previewError().value_or(QString());
        if (!waitUntil([&] { return screen->gasOptions().has_value(); }, milliseconds(15000))) return "gas options";
        if (!shown("sendConfirmButton")) return "no Confirm Send";
        return {};
    }

    /// A transfer of the floor's sender, signed now with every field given, so that its
    /// broadcast is the only request.
    QString presignedTransfer()
    {
        const BigInt nonce = *parseBigIntHex(
            await(direct->rawRequest(QStringLiteral("eth_getTransactionCount"), {floorSender, QStringLiteral("pending")}))
                .toString());
        EvmTransactionRequest transfer;
        transfer.to = kRecipient;
        transfer.gasLimit = 21000;
        transfer.value = BigInt(1'000'000'000'000LL);
        transfer.maxFeePerGas = BigInt(20'000'000'000LL);
        transfer.maxPriorityFeePerGas = BigInt(1'000'000'000LL);
        const EvmPrivateKey key(SecretBytes(QByteArray::fromHex(kFloorKeyHex)));
        return await(direct->signTransactionHex(LocalEvmNode::chainId, key, nonce, std::move(transfer)));
    }

    double roundTripMs(RpcService& client)
    {
        const QString raw = presignedTransfer();
        QElapsedTimer timer;
        timer.start();
        const QJsonValue hash = await(client.rawRequest(QStringLiteral("eth_sendRawTransaction"), {raw}));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(hash);
        return ms;
    }
};

std::unique_ptr<World> g_world;

void BM_ConfirmToBroadcastBesideRawSend(benchmark::State& state)
{
    World& w = *g_world;
    std::vector<double> measured;
    std::vector<double> arrived;
    std::vector<double> sheet;
    std::vector<double> floors;
    std::vector<double> proxiedFloors;
    std::vector<double> cpu;
    std::vector<double> handler;
    QStringList readsBefore;
    for (auto _ : state) {
        QPointer<UnifiedSendWizardScreen> screen;
        auto result = std::make_shared<std::optional<QVariant>>();
        const QString stopped = w.openAtPreview(screen, result);
        if (!stopped.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("the wizard stopped before Confirm: ") + stopped));
            break;
        }
        // Work the opening started (fee polls, lookups) is done before the click.
        settleNetwork(milliseconds(3000));

        // A send above the re-authentication threshold asks once more at Confirm: the device
        // answers it, as a user would.
        w.auth->queue(ScriptedLocalAuthentication::Answer::success);
        w.watch.arm();
        w.watching = true;
        const double clickCpuMs = threadCpuMs();
        const qint64 clickNs = w.watch.clock.nsecsElapsed();
        w.click("sendConfirmButton");
        handler.push_back(double(w.watch.clock.nsecsElapsed() - clickNs) / 1e6);
        const bool answered = waitUntil([&] { return w.watch.answeredNs.has_value(); }, milliseconds(30000));
        w.watching = false;
        if (!answered) {
            state.SkipWithError("the broadcast never reached the node");
            break;
        }
        const double ms = double(*w.watch.answeredNs - clickNs) / 1e6;
        measured.push_back(ms);
        arrived.push_back(double(*w.watch.arrivedNs - clickNs) / 1e6);
        cpu.push_back(w.watch.answeredCpuMs - clickCpuMs);
        readsBefore = w.watch.before;
        state.SetIterationTime(ms / 1e3);

        if (!waitUntil([&] { return w.shown("sendSuccessHash") != nullptr; }, milliseconds(30000))) {
            state.SkipWithError("no success sheet");
            break;
        }
        sheet.push_back(double(w.watch.clock.nsecsElapsed() - clickNs) / 1e6);
        w.click("sendSuccessDone");
        waitUntil([&] { return result->has_value(); }, milliseconds(10000));
        settleNetwork(milliseconds(5000));

        // Nothing here runs an event loop of its own, so the closed pages are deleted now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        floors.push_back(w.roundTripMs(*w.direct));
        proxiedFloors.push_back(w.roundTripMs(*w.viaProxy));
    }
    if (measured.empty()) return;
    const double m = median(measured);
    const double f = median(floors);
    state.counters["measured_ms"] = m;
    state.counters["floor_ms"] = f;
    state.counters["over_floor_ms"] = m - f;
    state.counters["ratio"] = m / f;
    state.counters["aim_over_ms"] = 50;
    state.counters["floor_via_proxy_ms"] = median(proxiedFloors);
    state.counters["to_arrival_ms"] = median(arrived);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["click_handler_ms"] = median(handler);
    state.counters["to_success_sheet_ms"] = median(sheet);
    state.counters["worst_ms"] = *std::max_element(measured.begin(), measured.end());
    state.counters["reads_before_broadcast"] = double(readsBefore.size());
    state.SetLabel(("before the broadcast: " + readsBefore.join(QStringLiteral(", "))).toStdString());
}
BENCHMARK(BM_ConfirmToBroadcastBesideRawSend)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane::test

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QNetworkProxyFactory::setApplicationProxyFactory(new corvane::test::LoopbackOnlyProxyFactory);
    QCoreApplication::setOrganizationName(QStringLiteral("CorvaneBench"));
    QCoreApplication::setApplicationName(QStringLiteral("send_latency_bench"));
    corvane::test::g_world = std::make_unique<corvane::test::World>();
    if (!corvane::test::g_world->startError.isEmpty()) {
        // As a verdict line, so that scripts/bench.sh lists the skip among the verdicts.
        std::printf("summary: skipped, no local EVM node: %s\n", qPrintable(corvane::test::g_world->startError));
        corvane::test::g_world.reset();
        return 0;
    }
    const int status = corvane::bench::runBenchmarks(argc, argv);
    corvane::test::g_world.reset();
    return status;
}
