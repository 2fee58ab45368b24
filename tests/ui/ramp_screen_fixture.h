/*
 * Sets up buy and sell tests so that every quote and chain balance comes from the test itself. A
 * test seeds the wallet, builds a provider with `makeOnRamp` or `makeOffRamp`, then finds, taps
 * and reads widgets through the inherited `host`. Buy quote requests pass through the provider to
 * scripted adapters, which record them, while the chain resolver sends balance calls to a local
 * server that counts them and answers from `chainBalance`. Taps settle the event loop before
 * returning, so a test can read the page straight afterwards.
 */
#pragma once

// The buy and sell pages over real wallet state and the real on-ramp and off-ramp state,
// whose providers are scripted stand-ins and whose chain is a loopback JSON-RPC stand-in.
#include "ui/wallet_screen_fixture.h"

#include "core/onramp/fiat_offramp_service.h"
#include "core/onramp/fiat_onramp_service.h"
#include "core/onramp/onramp_order_service.h"
#include "platform/http_client.h"
#include "state/admin_config_provider.h"
#include "state/app_config_provider.h"
#include "state/offramp_provider.h"
#include "state/onramp_provider.h"
#include "support/drawn_layout_check.h"
#include "support/local_http_server.h"
#include "support/send_wallet_fixture.h"
#include "utils/decimal_amount.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {

inline constexpr const char* kRampAccount = "0x52908400098527886E0F7030069857D2E4169EE7";
inline constexpr const char* kTableUsdc = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48";

/// A quote as a provider would give it for chain 1.
inline FiatQuoteModel rampQuote(const QString& provider, double crypto, bool estimated = false, const QString& asset = "ETH")
{
    FiatQuoteModel q;
    q.provider = provider;
    q.fiatCurrency = QStringLiteral("USD");
    q.assetSymbol = asset;
    q.chainId = 1;
    // The fiat amount and both fees are fixed, so quotes differ only by what the caller passes.
    // `rampQuote("Abc", 0.05)` offers 0.05 ETH for 150 USD, with a checkout address ending in
    // `abc?currency=ETH`.
    q.fiatAmount = 150;
    q.cryptoAmount = crypto;
    q.feeAmount = 3;
    q.networkFee = 1.5;
    q.paymentMethods = QStringLiteral("Card, Apple Pay");
    q.checkoutUrl = QStringLiteral("https://checkout.example/") + provider.toLower() + QStringLiteral("?currency=") + asset;
    q.isEstimated = estimated;
    q.sourceLabel = estimated ? QStringLiteral("Internal reference pricing") : provider + QStringLiteral(" live quote API");
    return q;
}

/// A buy provider that answers what the test scripts, recording each request.
class ScriptedBuyAdapter : public FiatProviderAdapter {
public:
    ScriptedBuyAdapter(QString id, QString name, bool keyed) : m_id(std::move(id)), m_name(std::move(name)), m_keyed(keyed) {}
    std::optional<FiatQuoteModel> answer;
    QList<FiatBuyQuoteRequest> requests;
    QString id() const override { return m_id; }
    QString displayName() const override { return m_name; }
    QString sourceLabel() const override { return m_name; }
    FiatQuoteMode quoteMode() const override { return FiatQuoteMode::live; }
    QSet<QString> supportedFiatCurrencies() const override { return {}; }
    QSet<QString> supportedAssets() const override { return {}; }
    QSet<int> supportedChains() const override { return {}; }
    bool hasApiKeyConfigured() const override { return m_keyed; }
    QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatBuyQuoteRequest request) override
    {
        // The request is recorded before the answer is looked at, so a provider scripted to give
        // no quote still shows that it was asked.
        requests.append(request);
        // The edits go to a copy and leave the scripted quote as the test wrote it. Currency and
        // chain follow the request: a quote made for USD on chain 1 answers a EUR request on chain
        // 137 as EUR on 137, with its amounts unchanged.
        std::optional<FiatQuoteModel> a = answer;
        if (a) {
            a->fiatCurrency = request.fiatCurrency;
            a->chainId = request.chainId;
        }
        co_return a;
    }

private:
    QString m_id, m_name;
    bool m_keyed;
};

/// A sell provider that answers what the test scripts, recording each request.
class ScriptedSellAdapter : public FiatOffRampAdapter {
public:
    explicit ScriptedSellAdapter(bool keyed) : m_keyed(keyed) {}
    std::optional<FiatQuoteModel> answer;
    QList<FiatSellQuoteRequest> requests;
    bool hasApiKeyConfigured() const override { return m_keyed; }
    QCoro::Task<std::optional<FiatQuoteModel>> quote(FiatSellQuoteRequest request) override
    {
        requests.append(request);
        std::optional<FiatQuoteModel> a = answer;
        // Only the currency follows the request here; the chain stays as the test scripted it.
        if (a) a->fiatCurrency = request.fiatCurrency;
        co_return a;
    }

private:
    bool m_keyed;
};

// The balance counts the token's smallest units: with 6 decimals, 2500000 stands for 2.5. The
// symbol serves as the name too.
inline TokenModel rampToken(const QString& symbol, const QString& address, int decimals, BigInt balance)
{
    return TokenModel{.address = address, .symbol = symbol, .name = symbol, .decimals = decimals, .balance = std::move(balance)};
}

// Providers are not built in `SetUp`, so a test chooses its adapters first and calls only the
// factory it needs. The returned references stay valid until that factory is called again or the
// test is torn down.
class RampScreenTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        startWallet();
        admin = std::make_unique<AdminConfigProvider>();
        appConfig = std::make_unique<AppConfigProvider>();
        // The chain's endpoint: balanceOf and eth_getBalance answer from `chainBalance`.
        chain.route("POST", QStringLiteral("/"), [this](const RecordedRequest& request) {
            // Counted before the outage check, so refused calls show up in `chainCalls` and
            // `methods` as well.
            ++chainCalls;
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            const QString method = call.value(QStringLiteral("method")).toString();
            methods.append(method);
            if (chainDown) return ScriptedResponse::json("{}", 503);
            // JSON-RPC matches a reply to its call by id, so the id is echoed unchanged.
            QJsonObject reply{{"jsonrpc", "2.0"}, {"id", call.value(QStringLiteral("id"))}};
            // The balance is padded to a 32-byte word, the form in which a contract call returns a
            // number. A balance of 1000 is `3e8` in hex and goes out as `0x`, 61 zeros and `3e8`.
            reply.insert(QStringLiteral("result"), QStringLiteral("0x") + toHexString(chainBalance).rightJustified(64, u'0'));
            return ScriptedResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
        });
    }
    void TearDown() override
    {
        // The widgets go before the providers they show, and pending events run in between so that
        // nothing queued for them is delivered after the providers are gone. The base class, which
        // owns the wallet, is torn down last.
        host.reset();
        drainEvents();
        onRamp.reset();
        offRamp.reset();
        appConfig.reset();
        admin.reset();
        drainEvents();
        WalletScreenTest::TearDown();
    }

    void seed(SendWalletSeed s, bool withAddress = true)
    {
        // An address set in the seed is kept and a missing one becomes `kRampAccount`. Pass false
        // for `withAddress` to leave the wallet without one.
        if (withAddress && !s.address) s.address = QString::fromLatin1(kRampAccount);
        seedSendWallet(*wallet, s);
        // A chain that the built-in table does not know is set from the wallet's own model
        // instead.
        if (!Chains::tryByChainId(s.chainId)) WalletProviderPricesTestAccess(*wallet).setChain(wallet->chainModelForChainId(s.chainId));
        Q_EMIT wallet->changed();
        drainEvents();
    }
    static SendWalletSeed ethSeed(const QString& nativeText = QStringLiteral("1.2345678"), QList<TokenModel> tokens = {})
    {
        SendWalletSeed s;
        s.nativeBalance = nativeText;
        // Text and wei come from the same string, so they cannot disagree: "1.2345678" becomes
        // 1234567800000000000 wei, worth about 3703.70 at the price below.
        s.nativeBalanceWei = parseDecimalToAtomicUnits(nativeText, 18);
        s.nativePrice = 3000;
        s.tokens = std::move(tokens);
        return s;
    }

    OnRampProvider& makeOnRamp(FiatOnRampService::Providers providers, bool live = true, TransakConfig transak = {})
    {
        OnRampProvider::Options options;
        // The factory ignores the config it is handed, so the same scripted providers serve again
        // if the service is rebuilt after a settings change. They are captured by value because
        // the factory outlives this call.
        options.quoteServiceFactory = [providers, live](TransakConfig) -> QCoro::Task<FiatOnRampService> {
            co_return FiatOnRampService(providers, live);
        };
        options.chainResolver = [this](qint64 chainId) -> std::optional<ChainModel> {
            std::optional<ChainModel> c = Chains::tryByChainId(chainId);
            if (!c) return std::nullopt;
            // Known chains keep their details but are reached through the local server. The list
            // of further endpoints is emptied so that no real one remains as a fallback.
            c->rpcUrl = chain.url().toString();
            c->rpcUrls = {};
            return c;
        };
        onRamp = std::make_unique<OnRampProvider>(std::move(options));
        // Initialization finishes asynchronously, and the admin settings below are applied only
        // after it.
        EXPECT_TRUE(spinUntil([&] { return onRamp->isInitialized(); }));
        if (transak.enabled) {
            AdminOnRampConfig section;
            section.transakEnabled = true;
            section.transakApiKey = transak.apiKey;
            section.transakEnvironment = transak.environment;
            section.transakDefaultFiat = transak.fiatCurrency;
            await(onRamp->applyAdminRuntimeConfig(section));
        }
        drainEvents();
        return *onRamp;
    }
    OffRampProvider& makeOffRamp(OffRampProvider::QuoteServiceFactory factory = {})
    {
        // Without a factory the service has no adapters and is not live, which suits tests that
        // need no provider quotes.
        if (!factory) factory = []() -> QCoro::Task<FiatOffRampService> { co_return FiatOffRampService(FiatOffRampService::Adapters{}, false); };
        offRamp = std::make_unique<OffRampProvider>(std::move(factory));
        EXPECT_TRUE(spinUntil([&] { return offRamp->isInitialized(); }));
        return *offRamp;
    }

    // Handling one event can post another, so several rounds run. The short wait lets timers of up
    // to about two milliseconds fire, and the last rounds handle what those queued.
    void settle()
    {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        spinFor(std::chrono::milliseconds(2));
        for (int i = 0; i < 2; ++i) QApplication::processEvents();
    }
    /// The widget of that name on screen, else any of that name.
    QWidget* widget(const QString& name) const
    {
        const QList<QWidget*> all = host->findChildren<QWidget*>(name);
        for (QWidget* w : all)
            if (w->isVisibleTo(host.get()) && w->width() > 0 && w->height() > 0) return w;
        // The fallback may be hidden, and is null when no widget has the name. Callers that need
        // it on screen must check with `isShown`.
        return all.value(0);
    }
    /// The widgets of that name on screen now (a replaced list's rows wait hidden for deletion).
    template <typename T = QWidget>
    QList<T*> shownChildren(const QString& name) const
    {
        QList<T*> out;
        for (T* w : host->findChildren<T*>(name))
            if (isShown(w)) out.append(w);
        return out;
    }
    QList<QWidget*> widgets(const QString& name) const { return shownChildren<QWidget>(name); }
    // Visibility is judged relative to the host, so a widget inside a hidden parent does not
    // count, nor does one laid out with no width or height.
    bool isShown(const QWidget* w) const { return w && w->isVisibleTo(host.get()) && w->width() > 0 && w->height() > 0; }
    bool isShown(const QString& name) const { return isShown(widget(name)); }
    /// Texts drawn now: visible labels of non-zero size.
    QStringList drawn() const
    {
        QStringList texts;
        for (const QLabel* l : host->findChildren<QLabel*>())
            if (isShown(l)) texts.append(l->text());
        return texts;
    }
    QString textOf(const QString& name) const
    {
        auto* label = qobject_cast<QLabel*>(widget(name));
        // A missing label, a hidden one and one without text all give an empty string; use
        // `isShown` to tell them apart.
        return label && isShown(label) ? label->text() : QString();
    }
    void tap(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
        settle();
    }
    void tap(const QString& name)
    {
        QWidget* w = widget(name);
        // `widget` can hand back a hidden match, so visibility is required before clicking.
        ASSERT_TRUE(isShown(w)) << name.toStdString();
        tap(w);
    }
    QWidget* topOverlayChild(const QString& name) const
    {
        // Only the topmost overlay is searched, so a widget of the same name on the page or in a
        // lower overlay is not returned.
        if (host->overlays().empty()) return nullptr;
        return host->overlays().back()->findChild<QWidget*>(name);
    }
    void closeOverlays()
    {
        // Closes from the top down. The loop ends only as closed overlays leave the host's list,
        // and settling gives them the chance to do so.
        while (!host->overlays().empty()) {
            host->overlays().back()->close();
            settle();
        }
    }
    void shoot(const QString& name)
    {
        // Each width is laid out afresh, checked for drawing problems and saved under its own
        // name, such as `name_720`.
        for (int width : {720, 900, 1280}) {
            host->resize(width, 1400);
            settle();
            EXPECT_EQ(drawnLayoutProblems(host.get()), QStringList()) << name.toStdString() << " at " << width;
            savePicture(*host, name + u'_' + QString::number(width));
        }
        // Later steps start from the same 900 pixel width however many pictures were taken.
        host->resize(900, 1400);
        settle();
    }
    // Reads through a new service instead of the provider's list, so a test sees what was stored.
    QList<OnRampOrderModel> storedOrders() { return await(OnRampOrderService().loadOrders()); }

    std::unique_ptr<AdminConfigProvider> admin;
    std::unique_ptr<AppConfigProvider> appConfig;
    std::unique_ptr<OnRampProvider> onRamp;
    std::unique_ptr<OffRampProvider> offRamp;
    // The providers hold this server's address, so `TearDown` drops them before the members are
    // destroyed.
    LocalHttpServer chain;
    BigInt chainBalance = 0;
    bool chainDown = false;
    int chainCalls = 0;
    QStringList methods;
};

} // namespace corvane::test
