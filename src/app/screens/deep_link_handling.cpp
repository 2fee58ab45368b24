/*
 * Sorts opened links into pairing, referral and payment, tried in that order by handleIncomingUri,
 * whether they come from start-up, the link stream or a tapped notification. A pairing link or
 * payment request that cannot open yet is parked in a single slot for its kind, where a newer one
 * replaces it. Changes of the wallet, the app lock or the navigator's stack run
 * onLockStateChanged, which empties a slot once its conditions hold. The pages themselves are
 * opened by coroutines that look the navigator up when they run.
 */
#include "screens/deep_link_handling.h"

#include "screens/admin_config_gate.h"

#include "core/deep_links/deep_link_router.h"
#include "core/deep_links/deep_link_service.h"
#include "core/firebase/fcm_service.h"
#include "core/observability/app_zone.h"
#include "core/referral/referral_service.h"
#include "features/security/app_lock_service.h"
#include "platform/clock.h"
#include "screens/screen_registry.h"
#include "screens/unavailable_screen_page.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/wallet_snack_bar.h"

#include <QTimer>
#include <QUrlQuery>

namespace corvane {

namespace {

// The entry is one of the process-wide registry's, which outlives every wait; it is taken by
// pointer so that no temporary can stand in for it.
template <typename... Args>
QCoro::Task<void> pushScreen(const ScreenEntry<Args...>* entry, QPointer<Navigator> navigator, Args... args)
{
    if (!navigator) co_return;
    // An unregistered entry still gets a page under its own name, so the link has a visible
    // result.
    if (!entry->isRegistered()) {
        navigator->push(new WalletPageRoute([name = entry->name()] { return new UnavailableScreenPage(name); }, entry->name()));
        co_return;
    }
    auto openScreenTask = openScreen(*entry, navigator, QPointer<QWidget>(), std::move(args)...);
    co_await std::move(openScreenTask);
}

std::optional<QString> walletConnectFromParameter(const QUrl& uri)
{
    // Example: "wc%253Aabc" comes out of the query as "wc%3Aabc" and the second decoding makes it
    // "wc:abc"; a value encoded once is already "wc:abc" here and passes through unchanged.
    const QString raw = QUrlQuery(uri).queryItemValue(QStringLiteral("uri"), QUrl::FullyDecoded).trimmed();
    if (raw.isEmpty()) return std::nullopt;
    // Pairing links are often encoded twice inside another link.
    const QString decoded = QUrl::fromPercentEncoding(raw.toUtf8());
    if (decoded.startsWith(QLatin1String("wc:"))) return decoded;
    return std::nullopt;
}

} // namespace

DeepLinkHandling::DeepLinkHandling(ProviderGraph& graph, Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_walletProvider(&graph.walletProvider())
{
    // The cast gives null both for an empty slot and for an object of another type, and either
    // case falls back to the process-wide service.
    m_appLock = qobject_cast<AppLockService*>(graph.appLockService());
    if (!m_appLock) m_appLock = &AppLockService::instance();
}

DeepLinkHandling::~DeepLinkHandling()
{
    // An object that was never started installed no handler, so clearing it here would remove one
    // that belongs to somebody else.
    if (m_started) FcmService::instance().setNotificationTapHandler({});
}

void DeepLinkHandling::start()
{
    if (m_started) return;
    m_started = true;
    if (m_walletProvider) connect(m_walletProvider, &WalletProvider::changed, this, &DeepLinkHandling::onLockStateChanged);
    if (m_appLock) connect(m_appLock, &AppLockService::changed, this, &DeepLinkHandling::onLockStateChanged);
    // Stack changes matter because the end of the start-up pages shows up as one, and that can
    // release parked links without any lock changing.
    if (Navigator* nav = navigator()) connect(nav, &Navigator::stackChanged, this, &DeepLinkHandling::onLockStateChanged);
    QPointer<DeepLinkHandling> self(this);
    // The handler is held by a process-wide service, so it goes through a guarded pointer instead
    // of a bare this.
    FcmService::instance().setNotificationTapHandler([self](const QString& link) {
        if (!self) return;
        if (std::optional<QUrl> uri = DeepLinkService::parseLink(link)) self->handleIncomingUri(*uri);
    });
    AppZone::spawn(initDeepLinks());
}

QCoro::Task<void> DeepLinkHandling::initDeepLinks()
{
    QPointer<DeepLinkHandling> self(this);
    try {
        auto getInitialUriTask = DeepLinkService::getInitialUri();
        std::optional<QUrl> initial = co_await std::move(getInitialUriTask);
        if (self && initial) handleIncomingUri(*initial);
    } catch (...) {
        // The initial link is given up; later links still come.
    }
    // The object can be destroyed during the wait above, so nothing of it may be used before this
    // check. The stream is connected after the initial link was handled, which keeps that one
    // first.
    if (!self) co_return;
    connect(&DeepLinkService::uriStream(), &DeepLinkUriStream::uriReceived, this, [this](const QUrl& uri) {
        // Exceptions must not leave a slot and travel through Qt's signal delivery, so they end
        // here as a report.
        try {
            handleIncomingUri(uri);
        } catch (...) {
            AppZone::reportError(std::current_exception());
        }
    });
}

std::optional<QString> DeepLinkHandling::extractWalletConnectUri(const QUrl& uri)
{
    const QString text = uri.toString().trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (uri.scheme() == QLatin1String("wc")) {
        if (std::optional<QString> inner = walletConnectFromParameter(uri)) return inner;
    }
    if (text.startsWith(QLatin1String("wc:"))) return text;
    return walletConnectFromParameter(uri);
}

bool DeepLinkHandling::isAppLocked() const { return m_appLock && m_appLock->isLocked(); }

bool DeepLinkHandling::isLocked() const
{
    return (m_walletProvider && m_walletProvider->isLocked()) || isAppLocked();
}

bool DeepLinkHandling::isStartingUp() const
{
    const Navigator* nav = navigator();
    // Without a navigator this says no, so a payment request goes on to navigateToPaymentUri,
    // which does the waiting for one.
    if (!nav) return false;
    // The whole stack is searched, as the start-up page may lie beneath another one.
    for (const Route* route : nav->routes()) {
        if (qobject_cast<const AdminConfigGate*>(route->page())) return true;
    }
    return false;
}

Navigator* DeepLinkHandling::navigator() const
{
    return m_options.navigator ? m_options.navigator() : Navigator::root();
}

void DeepLinkHandling::handleIncomingUri(const QUrl& uri)
{
    if (uri.toString().size() > DeepLinkService::maxLinkLength) return;

    if (std::optional<QString> link = extractWalletConnectUri(uri)) {
        const qint64 now = Clock::instance().monotonicMs();
        // The window runs from the last accepted link, since an ignored repeat does not renew the
        // time. With 4000 ms and a link accepted at 10000, a repeat at 13999 is dropped and one at
        // 14000 goes through. A different link in between replaces the remembered one.
        if (m_lastWalletConnectUri == link && m_lastWalletConnectAtMs
            && now - *m_lastWalletConnectAtMs < m_options.walletConnectRepeatWindow.count()) {
            return;
        }
        m_lastWalletConnectUri = link;
        m_lastWalletConnectAtMs = now;
        // Only start-up parks a pairing link; a lock does not, because openWalletConnect deals
        // with locks itself.
        if (isStartingUp()) {
            m_pendingWalletConnect = *link;
            return;
        }
        QTimer::singleShot(0, this, [this, pairing = *link] { AppZone::spawn(openWalletConnect(pairing)); });
        return;
    }

    const DeepLinkRouteResult route = DeepLinkRouter::resolve(uri);
    // A referral link ends here even without a code, so it never reaches the payment parser.
    if (route.kind == DeepLinkRouteKind::referral) {
        if (route.referralCode && !route.referralCode->isEmpty()) {
            // The code is a parameter and not a capture: the lambda object is gone after this
            // statement, while parameters live in the coroutine's own frame.
            AppZone::spawn([](QString code) -> QCoro::Task<void> {
                const ReferralService service;
                auto trackReferralUsedTask = service.trackReferralUsed(std::move(code));
                co_await std::move(trackReferralUsedTask);
            }(*route.referralCode));
        }
        return;
    }

    const QString text = uri.toString();
    std::optional<PaymentUriParseResult> payment = PaymentUriParser::tryParse(text);
    if (!payment) {
        // A request the wallet cannot pay as asked is refused in words, not dropped unseen.
        if (const std::optional<QString> reason = PaymentUriParser::refusalReason(text)) {
            if (QPointer<Navigator> nav = navigator()) WalletSnackBar::error(nav, *reason);
        }
        return;
    }
    // A request without a recipient is dropped silently, also when the recipient is only spaces.
    if (!payment->to || payment->to->trimmed().isEmpty()) return;
    if (isLocked() || isStartingUp()) {
        m_pendingPaymentUri = std::move(payment);
        return;
    }
    AppZone::spawn(navigateToPaymentUri(*payment));
}

void DeepLinkHandling::onLockStateChanged()
{
    // Both slots stay filled during start-up; the stack change that removes the start-up page
    // calls this again.
    if (isStartingUp()) return;
    if (m_pendingWalletConnect) {
        QString pairing = *m_pendingWalletConnect;
        // The slot is emptied before the page opens, because pushing a page can change the stack
        // and bring control back here, which would open the same link twice.
        m_pendingWalletConnect.reset();
        QTimer::singleShot(0, this, [this, pairing] { AppZone::spawn(openWalletConnect(pairing)); });
    }
    // Unlike the pairing link above, a payment request also waits for both locks.
    if (!m_pendingPaymentUri || isLocked()) return;
    PaymentUriParseResult request = *m_pendingPaymentUri;
    m_pendingPaymentUri.reset();
    QTimer::singleShot(0, this, [this, request] { AppZone::spawn(navigateToPaymentUri(request)); });
}

QCoro::Task<void> DeepLinkHandling::openWalletConnect(QString link)
{
    QPointer<DeepLinkHandling> self(this);
    QPointer<Navigator> nav = navigator();
    if (!nav) co_return;
    const bool appLocked = isAppLocked();
    // Direct pairing needs both locks open, both callbacks set and the readiness callback
    // agreeing; otherwise the pairing screen opens.
    const bool ready = !isLocked() && m_options.walletConnectReady && m_options.pairWalletConnect
                       && m_options.walletConnectReady();
    if (ready) {
        bool paired = false;
        try {
            auto pairWalletConnectTask = m_options.pairWalletConnect(link);
            co_await std::move(pairWalletConnectTask);
            paired = true;
        } catch (...) {
            // The pairing screen shows its own error.
        }
        // After a failed pairing the navigator is looked up afresh, since the stack's owner may
        // have changed during the wait.
        if (paired || !self) co_return;
        nav = navigator();
    }
    // Above the PIN lock's cover nothing pairs by itself: the screen waits for the user.
    auto pushScreenTask = pushScreen(&ScreenRegistry::instance().walletConnectScreen, nav, std::optional<QString>(link), !appLocked);
    co_await std::move(pushScreenTask);
}

void DeepLinkHandling::retryPendingWhenNavigatorExists()
{
    // One timer at a time is enough, as it reads the slot when it fires and so picks up the newest
    // request.
    if (m_retryQueued) return;
    m_retryQueued = true;
    QTimer::singleShot(m_options.navigatorRetry, this, [this] {
        m_retryQueued = false;
        // If a lock or start-up holds the request now, it stays parked and onLockStateChanged
        // opens it later.
        if (!m_pendingPaymentUri || !m_walletProvider || isLocked() || isStartingUp()) return;
        AppZone::spawn(navigateToPaymentUri(*m_pendingPaymentUri));
    });
}

// The request is taken by value because the retry timer passes the slot's own content, which the
// first line clears. While no navigator exists, the request goes back into the slot and the timer
// is set again, so this repeats every navigatorRetry.
QCoro::Task<void> DeepLinkHandling::navigateToPaymentUri(PaymentUriParseResult request)
{
    m_pendingPaymentUri.reset();
    QPointer<Navigator> nav = navigator();
    if (!nav) {
        m_pendingPaymentUri = request;
        retryPendingWhenNavigatorExists();
        co_return;
    }
    ScreenRegistry& registry = ScreenRegistry::instance();
    // Every family's request opens the send wizard with it; the wizard picks the coin of the
    // request's family (a "solana:" recipient that starts like a Bitcoin address stays Solana).
    auto pushScreenTask = pushScreen(&registry.unifiedSendWizardScreen, nav, std::optional<PaymentUriParseResult>(request), false);
    co_await std::move(pushScreenTask);
}

} // namespace corvane
