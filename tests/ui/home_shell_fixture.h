// A home shell over a real wallet state with scripted refreshes, mini balances and prices.
#pragma once

#include "features/redesign/corvane_redesign_shell.h"

#include "core/chain_registry.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "state/settings_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "utils/errors.h"
#include "utils/logger.h"

#include "support/await.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_test_access.h"
#include "ui/ui_test_support.h"

#include <QAction>
#include <QCoro/QCoroSignal>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace corvane::test {

using namespace std::chrono_literals;

/// Answers every request as a refused connection and remembers what was asked.
class RefusingHttpClient : public HttpClient {
public:
    QList<QUrl> urls;
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        urls.append(request.url);
        HttpResponse response;
        response.failure = HttpFailure::transport;
        response.errorText = QStringLiteral("Connection refused");
        response.neverSent = true;
        co_return response;
    }
};

/// A price source of the simple-price kind: every asked id costs 100 with a 24 h change of
/// 2 % in the asked currency; any other request is refused as by a down host.
class SimplePriceHttpClient : public HttpClient {
public:
    QList<QUrl> urls;
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        urls.append(request.url);
        HttpResponse response;
        if (!request.url.path().endsWith(QLatin1String("/simple/price"))) {
            response.failure = HttpFailure::transport;
            response.errorText = QStringLiteral("Connection refused");
            response.neverSent = true;
            co_return response;
        }
        const QUrlQuery query(request.url);
        const QString currency = query.queryItemValue(QStringLiteral("vs_currencies"));
        QJsonObject body;
        for (const QString& id : query.queryItemValue(QStringLiteral("ids")).split(u',', Qt::SkipEmptyParts)) {
            body.insert(id, QJsonObject{{currency, 100.0}, {currency + QStringLiteral("_24h_change"), 2.0}});
        }
        response.status = 200;
        response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        co_return response;
    }
    /// The ids of the simple-price requests, in order.
    QStringList askedIds() const
    {
        QStringList ids;
        for (const QUrl& url : urls) {
            if (url.path().endsWith(QLatin1String("/simple/price")))
                ids.append(QUrlQuery(url).queryItemValue(QStringLiteral("ids")));
        }
        return ids;
    }
};

/// A wait that ends when the test says so.
struct Gate {
    std::shared_ptr<QAction> signal = std::make_shared<QAction>();
    QCoro::Task<void> wait()
    {
        std::shared_ptr<QAction> s = signal;
        co_await qCoro(s.get(), &QAction::triggered);
    }
    void open() { signal->trigger(); }
};

class HomeShellTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ScreenRegistry::resetForTesting();
        PriceService::resetSharedStateForTests();
        http = std::make_shared<RefusingHttpClient>();
        HttpClient::install(http);
        prices = std::make_shared<SimplePriceHttpClient>();
        ClockTimer::setPollStepForTests(2ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        graph = std::make_unique<ProviderGraph>();
        graph->fill<WalletProvider>(ProviderGraph::Slot::wallet,
                                    [](ProviderGraph&) { return new WalletProvider(withoutPassLoads()); });
        wallet = &graph->walletProvider();
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        host.reset();
        graph.reset();
        spinFor(5ms);
        Logger::setHook({});
        ScreenRegistry::resetForTesting();
        ClockTimer::setPollStepForTests(0ms);
        HttpClient::install(nullptr);
        ChainRegistry::resetInstanceForTests();
        UiTest::TearDown();
    }

    /// The shell as the root page of a window, with the scripted seams.
    CorvaneRedesignShell& makeShell(CorvaneRedesignShell::Options options = {}, QSize size = {900, 860})
    {
        options.priceHttpClient = prices;
        if (!options.refreshWalletData) {
            options.refreshWalletData = [this](WalletProvider&, bool quick) -> QCoro::Task<void> {
                refreshes.append(quick);
                if (!refreshGates.isEmpty()) {
                    Gate gate = refreshGates.takeFirst();
                    co_await gate.wait();
                }
                if (refreshFailure) throw AppError(*refreshFailure);
            };
        }
        if (!options.loadMiniBalances) {
            options.loadMiniBalances = [this](int index, std::optional<QString> address, bool force,
                                              std::optional<SecretBytes>, QString currency) -> QCoro::Task<HomeMiniBalanceMap> {
                miniCalls.append({index, address, force, currency});
                HomeMiniBalanceMap result = miniResult;  // a copy: the task's result is moved out
                co_return result;
            };
        }
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        host->navigator()->push(new Route([this, options] { return shellPtr = new CorvaneRedesignShell(*graph, options); }));
        // Its first frame has run: the first live load started and the delayed steps count
        // from the clock as it stands now.
        EXPECT_TRUE(spinUntil([&] { return shellPtr && shellPtr->loadGeneration() >= 1; }));
        return *shellPtr;
    }
    CorvaneRedesignShell& shell() { return *shellPtr; }

    /// Lets the delayed start-up steps and their snapshot debounce run out: the background
    /// tabs are built, the forced load has ended and its market snapshots have been asked for,
    /// so nothing of the start-up lands during the test.
    void settleStartup()
    {
        clock->advance(9000);
        EXPECT_TRUE(spinUntil([&] {
            return shell().builtTabs().size() == 5 && shell().loadGeneration() >= 2 && !shell().isLoading();
        })) << "the start-up loads did not end";
        clock->advance(300);
        EXPECT_TRUE(spinUntil([&] { return !shell().isTrackedSnapshotRefreshPending(); }));
        // The start-up's mini balances wait on the phrase read; on a busy machine they land
        // after the loads above.
        EXPECT_TRUE(spinUntil([&] { return !shell().isMiniBalanceLoadPending(); }));
    }

    /// Moves the fake clock past the snapshot debounce and waits until the debounce has fired.
    void passSnapshotDebounce()
    {
        clock->advance(250);
        EXPECT_TRUE(spinUntil([&] { return !shell().isTrackedSnapshotRefreshPending(); }));
    }

    struct MiniCall {
        int index;
        std::optional<QString> address;
        bool force;
        QString currency;
    };

    std::shared_ptr<RefusingHttpClient> http;
    std::shared_ptr<SimplePriceHttpClient> prices;
    std::unique_ptr<ProviderGraph> graph;
    WalletProvider* wallet = nullptr;
    std::unique_ptr<OverlayHost> host;
    QPointer<CorvaneRedesignShell> shellPtr;
    QList<bool> refreshes;
    /// Each refresh waits for the next gate, while there is one.
    QList<Gate> refreshGates;
    std::optional<QString> refreshFailure;
    QList<MiniCall> miniCalls;
    HomeMiniBalanceMap miniResult;
};

} // namespace corvane::test
