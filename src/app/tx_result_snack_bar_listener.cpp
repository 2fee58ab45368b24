/*
 * Listens to the notification stream, filters out repeats and turns a matching entry into a snack
 * bar with one button. An entry passes from onEntry through noticeFor, which builds the text from
 * the metadata and the wallet's history, to present, which adds colours and the button's action.
 * Pressing the button starts a static coroutine that works on its own copies, so it doesn't need
 * the listener to be alive. The only state kept between entries is the last accepted id and its
 * time.
 */
#include "tx_result_snack_bar_listener.h"

#include "core/notifications/notification_center_service.h"
#include "core/observability/app_zone.h"
#include "platform/clock.h"
#include "platform/url_launcher.h"
#include "screens/screen_registry.h"
#include "state/wallet_provider.h"
#include "screens/unavailable_screen_page.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/launch_url_helper.h"

#include <QJsonValue>
#include <QUrl>

namespace corvane {

const QString TxResultSnackBarListener::explorerFailureMessage = QStringLiteral("Unable to open the explorer link");

namespace {

const QColor kMessageColor = QColor::fromRgba(0xFFF0F4FF);

std::optional<TxResultSnackBarListener::Outcome> outcomeOf(const AppNotificationModel& entry)
{
    using O = TxResultSnackBarListener::Outcome;
    switch (entry.type) {
    case AppNotificationType::txConfirmed:
        return O::confirmed;
    case AppNotificationType::txFailed:
        return O::failed;
    case AppNotificationType::securityWarning:
        // Other security warnings share this type, so the id prefix decides: "tx_unknown:abc"
        // gives takingLong, while an id without the prefix shows nothing.
        if (entry.id.startsWith(QLatin1String("tx_unknown:"))) return O::takingLong;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

/// A metadata value as text, any kind; nothing when absent or null.
std::optional<QString> metadataText(const QJsonObject& metadata, const QString& key)
{
    const QJsonValue value = metadata.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (value.isString()) return value.toString();
    // A number such as 137 becomes "137" and a boolean "true", but an object or array becomes
    // empty text rather than nothing, so callers must still handle an empty value.
    return value.toVariant().toString();
}

QString kindLabel(const std::optional<QString>& metadataType, const std::optional<TransactionModel>& tx)
{
    QString type;
    // Metadata wins whenever it is present, even if empty; the transaction's own type is used only
    // when the metadata has none.
    if (metadataType) type = *metadataType;
    else if (tx && tx->transferType) type = *tx->transferType;
    type = type.toLower();
    // The match is by substring and the order counts: "NFT_Bridge" is lowered to "nft_bridge" and
    // gives "Bridge", because that test comes before the one for "nft".
    if (type.contains(QLatin1String("swap"))) return QStringLiteral("Swap");
    if (type.contains(QLatin1String("bridge"))) return QStringLiteral("Bridge");
    if (type.contains(QLatin1String("nft"))) return QStringLiteral("NFT transfer");
    if (!tx) return QStringLiteral("Transaction");
    if (tx->isIncoming) return QStringLiteral("Receive");
    return QStringLiteral("Send");
}

} // namespace

TxResultSnackBarListener::TxResultSnackBarListener(OverlayHost& host, std::function<WalletProvider*()> wallet,
                                                   QObject* parent)
    : QObject(parent), m_host(&host), m_wallet(std::move(wallet))
{
    connect(&NotificationEventStream::instance(), &NotificationEventStream::notificationAdded, this,
            &TxResultSnackBarListener::onEntry);
}

std::optional<TxResultSnackBarListener::Notice> TxResultSnackBarListener::noticeFor(const AppNotificationModel& entry,
                                                                                    const WalletProvider* wallet)
{
    const std::optional<Outcome> outcome = outcomeOf(entry);
    if (!outcome) return std::nullopt;
    const QString hash = metadataText(entry.metadata, QStringLiteral("txHash")).value_or(QString());
    // Trimming serves only this emptiness test. The hash is kept as received, so it must equal the
    // history's hash exactly, including case, to be found.
    if (hash.trimmed().isEmpty()) return std::nullopt;

    Notice notice{*outcome, hash, std::nullopt, {}, {}};
    if (wallet) {
        for (const TransactionModel& tx : wallet->allTransactions()) {
            if (tx.hash == hash) {
                // The transaction is copied, so the notice and its button keep their data whatever
                // later happens to the wallet's history.
                notice.transaction = tx;
                break;
            }
        }
    }
    QString network;
    // An empty chain name still counts as present, so it skips the lookup by chain id and ends as
    // "this network", as in "Swap confirmed on this network."
    if (const std::optional<QString> chainName = metadataText(entry.metadata, QStringLiteral("chainName"))) {
        network = *chainName;
    } else if (notice.transaction && wallet) {
        network = wallet->chainModelForChainId(notice.transaction->chainId).name;
    }
    if (network.isEmpty()) network = QStringLiteral("this network");

    const QString label = kindLabel(metadataText(entry.metadata, QStringLiteral("transferType")), notice.transaction);
    switch (*outcome) {
    case Outcome::takingLong:
        notice.message = label + QStringLiteral(" is taking longer than expected on ") + network + u'.';
        break;
    case Outcome::confirmed:
        notice.message = label + QStringLiteral(" confirmed on ") + network + u'.';
        break;
    case Outcome::failed:
        notice.message = label + QStringLiteral(" failed on ") + network + u'.';
        break;
    }
    // A failed transaction missing from the history gets "View", since the detail page needs the
    // full transaction and the explorer needs only the hash.
    notice.actionLabel = *outcome == Outcome::failed && notice.transaction ? QStringLiteral("Details") : QStringLiteral("View");
    return notice;
}

SnackBarSpec TxResultSnackBarListener::lookFor(Outcome outcome)
{
    SnackBarSpec spec;
    switch (outcome) {
    case Outcome::takingLong:
        spec.icon = Glyph::warningAmber;
        spec.accent = QColor::fromRgba(0xFFF5A623);
        spec.background = QColor::fromRgba(0xFF3A2A0B);
        break;
    case Outcome::confirmed:
        spec.icon = Glyph::checkCircle;
        spec.accent = QColor::fromRgba(0xFF00D98B);
        spec.background = QColor::fromRgba(0xFF0D3320);
        break;
    case Outcome::failed:
        spec.icon = Glyph::errorOutline;
        spec.accent = QColor::fromRgba(0xFFFF4D6A);
        spec.background = QColor::fromRgba(0xFF3D0D0D);
        break;
    }
    spec.messageColor = kMessageColor;
    spec.messageWeight = 600;
    spec.duration = noticeDuration;
    spec.persistent = true;
    return spec;
}

void TxResultSnackBarListener::onEntry(const AppNotificationModel& entry)
{
    // Unrelated entries leave here before the repeat check, so they can't overwrite the remembered
    // id and let a repeat through.
    if (!m_host || !outcomeOf(entry)) return;
    const qint64 now = Clock::instance().monotonicMs();
    // With an entry accepted at 1000 ms, the same id at 2500 is dropped and at 3000 is accepted. A
    // dropped repeat doesn't move the stored time, so the window isn't extended. Only the last id
    // is remembered: A, B, A within the window passes all three.
    if (m_lastEventId == entry.id && m_lastEventAtMs && now - *m_lastEventAtMs < repeatWindow.count()) return;
    m_lastEventId = entry.id;
    m_lastEventAtMs = now;
    // The provider is asked for on each entry rather than stored, so a wallet that was replaced or
    // closed in the meantime is noticed.
    WalletProvider* wallet = m_wallet ? m_wallet() : nullptr;
    if (const std::optional<Notice> notice = noticeFor(entry, wallet)) present(*notice);
}

void TxResultSnackBarListener::present(const Notice& notice)
{
    SnackBarSpec spec = lookFor(notice.outcome);
    spec.message = notice.message;
    SnackBarAction action;
    action.label = notice.actionLabel;
    action.color = kMessageColor;
    // The button may be pressed long after this returns, so the actions hold guarded pointers that
    // turn null if the host or wallet is destroyed.
    QPointer<OverlayHost> host = m_host;
    QPointer<WalletProvider> wallet = m_wallet ? m_wallet() : nullptr;
    // The label selects the action, and this branch dereferences the transaction without a check.
    // That relies on noticeFor giving "Details" only when a transaction was found; keep the two in
    // step.
    if (notice.actionLabel == QLatin1String("Details")) {
        action.onPressed = [host, tx = *notice.transaction] { AppZone::spawn(openDetails(host, tx)); };
    } else {
        action.onPressed = [host, wallet, tx = notice.transaction, hash = notice.hash] {
            AppZone::spawn(openExplorer(host, wallet, tx, hash));
        };
    }
    spec.action = std::move(action);
    // The notice on show is persistent, so it is hidden first to let the newer result take its
    // place.
    m_host->snackBars()->hideCurrent();
    m_host->snackBars()->enqueue(spec);
}

QCoro::Task<void> TxResultSnackBarListener::openDetails(QPointer<OverlayHost> host, TransactionModel transaction)
{
    const ScreenEntry<TransactionModel>& entry = ScreenRegistry::instance().transactionDetailScreen;
    try {
        auto loading = entry.load();
        co_await std::move(loading);
    } catch (...) {
        // Not part of this build: the page below says so.
    }
    // The host may have been destroyed while the screen was loading, so it is checked only after
    // the wait and before the navigator is fetched.
    if (!host) co_return;
    Navigator* navigator = host->navigator();
    if (entry.isReady()) {
        navigator->push(new WalletPageRoute(entry.pageBuilder(std::move(transaction)), entry.name()));
    } else {
        const QString name = entry.name();
        navigator->push(new WalletPageRoute([name] { return new UnavailableScreenPage(name); }, name));
    }
}

QCoro::Task<void> TxResultSnackBarListener::openExplorer(QPointer<OverlayHost> host, QPointer<WalletProvider> wallet,
                                                         std::optional<TransactionModel> transaction, QString hash)
{
    if (!wallet) co_return;
    // Without a matched transaction the chain is a fallback: the one selected when the button is
    // pressed, not when the entry arrived. The wallet isn't used after the first wait, so one null
    // check is enough.
    const qint64 chainId = transaction ? transaction->chainId : wallet->currentChain().chainId;
    const QString address = wallet->explorerTxUrlForChain(chainId, hash);
    const QUrl url(address, QUrl::StrictMode);
    // A chain that yields no usable link ends here silently; the failure message is kept for links
    // that were tried and didn't open.
    if (address.trimmed().isEmpty() || !url.isValid()) co_return;

    const bool smart = co_await launchUrlSmart(url);
    bool opened = smart;
    if (!opened && isLaunchableUrl(url)) {
        // The second way in is the launcher's own default; the link still has to be a web
        // link, as every link from outside data.
        try {
            auto launching = UrlLauncher::instance().launch(url);
            const bool accepted = co_await std::move(launching);
            opened = accepted;
        } catch (...) {
            opened = false;
        }
    }
    // Launching can outlast the host, in which case there is nowhere left to show the failure.
    if (opened || !host) co_return;
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::neutral, explorerFailureMessage);
    spec.duration = explorerFailureDuration;
    host->snackBars()->enqueue(spec);
}

} // namespace corvane
