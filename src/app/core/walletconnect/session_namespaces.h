#pragma once

#include "core/phishing_detector.h"
#include "core/walletconnect/wallet_connect_client.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane::wc_namespaces {

/// The 27 methods the wallet approves, grants and validates against, in their fixed order.
const QStringList& supportedMethods();
const QStringList& supportedEvents();
/// The eleven node reads that requests forward to the selected chain's node.
const QStringList& readPassThroughMethods();
bool isSupportedMethod(const QString& method);
bool isReadOnlyPermission(const QString& method);
bool isSignPermission(const QString& method);
bool isHighRiskMethod(const QString& method);

/// The chain id of a chain reference: "eip155:<id>" (decimal or 0x-hex id) or a bare id
/// (0x-hex or decimal), positive and below 2^53. Nothing for anything else: a sign, a blank,
/// another namespace, more colons.
std::optional<qint64> chainIdFromNamespace(const QString& reference);

/// What a session grants for one chain: its namespace's chains, accounts and methods.
struct SessionGrant {
    bool chainApproved = false;
    QStringList accounts;  ///< "eip155:<id>:<address>" entries for that chain
    QStringList methods;
};
/// The grant of `session` for the chain reference `chain` ("eip155:<id>"): the namespace
/// whose key is that chain, or the "eip155" namespace listing it among its chains (or, with
/// no chain list, among its accounts).
SessionGrant grantForChain(const WcSession& session, const QString& chain);

/// Method names of all required, then all optional namespaces, first-seen order.
QStringList requestedMethods(const WcSessionProposal& proposal);

/// Chain references of a namespace map in map order: a key with ":" is itself a chain, else
/// the namespace's chains, else "eip155" stands for the selected chain.
QStringList extractChains(const QJsonObject& namespaces, qint64 selectedChainId);

/// Nothing when the required namespaces are acceptable, else the rejection text.
std::optional<QString> validateProposal(const WcSessionProposal& proposal, const QList<qint64>& networkChainIds);

/// The approved namespaces for `address` (EIP-55): every requested chain gets the account.
QJsonObject buildNamespaces(const WcSessionProposal& proposal, const QString& address, qint64 selectedChainId);

/// A text the peer chose about itself, made safe to show: control and bidi-override
/// characters removed, trimmed, at most `kMaxPeerTextLength` characters.
inline constexpr int kMaxPeerTextLength = 200;
QString sanitizePeerText(const QString& text);

/// One "• " line per entry, or "• none".
QString formatMethodList(const QStringList& entries);

/// The warning for a flagged dApp address ("⚠ DANGER: …" or "⚠ WARNING: …"); empty when
/// the check found nothing.
QString phishingWarning(const PhishingCheck& check);

/// What the user reads before approving a proposal. `check` is the phishing verdict on the
/// proposer's url; a flagged one puts its warning first.
QString buildProposalSummary(const WcSessionProposal& proposal, qint64 selectedChainId, const PhishingCheck& check);

} // namespace corvane::wc_namespaces
