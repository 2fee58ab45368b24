// Session proposals, the stored snapshots and method grants, and expiry handling of
// ReownWalletService.
#include "core/notifications/notification_center_service.h"
#include "core/phishing_detector.h"
#include "core/walletconnect/reown_wallet_service.h"
#include "core/walletconnect/session_namespaces.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace corvane {

namespace {

Q_LOGGING_CATEGORY(lcSessions, "corvane.walletconnect.sessions")

QString hostOf(const QString& url)
{
    return QUrl(url.trimmed()).host().toLower();
}

} // namespace

// Proposals.

QCoro::Task<void> ReownWalletService::onSessionProposal(WcSessionProposal proposal)
{
    // With the service stopped or no account at hand there is nothing to offer, so the proposal
    // ends here without a reply to the dApp.
    if (!isStarted() || !m_wallet) co_return;
    const std::optional<QString> address = m_wallet->evmAddress();
    if (!address || address->isEmpty()) co_return;
    // A pairing may not bury the user in questions: a few proposals wait at once, a few a minute.
    const qint64 now = Clock::instance().monotonicMs();
    // Times are appended in clock order, so expired ones sit at the front and the loop can stop at
    // the first younger than 60000 ms. The reference points into the map and is used only before
    // the service suspends; other proposals may change the map after that.
    std::deque<qint64>& recent = m_recentProposals[proposal.pairingTopic];
    while (!recent.empty() && now - recent.front() >= 60000) recent.pop_front();
    // Both limits refuse on reaching the number: with a limit of 3, three are let through and the
    // fourth is turned down. A refused proposal is not added to the recent times, so repeated
    // refusals do not lengthen the wait.
    if (m_waitingProposals.value(proposal.pairingTopic) >= m_settings.maxWaitingProposalsPerPairing
        || static_cast<int>(recent.size()) >= m_settings.maxProposalsPerMinute) {
        auto rejecting = rejectProposal(proposal.id, 5000, QStringLiteral("Too many session proposals"));
        co_await std::move(rejecting);
        co_return;
    }
    recent.push_back(now);
    // The service can be destroyed while the user is still deciding. The QPointer then reads null,
    // and no member may be touched after the await until it has been checked.
    QPointer<ReownWalletService> self(this);
    // Copied first because the proposal is moved into answerProposal, yet its topic is needed
    // afterwards to lower the count.
    const QString pairing = proposal.pairingTopic;
    ++m_waitingProposals[pairing];
    auto answering = answerProposal(std::move(proposal));
    co_await std::move(answering);
    if (!self) co_return;
    // Balances the increment made before the await. Dropping the entry at zero keeps pairings with
    // nothing waiting from piling up in the map.
    if (--m_waitingProposals[pairing] <= 0) m_waitingProposals.remove(pairing);
    if (m_recentProposals.value(pairing).empty()) m_recentProposals.remove(pairing);
}

// Takes one admitted proposal through validation, the user's question and the approval. The reply
// code follows the branch: 5001 for something unsupported, 4001 for the user's refusal, 5000 for a
// failure or a changed account. The caller must have checked that m_wallet is set, since it is
// dereferenced at once.
QCoro::Task<void> ReownWalletService::answerProposal(WcSessionProposal proposal)
{
    QPointer<ReownWalletService> self(this);
    // What the user approves is this account on these chains, whatever changes meanwhile.
    const QString address = m_wallet->evmAddress().value_or(QString());
    // Read once and used for both the summary and the approved namespaces, so a network switch
    // while the question is open cannot make the answer differ from what the user read.
    const qint64 selectedChainId = m_wallet->selectedNetwork().chainId;

    // Outcomes are carried out of the try block in these variables because C++ does not allow
    // co_await inside a catch handler, and sending a rejection has to await.
    std::optional<QString> invalid;
    std::optional<QString> broken;
    WalletConnectApprovalRequest request;
    try {
        QList<qint64> networkIds;
        for (const ChainModel& network : m_wallet->networks()) networkIds << network.chainId;
        invalid = wc_namespaces::validateProposal(proposal, networkIds);
        if (!invalid) {
            request.title = kProposalTitle;
            // One check feeds both the text of the message and the separate warning field, so the
            // two cannot disagree.
            const PhishingCheck check = PhishingDetector::analyzeUrl(proposal.proposer.url.trimmed());
            request.message = wc_namespaces::buildProposalSummary(proposal, selectedChainId, check);
            request.phishingWarning = wc_namespaces::phishingWarning(check);
            request.topic = proposal.pairingTopic;
            request.dappName = wc_namespaces::sanitizePeerText(proposal.proposer.name);
            request.dappHost = hostOf(proposal.proposer.url);
        }
    } catch (const std::exception& error) {
        broken = errorTextForm(error);
    }
    if (broken) {
        auto rejecting = rejectProposal(proposal.id, 5000, QStringLiteral("Session approval failed: ") + *broken);
        co_await std::move(rejecting);
        co_return;
    }
    if (invalid) {
        auto rejecting = rejectProposal(proposal.id, 5001, *invalid);
        co_await std::move(rejecting);
        co_return;
    }

    auto asking = requestApproval(std::move(request));
    const bool approved = co_await std::move(asking);
    // The order matters: self must be tested before isStarted() is called on it. If the service
    // stopped while the question was open, the answer is discarded and nothing is sent.
    if (!self || !self->isStarted()) co_return;
    if (!approved) {
        auto rejecting = rejectProposal(proposal.id, 4001, QStringLiteral("User rejected session proposal"));
        co_await std::move(rejecting);
        co_return;
    }
    // The approval was given for the address captured at the start. Going on after a switch would
    // settle the session for an account the user was not asked about.
    if (m_wallet->evmAddress().value_or(QString()) != address) {
        auto rejecting = rejectProposal(proposal.id, 5000,
                                        QStringLiteral("Session approval failed: The wallet account changed during approval"));
        co_await std::move(rejecting);
        co_return;
    }

    const QJsonObject namespaces = wc_namespaces::buildNamespaces(proposal, address, selectedChainId);
    // Happens, for example, when the proposal names no namespaces at all: validation finds nothing
    // to object to, but there is also nothing to approve.
    if (namespaces.isEmpty()) {
        auto rejecting = rejectProposal(proposal.id, 5001, QStringLiteral("Unsupported namespaces"));
        co_await std::move(rejecting);
        co_return;
    }
    // The grant is one set of methods for the whole session, not split by chain. Unsupported names
    // from optional namespaces are left out here, since validation looks at the required ones
    // only.
    QSet<QString> grant;
    for (const QString& method : wc_namespaces::requestedMethods(proposal)) {
        if (wc_namespaces::isSupportedMethod(method)) grant.insert(method);
    }

    std::optional<QString> failure;
    WcSession session;
    try {
        auto approving = m_client->approveSession(proposal.id, namespaces, proposal.sessionProperties);
        session = co_await std::move(approving);
    } catch (const std::exception& error) {
        failure = errorTextForm(error);
    }
    if (!self || !self->isStarted()) co_return;
    if (failure) {
        auto rejecting = rejectProposal(proposal.id, 5000, QStringLiteral("Session approval failed: ") + *failure);
        co_await std::move(rejecting);
        co_return;
    }
    // Stored under the topic of the settled session, not the pairing topic, and only once
    // approveSession has succeeded, so a failed approval leaves no grant behind.
    m_grants.insert(session.topic, grant);
    persistApprovedMethods();
}

// Delivery is best effort: a failure derived from std::exception is logged and swallowed, so
// callers need no try block of their own. Arguments are taken by value because the coroutine must
// own them while suspended, and no member is used after the await, so no QPointer is needed.
QCoro::Task<void> ReownWalletService::rejectProposal(QString proposalId, int code, QString message)
{
    if (!isStarted()) co_return;
    try {
        auto rejecting = m_client->rejectSession(proposalId, code, message);
        co_await std::move(rejecting);
    } catch (const std::exception& error) {
        qCInfo(lcSessions) << "proposal rejection not delivered:" << error.what();
    }
}

// Snapshots.

void ReownWalletService::loadSnapshots()
{
    const WalletConnectSessionStore::LoadedSnapshots loaded = m_store.loadSnapshots(nowSeconds());
    m_snapshots = loaded.snapshots;
    // The list is written back only if the store reported dropping expired entries, which keeps an
    // ordinary load free of writes.
    if (loaded.droppedExpired) persistSnapshots();
}

void ReownWalletService::persistSnapshots()
{
    m_store.writeSnapshots(m_snapshots);
}

// Rebuilds the list from the client's active sessions instead of patching it, so a session that
// has ended disappears by not being copied. Only the connection time is carried over from the old
// list.
void ReownWalletService::syncSnapshotsFromLiveSessions()
{
    if (!isStarted()) return;
    QHash<QString, qint64> connectedAt;
    for (const WalletConnectSessionSnapshot& snapshot : std::as_const(m_snapshots)) {
        connectedAt.insert(snapshot.topic, snapshot.connectedAtMs);
    }
    // Read once, so sessions first seen in the same pass get the same connection time.
    const qint64 nowMs = Clock::instance().nowMs();
    QList<WalletConnectSessionSnapshot> snapshots;
    for (const WcSession& session : m_client->getActiveSessions()) {
        WalletConnectSessionSnapshot snapshot;
        snapshot.topic = session.topic;
        snapshot.url = wc_namespaces::sanitizePeerText(session.peer.url);
        const QString name = wc_namespaces::sanitizePeerText(session.peer.name);
        // The fallback tests the cleaned name, so a name made only of invisible characters also
        // gives way to the URL.
        snapshot.name = name.isEmpty() ? snapshot.url : name;
        if (!session.peer.icons.isEmpty() && !session.peer.icons.front().trimmed().isEmpty()) {
            snapshot.iconUrl = session.peer.icons.front().trimmed();
        }
        snapshot.expiry = session.expiry;
        // A topic already recorded with 1000 keeps 1000; an unknown topic gets the current time.
        // Without the lookup each sync would make old sessions look new.
        snapshot.connectedAtMs = connectedAt.value(session.topic, nowMs);
        snapshot.transportState = m_transportState;
        snapshots << snapshot;
    }
    m_snapshots = snapshots;
    persistSnapshots();
}

// Method grants.

void ReownWalletService::loadApprovedMethods()
{
    bool unreadable = false;
    m_grants = m_store.loadGrants(&unreadable);
    // An empty result has two meanings. If nothing was stored there is nothing to do; if the data
    // was unreadable the method goes on, and the write at the end replaces it with an empty map.
    if (m_grants.isEmpty() && !unreadable) return;
    // Sessions must already be available from getSessions() when this runs: a grant whose topic is
    // missing there is erased, and the write below makes that permanent.
    QSet<QString> live;
    for (const WcSession& session : getSessions()) live.insert(session.topic);
    // erase() already returns the next position, so the iterator is advanced by hand only when an
    // entry is kept.
    for (auto it = m_grants.begin(); it != m_grants.end();) {
        if (live.contains(it.key())) ++it;
        else it = m_grants.erase(it);
    }
    persistApprovedMethods();
}

void ReownWalletService::persistApprovedMethods()
{
    m_store.writeGrants(m_grants);
}

// Clears the request history, the grant and the expiry mark together. The snapshots are not
// touched, so callers follow up with syncSnapshotsFromLiveSessions().
void ReownWalletService::forgetTopic(const QString& topic)
{
    m_recentRequests.remove(topic);
    m_grants.remove(topic);
    m_expiringSoon.remove(topic);
    persistApprovedMethods();
}

QSet<QString> ReownWalletService::approvedMethodsForTopic(const QString& topic)
{
    const QSet<QString> stored = m_grants.value(topic);
    // A missing grant and an empty one look the same here; both fall through to the methods listed
    // in the live session.
    if (!stored.isEmpty()) return stored;
    for (const WcSession& session : getSessions()) {
        if (session.topic != topic) continue;
        QSet<QString> methods;
        for (const QJsonValue& ns : session.namespaces) {
            for (const QJsonValue& method : ns.toObject().value(QStringLiteral("methods")).toArray()) {
                if (method.isString()) methods.insert(method.toString());
            }
        }
        // The methods of the session's namespaces are merged and saved, so the next call is
        // answered from the stored grant. An empty set is not saved, and the session is looked up
        // again next time.
        if (!methods.isEmpty()) {
            m_grants.insert(topic, methods);
            persistApprovedMethods();
        }
        return methods;
    }
    return {};
}

// Expiry.

QCoro::Task<void> ReownWalletService::disconnectExpiredSession(QString topic)
{
    if (!isStarted()) co_return;
    QPointer<ReownWalletService> self(this);
    auto disconnecting = m_client->disconnectSession(topic, 6001, QStringLiteral("Session expired"));
    // If the disconnect throws, the cleanup below is skipped and the exception reaches the caller.
    // Both prune methods catch it and drop the grant themselves.
    co_await std::move(disconnecting);
    if (!self) co_return;
    forgetTopic(topic);
    syncSnapshotsFromLiveSessions();
    changed();
}

// True means the topic has no session to use, because it is unknown or has expired, even if
// telling the peer failed. False means the session is still running, or that the service is
// stopped and nothing was checked.
QCoro::Task<bool> ReownWalletService::pruneExpiredSessionIfNeeded(QString topic)
{
    if (!isStarted()) co_return false;
    const QList<WcSession> sessions = m_client->getActiveSessions();
    const auto session = std::find_if(sessions.begin(), sessions.end(), [&](const WcSession& s) { return s.topic == topic; });
    if (session == sessions.end()) {
        m_grants.remove(topic);
        persistApprovedMethods();
        co_return true;
    }
    // A session whose expiry equals the current second counts as expired: expiry 1000 at time 1000
    // is pruned, 1001 is not. pruneExpiredSessions draws the same line.
    if (session->expiry > nowSeconds()) co_return false;
    QPointer<ReownWalletService> self(this);
    bool failed = false;
    try {
        auto disconnecting = disconnectExpiredSession(topic);
        co_await std::move(disconnecting);
    } catch (const std::exception&) {
        failed = true;
    }
    if (self && failed) {
        m_grants.remove(topic);
        persistApprovedMethods();
    }
    co_return true;
}

void ReownWalletService::startHealthTimer()
{
    m_healthTimer.start(m_settings.healthInterval);
}

QCoro::Task<void> ReownWalletService::pruneExpiredSessions()
{
    if (!isStarted()) co_return;
    QPointer<ReownWalletService> self(this);
    // The remaining time is measured from this one moment, while the expired test reads the clock
    // again for each session, because the awaits in the loop can take long enough for one to run
    // out.
    const qint64 checkedAt = nowSeconds();
    const QList<WcSession> sessions = m_client->getActiveSessions();
    bool anyChange = false;
    for (const WcSession& session : sessions) {
        if (nowSeconds() < session.expiry) {
            const qint64 remaining = session.expiry - checkedAt;
            if (remaining > m_settings.expiringSoonSeconds) {
                // Clearing the mark lets a session whose expiry was extended be announced again
                // when it next nears its end.
                m_expiringSoon.remove(session.topic);
                continue;
            }
            if (m_expiringSoon.contains(session.topic)) continue;
            // Set before the await, so an overlapping pass does not announce the same session
            // twice. The mark stays if storing the notice fails, so that notice is not retried.
            m_expiringSoon.insert(session.topic);
            try {
                NotificationCenterService notifications;
                auto notifying = notifications.emitSecurityWarning(
                    QStringLiteral("WalletConnect session expires soon"),
                    QStringLiteral("WalletConnect session with ") + wc_namespaces::sanitizePeerText(session.peer.name)
                        + QStringLiteral(" expires soon"),
                    QJsonObject{{QStringLiteral("topic"), session.topic},
                                {QStringLiteral("sessionName"), session.peer.name},
                                {QStringLiteral("expiresAt"), session.expiry}});
                co_await std::move(notifying);
            } catch (const std::exception& error) {
                qCWarning(lcSessions) << "expiry notice not stored:" << error.what();
            }
            if (!self || !self->isStarted()) co_return;
            continue;
        }
        bool failed = false;
        try {
            auto disconnecting = disconnectExpiredSession(session.topic);
            co_await std::move(disconnecting);
        } catch (const std::exception&) {
            failed = true;
        }
        if (!self || !self->isStarted()) co_return;
        // A failed disconnect left its cleanup undone, so the topic is forgotten here; on success
        // disconnectExpiredSession has already done it.
        if (failed) forgetTopic(session.topic);
        anyChange = true;
    }
    // A pass that only sent notices has not altered the sessions and ends without a rewrite or a
    // change signal.
    if (!anyChange) co_return;
    syncSnapshotsFromLiveSessions();
    changed();
}

// Telling sessions about wallet changes.

QStringList ReownWalletService::chainsForSession(const WcSession& session) const
{
    QSet<QString> chains;
    for (const QJsonValue& value : session.namespaces) {
        const QJsonObject ns = value.toObject();
        const QJsonArray listed = ns.value(QStringLiteral("chains")).toArray();
        // Listed chains take precedence. Accounts are consulted only without them, and their first
        // two parts name the chain: "eip155:1:0xabc" gives "eip155:1".
        if (!listed.isEmpty()) {
            for (const QJsonValue& chain : listed) {
                if (chain.isString()) chains.insert(chain.toString());
            }
            continue;
        }
        for (const QJsonValue& account : ns.value(QStringLiteral("accounts")).toArray()) {
            const QStringList parts = account.toString().split(u':');
            if (parts.size() >= 2) chains.insert(parts[0] + u':' + parts[1]);
        }
    }
    // With no chain found in the namespaces, the selected network stands in, so the emitters below
    // still have a chain to address.
    if (chains.isEmpty() && m_wallet) chains.insert(QStringLiteral("eip155:") + QString::number(m_wallet->selectedNetwork().chainId));
    // QSet has no fixed iteration order; sorting makes the events of a session go out in the same
    // order each time.
    QStringList sorted(chains.begin(), chains.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QCoro::Task<void> ReownWalletService::emitAccountsChanged(QString address)
{
    if (!isStarted()) co_return;
    QPointer<ReownWalletService> self(this);
    const QList<WcSession> sessions = m_client->getActiveSessions();
    for (const WcSession& session : sessions) {
        for (const QString& chain : chainsForSession(session)) {
            // The try block sits inside both loops so that one unreachable peer does not keep the
            // remaining chains and sessions from hearing of the change.
            try {
                auto emitting = m_client->emitSessionEvent(session.topic, chain, QStringLiteral("accountsChanged"),
                                                           QJsonArray{address});
                co_await std::move(emitting);
            } catch (const std::exception& error) {
                qCInfo(lcSessions) << "accountsChanged not delivered:" << error.what();
            }
            if (!self || !self->isStarted()) co_return;
        }
    }
}

QCoro::Task<void> ReownWalletService::emitChainChanged(qint64 chainId)
{
    if (!isStarted()) co_return;
    QPointer<ReownWalletService> self(this);
    // The new id travels as hex text, 137 becoming "0x89". The chain argument is still one the
    // session holds, so a session on "eip155:1" gets an event addressed to that chain with "0x89"
    // as its data.
    const QString data = QStringLiteral("0x") + QString::number(chainId, 16);
    const QList<WcSession> sessions = m_client->getActiveSessions();
    for (const WcSession& session : sessions) {
        for (const QString& chain : chainsForSession(session)) {
            try {
                auto emitting = m_client->emitSessionEvent(session.topic, chain, QStringLiteral("chainChanged"), data);
                co_await std::move(emitting);
            } catch (const std::exception& error) {
                qCInfo(lcSessions) << "chainChanged not delivered:" << error.what();
            }
            if (!self || !self->isStarted()) co_return;
        }
    }
}

} // namespace corvane
