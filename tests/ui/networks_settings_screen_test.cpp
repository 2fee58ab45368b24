// The networks screen over real wallet state: health dots from real HTTP answers on loopback
// servers (plain and TLS), the non-EVM banner and sheet, the capability probe, the custom
// network editor, the ChainList import and the screen's lists, through the widgets.
#include "core/network_service.h"
#include "features/settings/built_in_network_question.h"
#include "features/settings/chainlist_import_sheet.h"
#include "features/settings/custom_network_editor_sheet.h"
#include "features/settings/network_form_rules.h"
#include "features/settings/networks_settings_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/settings_screens_registration.h"
#include "platform/network_http_client.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/snack_bar_host.h"
#include "features/redesign/shell_bottom_bar.h"

#include "support/drawn_layout_check.h"
#include "support/local_http_server.h"
#include "support/loopback_http_client.h"
#include "ui/home_shell_fixture.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

namespace corvane::test {
namespace {

QByteArray rpcResult(const QJsonValue& result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson(QJsonDocument::Compact);
}

QString methodOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object().value(QStringLiteral("method")).toString();
}

/// A node stand-in of chain `chainIdHex` that serves the four probed methods.
LocalHttpServer::Handler nodeStandIn(const QString& chainIdHex)
{
    return [chainIdHex](const RecordedRequest& request) {
        const QString method = methodOf(request);
        if (method == QLatin1String("eth_chainId")) return ScriptedResponse::json(rpcResult(chainIdHex));
        if (method == QLatin1String("eth_feeHistory"))
            return ScriptedResponse::json(rpcResult(QJsonObject{{"oldestBlock", "0x1"}, {"baseFeePerGas", QJsonArray{"0x1"}}}));
        return ScriptedResponse::json(rpcResult(QStringLiteral("0x0")));
    };
}

ChainModel customNetwork(qint64 chainId, const QString& name, QString rpcUrl, QStringList fallbacks = {},
                         ChainFamily family = ChainFamily::evm)
{
    ChainModel chain;
    chain.chainId = chainId;
    chain.name = name;
    chain.symbol = QStringLiteral("TST");
    chain.rpcUrl = std::move(rpcUrl);
    chain.rpcUrls = std::move(fallbacks);
    chain.isCustom = true;
    chain.chainFamily = family;
    return chain;
}

class NetworksScreenTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        loopback = std::make_shared<LoopbackHttpClient>();
        HttpClient::install(loopback);
    }
    void TearDown() override
    {
        host.reset();
        spinUntil([] { return NetworkHttpClient::requestsInFlight() == 0; });
        HomeShellTest::TearDown();
    }

    NetworksSettingsScreen::Options options()
    {
        NetworksSettingsScreen::Options o;
        o.registryHealth = [this] { return registryHealth; };
        o.validateRegistry = [this]() -> QCoro::Task<void> {
            ++registryValidations;
            co_return;
        };
        o.chainListBaseUrl = chainList.url();
        return o;
    }
    NetworksSettingsScreen* openNetworks(QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        const NetworksSettingsScreen::Options o = options();
        host->navigator()->push(new WalletPageRoute([this, o] { return new NetworksSettingsScreen(*graph, o); }, QStringLiteral("Networks")));
        EXPECT_TRUE(spinUntil([&] { return screen() && screen()->healthRuns() >= 1; }));
        spinFor(10ms);
        return screen();
    }
    NetworksSettingsScreen* screen() const { return host ? host->findChild<NetworksSettingsScreen*>() : nullptr; }
    Overlay* overlay() const
    {
        const auto open = host->overlays();
        return open.empty() ? nullptr : open.back();
    }
    void click(QWidget* target)
    {
        // A page rebuilt a moment ago is laid out on the next turns of the loop.
        QPointer<QWidget> w(target);
        ASSERT_FALSE(w.isNull());
        spinFor(5ms);
        ASSERT_FALSE(w.isNull()) << "gone before the click";
        ASSERT_TRUE(w->isVisible());
        // Clicks land where the widget is drawn: bring it into its list's view first.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w, 0, 40);
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(15ms);
    }
    /// The shown cards, by name, in order.
    QStringList cardNames() const
    {
        QStringList out;
        for (QWidget* w : screen()->findChildren<QWidget*>(QStringLiteral("networkCard")))
            if (w->isVisible()) out.append(w->accessibleName());
        return out;
    }
    QWidget* card(qint64 chainId) const
    {
        for (QWidget* w : screen()->findChildren<QWidget*>(QStringLiteral("networkCard")))
            if (w->isVisible() && w->property("chainId").toLongLong() == chainId) return w;
        return nullptr;
    }
    /// The colour the card's dot is drawn in.
    QColor dotColor(qint64 chainId) const
    {
        QWidget* c = card(chainId);
        if (!c) return {};
        QWidget* dot = c->findChild<QWidget*>(QStringLiteral("networkHealthDot"));
        if (!dot || dot->width() <= 0) return {};
        const QImage image = dot->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    QStringList visibleTexts(QWidget* root) const
    {
        QStringList out;
        for (QLabel* l : root->findChildren<QLabel*>())
            if (l->isVisible() && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }
    CustomNetworkEditorSheet* editor() const { return host->findChild<CustomNetworkEditorSheet*>(); }
    QLineEdit* field(const QString& name) const { return overlay() ? overlay()->findChild<QLineEdit*>(name) : nullptr; }
    CustomNetworkEditorSheet* openEditor()
    {
        spinFor(10ms);
        click(screen()->findChild<QWidget*>(QStringLiteral("addCustomNetworkButton")));
        EXPECT_TRUE(spinUntil([&] { return editor() != nullptr && editor()->isVisible(); }));
        return editor();
    }
    void fill(const QString& chainId, const QString& rpc, const QString& fallbacks = {}, const QString& name = QStringLiteral("Test net"),
              const QString& symbol = QStringLiteral("tst"))
    {
        field(QStringLiteral("editorChainId"))->setText(chainId);
        field(QStringLiteral("editorName"))->setText(name);
        field(QStringLiteral("editorSymbol"))->setText(symbol);
        field(QStringLiteral("editorRpcUrl"))->setText(rpc);
        field(QStringLiteral("editorFallbacks"))->setText(fallbacks);
    }
    void chooseFamily(const QString& family)
    {
        auto* box = overlay()->findChild<QComboBox*>(QStringLiteral("editorFamily"));
        ASSERT_NE(box, nullptr);
        const int index = box->findText(family);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        spinFor(5ms);
    }
    QString fieldError(const QString& name) const
    {
        auto* label = overlay()->findChild<QLabel*>(name + QStringLiteral("Error"));
        return label && label->isVisible() ? label->text() : QString();
    }
    void closeOverlay()
    {
        if (Overlay* o = overlay()) o->close();
        spinUntil([&] { return overlay() == nullptr; });
    }

    std::shared_ptr<LoopbackHttpClient> loopback;
    LocalHttpServer rpc;
    LocalHttpServer tls{LocalHttpServer::Transport::tls};
    LocalHttpServer chainList;
    NetworksSettingsScreen::RegistryHealth registryHealth;
    int registryValidations = 0;
    QStringList notices;
};

TEST(NetworkFormRules, ReadUrlsListsAndChainIdsStrictly)
{
    using namespace network_form;
    EXPECT_TRUE(isValidHttpUrl(QStringLiteral("https://rpc.example/v1/KEY")));
    EXPECT_TRUE(isValidHttpUrl(QStringLiteral("HTTPS://rpc.example")));
    EXPECT_TRUE(isValidHttpUrl(QStringLiteral("https://")));
    EXPECT_FALSE(isValidHttpUrl(QStringLiteral("http://rpc.example")));
    EXPECT_FALSE(isValidHttpUrl(QStringLiteral("wss://rpc.example")));
    EXPECT_FALSE(isValidHttpUrl(QStringLiteral(" https://rpc.example"))) << "not trimmed here";
    EXPECT_EQ(splitCsv(QStringLiteral("a, ,b,a")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(splitCsv(QStringLiteral("")), QStringList{});
    EXPECT_EQ(toNullableTrimmed(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(toNullableTrimmed(QStringLiteral(" id ")), QStringLiteral("id"));

    const QList<std::pair<QString, std::optional<qint64>>> chainIds{
        {QStringLiteral("8453"), 8453},
        {QStringLiteral(" 0x2105 "), 8453},
        {QStringLiteral("+5"), 5},
        {QStringLiteral("-1"), -1},
        {QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("9223372036854775808"), std::nullopt},
        {QStringLiteral("99999999999999999999999"), std::nullopt},
        {QStringLiteral("0x8000000000000000"), std::nullopt},
        {QStringLiteral("0xffffffffffffffffff"), std::nullopt},
        {QStringLiteral("0x"), std::nullopt},
        {QStringLiteral("0x0x10"), std::nullopt},
        {QStringLiteral("1e3"), std::nullopt},
        {QStringLiteral("12 3"), std::nullopt},
        {QString::fromUtf8("\u0663"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const auto& [text, expected] : chainIds) EXPECT_EQ(readChainIdField(text), expected) << text.toStdString();
}

TEST_F(NetworksScreenTest, HealthTellsFastSlowWrongAndUselessAnswersApart)
{
    rpc.route("POST", QStringLiteral("/fast"), [this](const RecordedRequest&) {
        clock->advance(2000);
        return ScriptedResponse::json(rpcResult(QStringLiteral("0x539")));
    });
    rpc.route("POST", QStringLiteral("/slow"), [this](const RecordedRequest&) {
        clock->advance(2100);
        return ScriptedResponse::json(rpcResult(QStringLiteral("0x539")));
    });
    rpc.route("POST", QStringLiteral("/other-chain"), ScriptedResponse::json(rpcResult(QStringLiteral("0x1"))));
    rpc.route("POST", QStringLiteral("/bare"), ScriptedResponse::json(rpcResult(QStringLiteral("0x"))));
    rpc.route("POST", QStringLiteral("/number"), ScriptedResponse::json(rpcResult(1337)));
    rpc.route("POST", QStringLiteral("/no-prefix"), ScriptedResponse::json(rpcResult(QStringLiteral("539"))));
    rpc.route("POST", QStringLiteral("/object"), ScriptedResponse::json(rpcResult(QJsonObject{{"id", "0x539"}})));
    rpc.route("POST", QStringLiteral("/huge"),
              ScriptedResponse::json("{\"result\":\"0x539\",\"pad\":\"" + QByteArray(70 * 1024, 'x') + "\"}"));
    rpc.route("POST", QStringLiteral("/limited"), ScriptedResponse::json(R"({"error":{"code":-32005,"message":"rate limited"}})", 429));
    // A slow failure before the answering endpoint does not count against it.
    rpc.route("POST", QStringLiteral("/slow-failure"), [this](const RecordedRequest&) {
        clock->advance(3000);
        return ScriptedResponse::text("busy", 503);
    });
    auto url = [this](const char* path) { return rpc.url(QString::fromLatin1(path)).toString(); };

    struct Case {
        const char* why;
        QString rpcUrl;
        QStringList fallbacks;
        NetworkRpcHealthStatus expected;
    };
    const QList<Case> cases{
        {"2.0 s is healthy", url("/fast"), {}, NetworkRpcHealthStatus::healthy},
        {"2.1 s is degraded", url("/slow"), {}, NetworkRpcHealthStatus::degraded},
        {"another chain first is unreachable", url("/other-chain"), {url("/fast")}, NetworkRpcHealthStatus::unreachable},
        {"useless answers move on", url("/bare"), {url("/number"), url("/no-prefix"), url("/object"), url("/fast")},
         NetworkRpcHealthStatus::healthy},
        {"an oversized answer and a rate limit move on", url("/huge"), {url("/limited"), url("/fast")}, NetworkRpcHealthStatus::healthy},
        {"time of failed candidates is not counted", url("/slow-failure"), {QStringLiteral("  "), url("/fast")},
         NetworkRpcHealthStatus::healthy},
        {"nothing answers", QStringLiteral("not a url"), {url("/missing")}, NetworkRpcHealthStatus::unreachable},
    };
    for (const Case& c : cases) {
        rpc.clearRequests();
        const NetworkRpcHealthStatus status = await(rpc_checks::checkRpcHealth(customNetwork(1337, QStringLiteral("n"), c.rpcUrl, c.fallbacks)));
        EXPECT_EQ(status, c.expected) << c.why;
    }
    // The wrong chain's network stopped at its first endpoint.
    rpc.clearRequests();
    await(rpc_checks::checkRpcHealth(customNetwork(1337, QStringLiteral("n"), url("/other-chain"), {url("/fast")})));
    EXPECT_TRUE(rpc.requestsTo(QStringLiteral("/fast")).isEmpty());
    // Each request is the JSON-RPC call with the JSON content type.
    const RecordedRequest sent = rpc.requestsTo(QStringLiteral("/other-chain")).value(0);
    EXPECT_EQ(sent.header("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body, (QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "eth_chainId"}, {"params", QJsonArray{}}}));
}

TEST_F(NetworksScreenTest, HealthRunsOncePer300SecondsAndNeverTwiceAtOnce)
{
    int held = 0;
    rpc.route("POST", QStringLiteral("/node"), [&held](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(rpcResult(QStringLiteral("0x539")));
        r.delayMs = 150;
        ++held;
        return r;
    });
    rpc.route("POST", QStringLiteral("/solana"), ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})"));
    await(wallet->addOrUpdateCustomNetwork(customNetwork(1337, QStringLiteral("Local node"), rpc.url(QStringLiteral("/node")).toString())));
    await(wallet->addOrUpdateCustomNetwork(
        customNetwork(100002, QStringLiteral("My Solana"), rpc.url(QStringLiteral("/solana")).toString(), {}, ChainFamily::solana)));
    NetworksSettingsScreen* s = openNetworks();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(registryValidations, 1);
    EXPECT_EQ(held, 1);
    EXPECT_EQ(s->healthOf(1337), NetworkRpcHealthStatus::healthy);
    EXPECT_EQ(dotColor(1337), QColor::fromRgba(0xFF00D98B));
    EXPECT_EQ(dotColor(100002), QColor::fromRgba(0xFFFF4D6A)) << "a Solana endpoint does not speak eth_chainId";
    EXPECT_EQ(dotColor(1), QColor::fromRgba(0xFFFF4D6A)) << "the offline built-ins";

    // Within 300 s an unforced run does nothing; a pull and a forced call during a run add none.
    await(s->validateNetworkHealth(false));
    EXPECT_EQ(held, 1);
    auto forced = s->validateNetworkHealth(true);
    ASSERT_TRUE(s->isHealthRunning());
    await(s->pullToRefresh()->trigger());
    await(s->validateNetworkHealth(true));
    await(std::move(forced));
    EXPECT_EQ(held, 2);
    EXPECT_EQ(s->healthRuns(), 2);
    clock->advance(299'000);
    await(s->validateNetworkHealth(false));
    EXPECT_EQ(s->healthRuns(), 2);
    clock->advance(1'000);
    await(s->validateNetworkHealth(false));
    EXPECT_EQ(s->healthRuns(), 3);

    // A network added meanwhile is unknown (grey) until the next run.
    await(wallet->addOrUpdateCustomNetwork(customNetwork(31337, QStringLiteral("Later"), rpc.url(QStringLiteral("/node")).toString())));
    ASSERT_TRUE(spinUntil([&] { return card(31337) != nullptr; }));
    EXPECT_EQ(dotColor(31337), QColor::fromRgba(0xFF8B9BB4));
}

TEST_F(NetworksScreenTest, BannerCountsTroubledFamiliesAndTheSheetListsThemInOrder)
{
    EXPECT_EQ(NetworksSettingsScreen::bannerText(1), QStringLiteral("1 chain is degraded"));
    registryHealth = {{ChainFamily::solana, ChainHealth::healthy}, {ChainFamily::bitcoin, ChainHealth::unknown}};
    openNetworks();
    EXPECT_EQ(screen()->findChild<QWidget*>(QStringLiteral("nonEvmHealthBanner")), nullptr);

    registryHealth = {{ChainFamily::solana, ChainHealth::degraded}, {ChainFamily::tron, ChainHealth::unreachable},
                      {ChainFamily::sui, ChainHealth::healthy}};
    await(screen()->validateNetworkHealth(true));
    spinFor(5ms);
    QWidget* banner = screen()->findChild<QWidget*>(QStringLiteral("nonEvmHealthBanner"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(visibleTexts(banner).contains(QStringLiteral("2 chains are degraded")));
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 1000);
        spinFor(10ms);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("networks_screen_banner_%1").arg(width));
    }
    host->resize(900, 1000);
    spinFor(5ms);
    click(screen()->findChild<QWidget*>(QStringLiteral("nonEvmHealthBanner")));
    ASSERT_NE(overlay(), nullptr);
    QStringList rows;
    for (QWidget* row : overlay()->findChildren<QWidget*>(QStringLiteral("chainStatusRow"))) {
        const QStringList texts = visibleTexts(row);
        rows.append(texts.join(u' '));
    }
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Solana Degraded"), QStringLiteral("Bitcoin Unknown"), QStringLiteral("Tron Unreachable"),
                                 QStringLiteral("Sui Healthy")}));
    EXPECT_TRUE(visibleTexts(overlay()).contains(QStringLiteral("Chain status")));
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 1000);
        spinFor(10ms);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("networks_chain_status_sheet_%1").arg(width));
    }
}

TEST_F(NetworksScreenTest, ProbeReportsPreChecksAsNoticesAndTheRestOnTheCard)
{
    tls.route("POST", QStringLiteral("/rpc-error"), ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000}})"));
    tls.route("POST", QStringLiteral("/unavailable"), ScriptedResponse::text("down for maintenance", 503));
    tls.route("POST", QStringLiteral("/nulls"), [](const RecordedRequest& request) {
        return ScriptedResponse::json(rpcResult(methodOf(request) == QLatin1String("eth_chainId") ? QJsonValue(QStringLiteral("0x539"))
                                                                                                 : QJsonValue(QJsonValue::Null)));
    });
    tls.route("POST", QStringLiteral("/optimism"), nodeStandIn(QStringLiteral("0xa")));
    tls.route("POST", QStringLiteral("/bare"), [](const RecordedRequest& request) {
        return ScriptedResponse::json(rpcResult(methodOf(request) == QLatin1String("eth_chainId") ? QStringLiteral("0x") : QStringLiteral("0x0")));
    });
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    tls.route("POST", QStringLiteral("/down"), dropped);
    const QString httpEndpoint = rpc.url(QStringLiteral("/plain")).toString();
    auto https = [this](const char* path) { return tls.url(QString::fromLatin1(path)).toString(); };

    struct Case {
        const char* why;
        QString chainId, rpcUrl, fallbacks;
        QString notice;        // a pre-check's notice, no card
        QString title, error;  // the card
        QList<QPair<QString, bool>> methods;
    };
    const QList<QPair<QString, bool>> allServed{{"eth_chainId", true}, {"eth_getBalance", true}, {"eth_call", true}, {"eth_feeHistory", true}};
    const QList<Case> cases{
        {"http RPC URL", QStringLiteral("1337"), httpEndpoint, {}, QStringLiteral("Enter a valid RPC URL first"), {}, {}, {}},
        {"http fallback of a mainnet", QStringLiteral("1"), https("/nulls"), httpEndpoint,
         *ChainRegistry::insecureEvmRpcTransportError(1, httpEndpoint), {}, {}, {}},
        {"http fallback after an unreachable endpoint", QStringLiteral("1337"), https("/down"), httpEndpoint, {},
         QStringLiteral("RPC Test Failed"), QStringLiteral("Invalid RPC URL"), {}},
        {"error object without a message", QStringLiteral("1337"), https("/rpc-error"), {}, {}, QStringLiteral("RPC Test Failed"),
         QStringLiteral("Probe failed: Exception: JSON-RPC error"), {}},
        {"HTTP 503", QStringLiteral("1337"), https("/unavailable"), {}, {}, QStringLiteral("RPC Test Failed"),
         QStringLiteral("Probe failed: Exception: HTTP 503"), {}},
        {"null results are served", QStringLiteral("1337"), https("/nulls"), {}, {}, QStringLiteral("RPC Capability Status"), {}, allServed},
        {"another chain than typed", QStringLiteral("1"), https("/optimism"), {}, {}, QStringLiteral("RPC Capability Status"),
         QStringLiteral("RPC chainId mismatch: expected 1, got 10"), allServed},
        {"\"0x\" alone is no chain id", QStringLiteral(""), https("/bare"), {}, {}, QStringLiteral("RPC Capability Status"), {},
         {{"eth_chainId", false}, {"eth_getBalance", true}, {"eth_call", true}, {"eth_feeHistory", true}}},
    };
    // A custom URL may carry an access key in its path: none reaches the error log.
    QStringList logged;
    Logger::setHook([&logged](const LoggedError& error, const std::optional<QString>&) { logged.append(error.text); });
    openNetworks();
    for (const Case& c : cases) {
        notices.clear();
        tls.clearRequests();
        openEditor();
        fill(c.chainId, c.rpcUrl, c.fallbacks);
        click(overlay()->findChild<QWidget*>(QStringLiteral("editorProbeButton")));
        if (!c.notice.isEmpty()) {
            EXPECT_TRUE(spinUntil([&] { return notices.contains(c.notice); })) << c.why;
            EXPECT_FALSE(editor()->probeResult().has_value()) << c.why;
            EXPECT_TRUE(tls.requests().isEmpty()) << c.why;
        } else {
            ASSERT_TRUE(spinUntil([&] { return overlay()->findChild<RpcCapabilityProbeCard*>() != nullptr; }, 10s)) << c.why;
            spinFor(5ms);
            auto* card = overlay()->findChild<RpcCapabilityProbeCard*>();
            const QStringList texts = visibleTexts(card);
            EXPECT_TRUE(texts.contains(c.title)) << c.why << ": " << texts.join(u'|').toStdString();
            if (!c.error.isEmpty()) {
                EXPECT_TRUE(texts.contains(c.error)) << c.why << ": " << texts.join(u'|').toStdString();
            }
            EXPECT_EQ(card->result().methods, c.methods) << c.why;
            EXPECT_TRUE(notices.isEmpty()) << c.why;
            if (c.title == QLatin1String("RPC Capability Status") && c.chainId == QLatin1String("1")) {
                EXPECT_TRUE(texts.contains(QStringLiteral("Detected chainId: 10")));
                for (const int width : {720, 900, 1280}) {
                    host->resize(width, 1000);
                    spinFor(10ms);
                    EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
                    savePicture(*host, QStringLiteral("networks_editor_probe_%1").arg(width));
                }
                host->resize(900, 1000);
            }
        }
        closeOverlay();
    }
    for (const QString& line : logged) EXPECT_FALSE(line.contains(QStringLiteral("127.0.0.1"))) << line.toStdString();
}

TEST_F(NetworksScreenTest, EditorRulesRefuseBadInputAndKeepItForCorrection)
{
    openNetworks();
    struct Case {
        const char* why;
        QString family, chainId, rpcUrl;
        QString field, message;
    };
    const QList<Case> cases{
        {"0 outside Bitcoin", QStringLiteral("EVM"), QStringLiteral("0"), QStringLiteral("https://a.example"), QStringLiteral("editorChainId"),
         QStringLiteral("Chain ID 0 is reserved for Bitcoin")},
        {"negative", QStringLiteral("EVM"), QStringLiteral("-5"), QStringLiteral("https://a.example"), QStringLiteral("editorChainId"),
         QStringLiteral("Enter a valid chain ID")},
        {"beyond 64 bits", QStringLiteral("Sui"), QStringLiteral("18446744073709551617"), QStringLiteral("https://a.example"),
         QStringLiteral("editorChainId"), QStringLiteral("Enter a valid chain ID")},
        {"hexadecimal beyond 64 bits", QStringLiteral("Sui"), QStringLiteral("0x10000000000000001"), QStringLiteral("https://a.example"),
         QStringLiteral("editorChainId"), QStringLiteral("Enter a valid chain ID")},
        {"http RPC", QStringLiteral("EVM"), QStringLiteral("1337"), QStringLiteral("http://a.example"), QStringLiteral("editorRpcUrl"),
         QStringLiteral("Enter a valid HTTP(S) RPC URL")},
    };
    for (const Case& c : cases) {
        openEditor();
        chooseFamily(c.family);
        fill(c.chainId, c.rpcUrl);
        click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
        EXPECT_EQ(fieldError(c.field), c.message) << c.why;
        EXPECT_NE(editor(), nullptr) << c.why;
        EXPECT_EQ(field(QStringLiteral("editorChainId"))->text(), c.chainId) << c.why;
        closeOverlay();
    }
    // Blank name and symbol.
    openEditor();
    fill(QStringLiteral("5"), QStringLiteral("https://a.example"), {}, QStringLiteral("  "), QString());
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    EXPECT_EQ(fieldError(QStringLiteral("editorName")), QStringLiteral("Network name is required"));
    EXPECT_EQ(fieldError(QStringLiteral("editorSymbol")), QStringLiteral("Native symbol is required"));
    closeOverlay();

    // "https://" alone passes the field rule and fails the endpoint check (it has no host to
    // contact); a bad fallback or
    // explorer is named before anything is contacted.
    openEditor();
    fill(QStringLiteral("1337"), QStringLiteral("https://"));
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    EXPECT_TRUE(spinUntil([&] {
        return notices.contains(QStringLiteral("No valid RPC URLs provided"));
    }, 10s)) << notices.join(u'|').toStdString();
    EXPECT_EQ(fieldError(QStringLiteral("editorRpcUrl")), QString());
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->isProbing());
    field(QStringLiteral("editorFallbacks"))->setText(QStringLiteral("http://b.example"));
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Invalid fallback/explorer URL")); }));
    closeOverlay();
    EXPECT_TRUE(wallet->customNetworks().isEmpty());
}

TEST_F(NetworksScreenTest, NonEvmSavesSkipValidationAndTheOperatorCanRefuse)
{
    openNetworks();
    openEditor();
    chooseFamily(QStringLiteral("Sui"));
    EXPECT_EQ(overlay()->findChild<QWidget*>(QStringLiteral("editorProbeButton")), nullptr);
    EXPECT_TRUE(visibleTexts(overlay()).contains(QStringLiteral(
        "RPC capability probing is currently available for EVM endpoints. Non-EVM custom networks are saved as metadata for adapter routing.")));
    auto* eip = overlay()->findChild<WalletSwitch*>(QStringLiteral("editorEip1559"));
    ASSERT_NE(eip, nullptr);
    EXPECT_FALSE(eip->isEnabled());
    EXPECT_TRUE(eip->isChecked());
    fill(QStringLiteral("0x2106"), QStringLiteral("https://sui.example"), QStringLiteral("https://b.example, ,https://b.example"),
         QStringLiteral("  My Sui  "), QStringLiteral("sui"));
    auto* switchAfter = overlay()->findChild<WalletSwitch*>(QStringLiteral("editorSwitchAfterSave"));
    ASSERT_NE(switchAfter, nullptr);
    EXPECT_TRUE(switchAfter->isChecked()) << "on for a new network";
    click(switchAfter);
    ASSERT_FALSE(switchAfter->isChecked());
    const qint64 before = wallet->currentChain().chainId;
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Custom network saved")); }));
    EXPECT_EQ(overlay(), nullptr);
    ASSERT_EQ(wallet->customNetworks().size(), 1);
    const ChainModel saved = wallet->customNetworks().first();
    EXPECT_EQ(saved.chainId, 8454);
    EXPECT_EQ(saved.name, QStringLiteral("My Sui"));
    EXPECT_EQ(saved.symbol, QStringLiteral("SUI"));
    EXPECT_EQ(saved.rpcUrls, QStringList{QStringLiteral("https://b.example")});
    EXPECT_EQ(saved.explorerUrl, QString());
    EXPECT_EQ(saved.coingeckoId, std::nullopt);
    EXPECT_TRUE(saved.supportsEip1559);
    EXPECT_EQ(saved.chainFamily, ChainFamily::sui);
    for (const QUrl& url : loopback->refused) {
        EXPECT_FALSE(url.host().endsWith(QLatin1String("example"))) << "contacted " << url.toString().toStdString();
    }
    EXPECT_EQ(wallet->currentChain().chainId, before);

    // Chain id 0 is Bitcoin's; the operator's list refuses it and the buttons come back.
    graph->adminConfigProvider().applyConfig(
        std::make_shared<AdminConfigModel>(AdminConfigModel::fromJson(QJsonObject{{"supported_chains", QJsonArray{1, 8454}}})));
    openEditor();
    chooseFamily(QStringLiteral("Bitcoin"));
    fill(QStringLiteral("0"), QStringLiteral("https://btc.example"));
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("This chain is currently disabled by the operator.")); }));
    EXPECT_EQ(fieldError(QStringLiteral("editorChainId")), QString()) << "0 is accepted for Bitcoin";
    ASSERT_NE(editor(), nullptr);
    EXPECT_FALSE(editor()->isSaving());
    EXPECT_TRUE(overlay()->findChild<QWidget*>(QStringLiteral("editorSave"))->isEnabled());
    EXPECT_TRUE(overlay()->findChild<QWidget*>(QStringLiteral("editorCancel"))->isEnabled());
    EXPECT_EQ(wallet->customNetworks().size(), 1);
}

TEST_F(NetworksScreenTest, ListsFollowTheOperatorAndRowsSwitchAndRemove)
{
    await(wallet->addOrUpdateCustomNetwork(customNetwork(424242, QStringLiteral("Sol devnet"), QStringLiteral("https://sol.example"), {},
                                                         ChainFamily::solana)));
    NetworksSettingsScreen* s = openNetworks();
    ASSERT_NE(s, nullptr);
    QWidget* solana = card(424242);
    ASSERT_NE(solana, nullptr);
    const QStringList subtitle = visibleTexts(solana);
    bool hasFamily = false;
    for (const QString& text : subtitle) hasFamily = hasFamily || text.startsWith(QStringLiteral("Chain ID 424242 • SOLANA • EIP-1559"));
    EXPECT_TRUE(hasFamily) << subtitle.join(u'|').toStdString();
    EXPECT_NE(solana->findChild<QWidget*>(QStringLiteral("networkCustomChip")), nullptr);
    EXPECT_EQ(dotColor(424242), QColor::fromRgba(0xFFFF4D6A));
    EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("operatorNotice")), nullptr);
    EXPECT_EQ(s->findChild<QWidget*>(QStringLiteral("customNetworksEmpty")), nullptr);
    const QStringList all = cardNames();

    // Tapping the selected network does nothing.
    const qint64 selected = wallet->currentChain().chainId;
    click(card(selected));
    spinFor(20ms);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_NE(card(selected)->findChild<QWidget*>(QStringLiteral("networkSelectedCheck")), nullptr);

    // The operator's list hides the others but keeps the selected network.
    graph->adminConfigProvider().applyConfig(
        std::make_shared<AdminConfigModel>(AdminConfigModel::fromJson(QJsonObject{{"supported_chains", QJsonArray{137}}})));
    ASSERT_TRUE(spinUntil([&] { return cardNames().size() == 2; })) << cardNames().join(u'|').toStdString();
    EXPECT_NE(card(selected), nullptr);
    EXPECT_NE(card(137), nullptr);
    QWidget* notice = s->findChild<QWidget*>(QStringLiteral("operatorNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(visibleTexts(notice).contains(QStringLiteral(
        "Visible networks are currently curated by the operator. Unsupported chains stay hidden from the switcher.")));
    EXPECT_NE(s->findChild<QWidget*>(QStringLiteral("customNetworksEmpty")), nullptr) << "the custom network is hidden";
    EXPECT_TRUE(visibleTexts(s).contains(QStringLiteral("No custom networks")));

    // Switching shows its notice.
    click(card(137));
    ASSERT_TRUE(spinUntil([&] { return wallet->currentChain().chainId == 137; }));
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Switched to ") + wallet->currentChain().name); }));

    // Back to all networks; removing asks first, Cancel keeps it.
    graph->adminConfigProvider().applyConfig(std::make_shared<AdminConfigModel>(AdminConfigModel::fromJson(QJsonObject{})));
    ASSERT_TRUE(spinUntil([&] { return cardNames() == all; }));
    click(card(424242)->findChild<QWidget*>(QStringLiteral("networkMenuRemove")));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(visibleTexts(overlay()).contains(QStringLiteral("Remove \"Sol devnet\" (chainId 424242)?")));
    click(overlay()->findChild<QWidget*>(QStringLiteral("removeNetworkCancel")));
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    EXPECT_EQ(wallet->customNetworks().size(), 1);
    click(card(424242)->findChild<QWidget*>(QStringLiteral("networkMenuRemove")));
    click(overlay()->findChild<QWidget*>(QStringLiteral("removeNetworkConfirm")));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Removed Sol devnet")); }));
    EXPECT_TRUE(wallet->customNetworks().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return s->findChild<QWidget*>(QStringLiteral("customNetworksEmpty")) != nullptr; }));
}

TEST_F(NetworksScreenTest, ImportRefusesUnknownReferencesAndReportsWarningsBeforeSuccess)
{
    // Chain 4242 is no known mainnet: its plain http entry is a warning, not a refusal.
    tls.route("POST", QStringLiteral("/node"), nodeStandIn(QStringLiteral("0x1092")));
    const QString plain = rpc.url(QStringLiteral("/plain")).toString();
    const QJsonArray chains{QJsonObject{{"name", " Test Chain "},
                                        {"chainId", 4242},
                                        {"nativeCurrency", QJsonObject{{"symbol", "tcn"}}},
                                        {"rpc", QJsonArray{tls.url(QStringLiteral("/node")).toString(), plain, "https://${KEY}.example"}},
                                        {"features", QJsonArray{QJsonObject{{"name", "EIP1559"}}}}}};
    chainList.route("GET", QStringLiteral("*"), ScriptedResponse::json(QJsonDocument(chains).toJson()));
    openNetworks();

    auto openImport = [&] {
        click(screen()->findChild<QWidget*>(QStringLiteral("importChainListButton")));
        EXPECT_TRUE(spinUntil([&] { return host->findChild<ChainListImportSheet*>() != nullptr; }));
    };
    auto importText = [&](const QString& text) {
        field(QStringLiteral("importReference"))->setText(text);
        click(overlay()->findChild<QWidget*>(QStringLiteral("importConfirm")));
    };
    openImport();
    for (const int width : {720, 900, 1280}) {
        host->resize(width, 1000);
        spinFor(10ms);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("networks_import_sheet_%1").arg(width));
    }
    host->resize(900, 1000);
    importText(QStringLiteral("  "));
    EXPECT_TRUE(visibleTexts(overlay()).contains(QStringLiteral("Chain ID or URL is required")));
    importText(QStringLiteral("https://chainlist.example/chain/base"));
    EXPECT_TRUE(visibleTexts(overlay()).contains(QStringLiteral("Enter a valid chain ID or ChainList URL")));
    importText(QStringLiteral("https://chainlist.example/chain/-4242"));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("No ChainList network found for that chain ID or link.")); }));
    ASSERT_NE(overlay(), nullptr);
    EXPECT_FALSE(host->findChild<ChainListImportSheet*>()->isImporting());
    EXPECT_TRUE(overlay()->findChild<QWidget*>(QStringLiteral("importConfirm"))->isEnabled());

    notices.clear();
    importText(QStringLiteral("https://chainlist.example/chain/4242"));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Imported Test Chain from ChainList")); }, 15s));
    const QString warning = *ChainRegistry::insecureEvmRpcTransportWarning(4242, plain);
    EXPECT_EQ(notices, (QStringList{warning, QStringLiteral("Imported Test Chain from ChainList")}));
    EXPECT_EQ(overlay(), nullptr);
    ASSERT_EQ(wallet->customNetworks().size(), 1);
    const ChainModel imported = wallet->customNetworks().first();
    EXPECT_EQ(imported.rpcUrl, tls.url(QStringLiteral("/node")).toString());
    EXPECT_EQ(imported.rpcUrls, QStringList{}) << "the failing http endpoint is dropped";
    EXPECT_EQ(imported.symbol, QStringLiteral("TCN"));
    EXPECT_TRUE(imported.isCustom);
    EXPECT_EQ(wallet->currentChain().chainId, 4242);
}

// A network of a built-in chain id replaces the built-in one only when the user says so, and
// stays the same coin: the editor keeps what the user typed and the built-in price id, the
// import keeps the built-in name, symbol and price id. A failed save gives the form back.
TEST_F(NetworksScreenTest, ABuiltInChainIdAsksBeforeItIsReplacedAndKeepsTheCoin)
{
    tls.route("POST", QStringLiteral("/mainnet"), nodeStandIn(QStringLiteral("0x1")));
    const QString endpoint = tls.url(QStringLiteral("/mainnet")).toString();
    const std::optional<ChainModel> ethereum = builtInNetworkOf(*wallet, 1);
    ASSERT_TRUE(ethereum && ethereum->coingeckoId);
    openNetworks();
    auto question = [&]() -> QWidget* {
        Overlay* top = overlay();
        return top ? top->findChild<QWidget*>(QStringLiteral("replaceBuiltInDialog")) : nullptr;
    };
    // Whether the top overlay shows an enabled control of that name (false when there is none).
    auto enabled = [&](const char* name) {
        QWidget* w = overlay() ? overlay()->findChild<QWidget*>(QLatin1String(name)) : nullptr;
        return w && w->isEnabled();
    };
    auto answer = [&](const char* button) {
        ASSERT_TRUE(spinUntil([&] { return question() != nullptr && question()->isVisible(); }, 10s));
        EXPECT_TRUE(visibleTexts(overlay()).contains(QStringLiteral("Replace the built-in ") + ethereum->name + u'?'));
        click(overlay()->findChild<QWidget*>(QLatin1String(button)));
        ASSERT_TRUE(spinUntil([&] { return question() == nullptr; }));
    };

    openEditor();
    fill(QStringLiteral("1"), endpoint, {}, QStringLiteral("My mainnet node"), QStringLiteral("eth"));
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSwitchAfterSave")));
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    answer("replaceBuiltInCancel");
    ASSERT_TRUE(spinUntil([&] { return editor() && !editor()->isSaving(); }));
    EXPECT_TRUE(wallet->customNetworks().isEmpty()) << "no means no";
    EXPECT_TRUE(enabled("editorSave"));

    // Accepted, but the store refuses: the error shows and the form is usable again.
    // Only the networks' own key refuses: nothing else the screens write in the meantime fails.
    const QString networksKey = QString::fromLatin1(NetworkService::customNetworksKey);
    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    prefs->failingKeys.insert(networksKey);
    answer("replaceBuiltInConfirm");
    ASSERT_TRUE(spinUntil([&] { return editor() && !editor()->isSaving() && !notices.isEmpty(); }));
    prefs->failingKeys.remove(networksKey);
    EXPECT_TRUE(wallet->customNetworks().isEmpty());
    ASSERT_NE(overlay(), nullptr) << "the editor stays open";
    EXPECT_TRUE(enabled("editorSave"));
    EXPECT_TRUE(enabled("editorCancel"));
    ASSERT_NE(field(QStringLiteral("editorName")), nullptr);
    EXPECT_EQ(field(QStringLiteral("editorName"))->text(), QStringLiteral("My mainnet node")) << "the form keeps what was typed";

    click(overlay()->findChild<QWidget*>(QStringLiteral("editorSave")));
    answer("replaceBuiltInConfirm");
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Custom network saved")); }, 10s));
    ASSERT_EQ(wallet->customNetworks().size(), 1);
    EXPECT_EQ(wallet->customNetworks().first().name, QStringLiteral("My mainnet node")) << "what the user typed";
    EXPECT_EQ(wallet->customNetworks().first().coingeckoId, ethereum->coingeckoId);
    EXPECT_EQ(wallet->chainModelForChainId(1).coingeckoId, ethereum->coingeckoId) << "ETH keeps its fiat value";

    // The ChainList entry of chain 1 under its list's own name and symbol.
    await(wallet->removeCustomNetwork(1));
    // The screen rebuilds its list for the built-in network back in place: its buttons are new.
    ASSERT_TRUE(spinUntil([&] {
        const QStringList names = cardNames();
        return names.contains(ethereum->name) && !names.contains(QStringLiteral("My mainnet node"));
    }));
    const QJsonArray chains{QJsonObject{{"name", "Ethereum Mainnet"},
                                        {"chainId", 1},
                                        {"nativeCurrency", QJsonObject{{"symbol", "ETHX"}}},
                                        {"rpc", QJsonArray{endpoint}}}};
    chainList.route("GET", QStringLiteral("*"), ScriptedResponse::json(QJsonDocument(chains).toJson()));
    auto importOne = [&] {
        // The list is rebuilt while the network that came back is checked again: the button is
        // looked up afresh until the sheet is open.
        ASSERT_TRUE(spinUntil([&] {
            if (host->findChild<ChainListImportSheet*>()) return true;
            QWidget* button = screen()->findChild<QWidget*>(QStringLiteral("importChainListButton"));
            if (button && button->isVisible()) QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return host->findChild<ChainListImportSheet*>() != nullptr;
        }));
        ASSERT_TRUE(spinUntil([&] { return field(QStringLiteral("importReference")) != nullptr; }));
        field(QStringLiteral("importReference"))->setText(QStringLiteral("https://chainlist.example/chain/1"));
        click(overlay()->findChild<QWidget*>(QStringLiteral("importConfirm")));
    };
    notices.clear();
    importOne();
    answer("replaceBuiltInCancel");
    ASSERT_TRUE(spinUntil([&] {
        auto* sheet = host->findChild<ChainListImportSheet*>();
        return sheet && !sheet->isImporting();
    }));
    EXPECT_TRUE(wallet->customNetworks().isEmpty());
    // The sheet stays open after a no: the same entry again.
    ASSERT_NE(overlay(), nullptr);
    click(overlay()->findChild<QWidget*>(QStringLiteral("importConfirm")));
    answer("replaceBuiltInConfirm");
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Imported ") + ethereum->name + QStringLiteral(" from ChainList")); },
                          15s))
        << notices.join(u'|').toStdString();
    ASSERT_EQ(wallet->customNetworks().size(), 1);
    const ChainModel imported = wallet->customNetworks().first();
    EXPECT_EQ(imported.name, ethereum->name);
    EXPECT_EQ(imported.symbol, ethereum->symbol);
    EXPECT_EQ(imported.coingeckoId, ethereum->coingeckoId);
    EXPECT_EQ(imported.rpcUrl, endpoint);
}

TEST_F(NetworksScreenTest, TheProgramsRegistryOpensTheScreenFromTheHubAndTheSettingsTab)
{
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.networksSettingsScreen.isRegistered());
    EXPECT_FALSE(registry.networksSettingsScreen.isReady()) << "its own module, loaded on first open";

    // The settings tab of the real shell: both of its network rows.
    auto shown = [this]() -> NetworksSettingsScreen* {
        for (NetworksSettingsScreen* s : host->findChildren<NetworksSettingsScreen*>())
            if (s->isVisible()) return s;
        return nullptr;
    };
    CorvaneRedesignShell& shell = makeShell();
    for (const QString& title : {QStringLiteral("Default Gas Speed"), QStringLiteral("RPC Endpoints")}) {
        click(shell.bottomBar()->item(QStringLiteral("settings")));
        QWidget* row = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
                if (w->accessibleName() == title && w->isVisible()) row = w;
            return row != nullptr;
        })) << title.toStdString();
        click(row);
        ASSERT_TRUE(spinUntil([&] { return shown() != nullptr; })) << title.toStdString();
        EXPECT_EQ(host->navigator()->routes().back()->name(), QStringLiteral("NetworksSettingsScreen"));
        host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] { return shown() == nullptr; }));
    }

    // The hub's row.
    await(openScreen(registry.settingsScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>()));
    QWidget* row = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
            if (w->accessibleName() == QStringLiteral("Network Preferences") && w->isVisible()) row = w;
        return row != nullptr;
    }));
    click(row);
    ASSERT_TRUE(spinUntil([&] { return shown() != nullptr; }));
    EXPECT_TRUE(visibleTexts(shown()).contains(QStringLiteral("Built-in Networks")));
}

} // namespace
} // namespace corvane::test
