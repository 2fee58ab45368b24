#pragma once

#include "core/multichain/payment_uri_parser.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class AppLockService;
class Navigator;
class ProviderGraph;
class WalletProvider;

/// What the deep-link handling reaches and how long it waits.
struct DeepLinkHandlingOptions {
    /// Where pages go; the root navigator when empty.
    std::function<Navigator*()> navigator;
    /// WalletConnect state's readiness and pairing (graph slot 14); without them the
    /// pairing screen opens for every WalletConnect link.
    std::function<bool()> walletConnectReady;
    std::function<QCoro::Task<void>(QString uri)> pairWalletConnect;
    /// The same WalletConnect link again within this time is ignored.
    std::chrono::milliseconds walletConnectRepeatWindow{4000};
    /// How often a payment link that came before the navigator existed looks again.
    std::chrono::milliseconds navigatorRetry{100};
};

/// The root view's handling of opened links: the link the program was opened with, every
/// later link the host forwards, and the link of a tapped push notification. WalletConnect
/// links pair (or open the pairing screen), referral links record their code, payment links
/// open the send flow; everything else is ignored.
///
/// A payment link waits while the wallet or the application PIN lock is locked and opens
/// once both are open. While the PIN lock is on, a WalletConnect link only opens the pairing
/// screen (under the lock's cover) and never pairs by itself. Pages go onto the root
/// navigator, always after the current turn of the event loop.
class DeepLinkHandling : public QObject {
    Q_OBJECT
public:
    using Options = DeepLinkHandlingOptions;

    /// Reads wallet state and the app lock service (slot 1, else the process-wide one) of
    /// `graph`; nothing happens before `start`.
    explicit DeepLinkHandling(ProviderGraph& graph, Options options = {}, QObject* parent = nullptr);
    ~DeepLinkHandling() override;

    /// Listens to the lock states and push taps, handles the initial link, then every
    /// streamed one. Once; later calls do nothing.
    void start();

    /// Acts on one link as described above.
    void handleIncomingUri(const QUrl& uri);

    /// The WalletConnect pairing link in `uri`: a "wc:" link itself, or the "uri" parameter
    /// of any link when it decodes to one. A "wc:" somewhere else in a link is not one.
    static std::optional<QString> extractWalletConnectUri(const QUrl& uri);

    const std::optional<PaymentUriParseResult>& pendingPaymentUri() const { return m_pendingPaymentUri; }
    /// Whether a payment link waits: wallet state or the PIN lock is locked.
    bool isLocked() const;

private:
    /// Whether the start-up pages still show: the splash's hand-over replaces the top page, so
    /// a page opened now would be replaced instead of the start-up page.
    bool isStartingUp() const;
    bool isAppLocked() const;
    Navigator* navigator() const;
    void onLockStateChanged();
    QCoro::Task<void> initDeepLinks();
    QCoro::Task<void> openWalletConnect(QString link);
    QCoro::Task<void> navigateToPaymentUri(PaymentUriParseResult request);
    void retryPendingWhenNavigatorExists();

    Options m_options;
    QPointer<WalletProvider> m_walletProvider;
    QPointer<AppLockService> m_appLock;
    bool m_started = false;
    std::optional<QString> m_lastWalletConnectUri;
    std::optional<qint64> m_lastWalletConnectAtMs;
    std::optional<PaymentUriParseResult> m_pendingPaymentUri;
    std::optional<QString> m_pendingWalletConnect;
    bool m_retryQueued = false;
};

} // namespace corvane
