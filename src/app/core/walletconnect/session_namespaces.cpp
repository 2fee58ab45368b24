/*
 * Decides which parts of a dApp's session proposal the wallet can accept and words them for the
 * user. validateProposal comes first and judges the required namespaces only; buildProposalSummary
 * then describes required and optional ones, and buildNamespaces makes the approved answer,
 * dropping unsupported methods and events. grantForChain works from the other end, reading out of
 * a settled session what was approved for one chain. Nothing is kept between calls except constant
 * tables, so the summary and the answer name the same fallback chain only if the caller passes
 * both the same selected chain id.
 */
#include "core/walletconnect/session_namespaces.h"

#include "utils/untrusted_text.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace corvane::wc_namespaces {

namespace {

const QString kEip155 = QStringLiteral("eip155");

// Lenient by design of QJsonValue: a missing or non-array value reads as an empty array, and
// entries that are not strings are skipped. Callers therefore see a malformed list as one that was
// not given.
QStringList texts(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& entry : value.toArray()) {
        if (entry.isString()) out << entry.toString();
    }
    return out;
}

// Keeps the order of first appearance, which a set would lose. The search is linear, which suits
// the short lists used here.
void appendUnique(QStringList* list, const QString& value)
{
    if (!list->contains(value)) list->append(value);
}

// A chain reference is digits only (or "0x" and hex digits), with no sign, blank or other
// character that a lenient number reader would skip, and names a positive id that fits the
// 53 bits every peer's JSON can hold.
std::optional<qint64> parseInteger(const QString& text, bool allowHex)
{
    constexpr qint64 kMaxChainId = (qint64(1) << 53) - 1;
    // Sixteen decimal or fourteen hex digits always fit a qint64, so the conversion cannot
    // overflow; the exact bound is the comparison at the end. 9007199254740991 is accepted,
    // 9007199254740992 has as many digits and is refused there, and 0 fails the lower bound.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,16}$"));
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9a-fA-F]{1,14}$"));
    bool ok = false;
    qint64 value = 0;
    if (allowHex && hex.match(text).hasMatch()) {
        value = text.mid(2).toLongLong(&ok, 16);
    } else if (decimal.match(text).hasMatch()) {
        value = text.toLongLong(&ok, 10);
    }
    if (!ok || value < 1 || value > kMaxChainId) return std::nullopt;
    return value;
}

QString sortedChainsText(QStringList chains)
{
    if (chains.isEmpty()) return QStringLiteral("none");
    // Chain names come from the dApp, so they are cleaned before being shown. Cleaning precedes
    // sorting so that the order fits the text the user sees; the list is a copy, and the caller's
    // stays as it was.
    for (QString& chain : chains) chain = sanitizePeerText(chain);
    std::sort(chains.begin(), chains.end());
    return chains.join(QStringLiteral(", "));
}

} // namespace

// The order of this table is part of its meaning: readPassThroughMethods cuts a range out of it by
// position. A name inserted before "eth_feeHistory" shifts that range, so new entries belong after
// it unless the numbers there are changed too.
const QStringList& supportedMethods()
{
    static const QStringList methods{
        QStringLiteral("eth_chainId"),          QStringLiteral("net_version"),
        QStringLiteral("eth_accounts"),         QStringLiteral("eth_requestAccounts"),
        QStringLiteral("personal_sign"),        QStringLiteral("eth_sign"),
        QStringLiteral("eth_signTransaction"),  QStringLiteral("eth_signTypedData"),
        QStringLiteral("eth_signTypedData_v3"), QStringLiteral("eth_signTypedData_v4"),
        QStringLiteral("eth_sendTransaction"),  QStringLiteral("eth_blockNumber"),
        QStringLiteral("eth_getBalance"),       QStringLiteral("eth_getTransactionCount"),
        QStringLiteral("eth_call"),             QStringLiteral("eth_estimateGas"),
        QStringLiteral("eth_gasPrice"),         QStringLiteral("eth_getCode"),
        QStringLiteral("eth_getTransactionByHash"), QStringLiteral("eth_getTransactionReceipt"),
        QStringLiteral("eth_getBlockByNumber"), QStringLiteral("eth_feeHistory"),
        QStringLiteral("wallet_switchEthereumChain"), QStringLiteral("wallet_addEthereumChain"),
        QStringLiteral("wallet_watchAsset"),    QStringLiteral("wallet_getPermissions"),
        QStringLiteral("wallet_requestPermissions"),
    };
    return methods;
}

// These are the two events that emitAccountsChanged and emitChainChanged send; a name added here
// would be promised to dApps and needs a sender as well.
const QStringList& supportedEvents()
{
    static const QStringList events{QStringLiteral("accountsChanged"), QStringLiteral("chainChanged")};
    return events;
}

const QStringList& readPassThroughMethods()
{
    // Takes positions 11 to 21 counted from zero, that is "eth_blockNumber" through
    // "eth_feeHistory". The entries before them handle accounts, signing and sending, and those
    // after them are the wallet_ methods.
    static const QStringList methods = supportedMethods().mid(11, 11);
    return methods;
}

bool isSupportedMethod(const QString& method)
{
    return supportedMethods().contains(method);
}

// Together with isSignPermission and "eth_sendTransaction" this covers the whole supported table.
// A newly supported method has to join one of the groups, or buildProposalSummary will list it
// under no heading.
bool isReadOnlyPermission(const QString& method)
{
    static const QSet<QString> readOnly = [] {
        // Both iterators must come from the same list, which holds because readPassThroughMethods
        // returns a reference to one static object.
        QSet<QString> set(readPassThroughMethods().begin(), readPassThroughMethods().end());
        for (const char* name : {"eth_chainId", "net_version", "eth_accounts", "eth_requestAccounts", "wallet_getPermissions",
                                 "wallet_requestPermissions", "wallet_switchEthereumChain", "wallet_addEthereumChain",
                                 "wallet_watchAsset"}) {
            set.insert(QString::fromLatin1(name));
        }
        return set;
    }();
    return readOnly.contains(method);
}

bool isSignPermission(const QString& method)
{
    static const QStringList sign{QStringLiteral("personal_sign"), QStringLiteral("eth_sign"),
                                  QStringLiteral("eth_signTransaction"), QStringLiteral("eth_signTypedData"),
                                  QStringLiteral("eth_signTypedData_v3"), QStringLiteral("eth_signTypedData_v4")};
    return sign.contains(method);
}

// Cuts across the other groups: "wallet_switchEthereumChain" is high risk and yet counted as read
// only, while "eth_signTransaction" is a signing method without the high-risk mark.
bool isHighRiskMethod(const QString& method)
{
    static const QStringList highRisk{QStringLiteral("eth_sign"), QStringLiteral("personal_sign"),
                                      QStringLiteral("eth_signTypedData"), QStringLiteral("eth_signTypedData_v3"),
                                      QStringLiteral("eth_signTypedData_v4"), QStringLiteral("wallet_switchEthereumChain")};
    return highRisk.contains(method);
}

// Accepts a bare reference or one prefixed with eip155, in decimal or hex: "137", "0x89",
// "eip155:137" and "eip155:0x89" all give 137. Another prefix, or a third part such as an address,
// gives no value.
std::optional<qint64> chainIdFromNamespace(const QString& reference)
{
    const QString& text = reference;
    if (text.isEmpty()) return std::nullopt;
    if (!text.contains(u':')) return parseInteger(text, true);
    const QStringList parts = text.split(u':');
    if (parts.size() != 2 || parts[0] != kEip155) return std::nullopt;
    return parseInteger(parts[1], true);
}

// Returns the names as the dApp sent them, required before optional and without duplicates.
// Unsupported names are included, so a caller that grants anything from this list must filter it
// with isSupportedMethod.
QStringList requestedMethods(const WcSessionProposal& proposal)
{
    QStringList methods;
    for (const QJsonObject* map : {&proposal.requiredNamespaces, &proposal.optionalNamespaces}) {
        for (auto it = map->begin(); it != map->end(); ++it) {
            for (const QString& method : texts(it.value().toObject().value(QStringLiteral("methods")))) {
                appendUnique(&methods, method);
            }
        }
    }
    return methods;
}

// Collects the accounts and methods of each namespace that covers the chain. If none does, or the
// chain cannot be read, the result is the default grant, to which nothing has been added.
SessionGrant grantForChain(const WcSession& session, const QString& chain)
{
    SessionGrant grant;
    const std::optional<qint64> wanted = chainIdFromNamespace(chain);
    // The prefix is tested separately because chainIdFromNamespace also accepts a bare number,
    // which is not a full chain name.
    if (!wanted || !chain.startsWith(kEip155 + u':')) return grant;
    const auto sameChain = [&](const QString& reference) {
        // Compares ids and not spelling, so "eip155:0x1" and "eip155:1" are the same chain.
        return reference.startsWith(kEip155 + u':') && chainIdFromNamespace(reference) == wanted;
    };
    for (auto it = session.namespaces.begin(); it != session.namespaces.end(); ++it) {
        const QJsonObject ns = it.value().toObject();
        const QStringList accounts = texts(ns.value(QStringLiteral("accounts")));
        bool listed = false;
        // A namespace key may itself name a chain, such as "eip155:1", or be plain "eip155" with
        // its chains listed inside. Other keys leave listed false and are skipped.
        if (it.key().contains(u':')) {
            listed = sameChain(it.key());
        } else if (it.key() == kEip155) {
            QStringList chains = texts(ns.value(QStringLiteral("chains")));
            if (chains.isEmpty()) {
                // Without a chain list, the chains are taken from the accounts: "eip155:1:0xabc"
                // yields "eip155:1".
                for (const QString& account : accounts) chains << account.section(u':', 0, 1);
            }
            listed = std::any_of(chains.begin(), chains.end(), sameChain);
        }
        if (!listed) continue;
        grant.chainApproved = true;
        for (const QString& account : accounts) {
            // A namespace can cover several chains, so its accounts are filtered again. Exactly
            // two colons are required, which leaves out entries that are not chain plus address.
            if (account.count(u':') == 2 && sameChain(account.section(u':', 0, 1))) appendUnique(&grant.accounts, account);
        }
        // Methods belong to the namespace as a whole, not to one of its chains, so they are taken
        // over without a chain filter.
        for (const QString& method : texts(ns.value(QStringLiteral("methods")))) appendUnique(&grant.methods, method);
    }
    return grant;
}

// Resolves namespaces to chain names without judging whether they are supported. For a selected
// chain of 1, the keys "eip155" without a list and "eip155:10" give "eip155:1" and "eip155:10".
QStringList extractChains(const QJsonObject& namespaces, qint64 selectedChainId)
{
    QStringList chains;
    for (auto it = namespaces.begin(); it != namespaces.end(); ++it) {
        // A key containing a colon is already a chain, and a chains list inside it is not looked
        // at.
        if (it.key().contains(u':')) {
            appendUnique(&chains, it.key());
            continue;
        }
        const QStringList listed = texts(it.value().toObject().value(QStringLiteral("chains")));
        if (!listed.isEmpty()) {
            for (const QString& chain : listed) appendUnique(&chains, chain);
        } else if (it.key() == kEip155) {
            appendUnique(&chains, kEip155 + u':' + QString::number(selectedChainId));
        }
    }
    return chains;
}

// Returns the reason for refusal, or no value if the proposal may go on to the user. Optional
// namespaces cannot cause a refusal here, as they may be answered in part.
std::optional<QString> validateProposal(const WcSessionProposal& proposal, const QList<qint64>& networkChainIds)
{
    QStringList foreignKeys;
    for (auto it = proposal.requiredNamespaces.begin(); it != proposal.requiredNamespaces.end(); ++it) {
        if (!it.key().startsWith(kEip155)) foreignKeys << it.key();
    }
    if (!foreignKeys.isEmpty()) return QStringLiteral("Unsupported namespaces: ") + foreignKeys.join(QStringLiteral(", "));

    // Offending names are gathered over the required namespaces before anything is reported, so
    // the message names them together. Only one group is reported, with methods ahead of events
    // and events ahead of chains.
    QStringList methods;
    QStringList events;
    QStringList chains;
    for (auto it = proposal.requiredNamespaces.begin(); it != proposal.requiredNamespaces.end(); ++it) {
        const QJsonObject ns = it.value().toObject();
        for (const QString& method : texts(ns.value(QStringLiteral("methods")))) {
            if (!isSupportedMethod(method)) appendUnique(&methods, method);
        }
        for (const QString& event : texts(ns.value(QStringLiteral("events")))) {
            if (!supportedEvents().contains(event)) appendUnique(&events, event);
        }
        for (const QString& chain : texts(ns.value(QStringLiteral("chains")))) {
            const std::optional<qint64> id = chainIdFromNamespace(chain);
            // The text must parse and the id must be among the wallet's networks. With networks 1
            // and 137, "eip155:0x89" passes and "eip155:10" is reported.
            if (!id || !networkChainIds.contains(*id)) appendUnique(&chains, chain);
        }
    }
    if (!methods.isEmpty()) return QStringLiteral("Unsupported methods: ") + methods.join(QStringLiteral(", "));
    if (!events.isEmpty()) return QStringLiteral("Unsupported events: ") + events.join(QStringLiteral(", "));
    if (!chains.isEmpty()) return QStringLiteral("Unsupported chains: ") + chains.join(QStringLiteral(", "));
    return std::nullopt;
}

// Merges required and optional namespaces by key into the answer for the client. For address
// 0xabc, a required "eip155" on chain 1 and an optional "eip155" on chain 137 become one entry
// with the accounts "eip155:1:0xabc" and "eip155:137:0xabc".
QJsonObject buildNamespaces(const WcSessionProposal& proposal, const QString& address, qint64 selectedChainId)
{
    QStringList chains = extractChains(proposal.requiredNamespaces, selectedChainId);
    for (const QString& chain : extractChains(proposal.optionalNamespaces, selectedChainId)) appendUnique(&chains, chain);
    // Reached when no namespace led to a chain; the selected one is then used, so that the account
    // list is not empty.
    if (chains.isEmpty()) chains << kEip155 + u':' + QString::number(selectedChainId);
    QStringList accounts;
    for (const QString& chain : chains) accounts << chain + u':' + address;

    // Gathers what is approved under one key while both maps are read; required records whether
    // the key occurred among the required namespaces.
    struct Approved {
        QStringList accounts;
        QStringList methods;
        QStringList events;
        bool required = false;
    };
    QList<QString> order;
    QHash<QString, Approved> approved;
    const auto add = [&](const QJsonObject& map, bool required) {
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QString& key = it.key();
            const QJsonObject ns = it.value().toObject();
            const QStringList listed = texts(ns.value(QStringLiteral("chains")));
            QStringList own;
            // Such a namespace takes the accounts that begin with its key. The colon added to the
            // key matters: without it "eip155:1" would also match "eip155:10:0xabc".
            if (key.contains(u':') || listed.isEmpty()) {
                for (const QString& account : accounts) {
                    if (account.startsWith(key + u':')) own << account;
                }
            } else {
                for (const QString& chain : listed) {
                    const QString account = chain + u':' + address;
                    if (accounts.contains(account)) own << account;
                }
            }
            if (!approved.contains(key)) order << key;
            Approved& entry = approved[key];
            // Once required, a key stays required, even when the optional map names it again.
            entry.required = entry.required || required;
            for (const QString& account : own) appendUnique(&entry.accounts, account);
            for (const QString& method : texts(ns.value(QStringLiteral("methods")))) {
                // Names outside the supported tables are dropped without a message. For a proposal
                // that passed validateProposal this affects only the optional namespaces.
                if (isSupportedMethod(method)) appendUnique(&entry.methods, method);
            }
            for (const QString& event : texts(ns.value(QStringLiteral("events")))) {
                if (supportedEvents().contains(event)) appendUnique(&entry.events, event);
            }
        }
    };
    add(proposal.requiredNamespaces, true);
    add(proposal.optionalNamespaces, false);

    QJsonObject result;
    for (const QString& key : order) {
        const Approved& entry = approved[key];
        // An optional namespace with no account to offer is left out of the answer, while a
        // required one is kept even then, because the peer asked for that key.
        if (!entry.required && entry.accounts.isEmpty()) continue;
        QStringList ownChains;
        // The chains are derived from the accounts, so the two lists in the answer cannot
        // contradict each other.
        for (const QString& account : entry.accounts) appendUnique(&ownChains, account.section(u':', 0, 1));
        result.insert(key, QJsonObject{{QStringLiteral("chains"), QJsonArray::fromStringList(ownChains)},
                                       {QStringLiteral("accounts"), QJsonArray::fromStringList(entry.accounts)},
                                       {QStringLiteral("methods"), QJsonArray::fromStringList(entry.methods)},
                                       {QStringLiteral("events"), QJsonArray::fromStringList(entry.events)}});
    }
    return result;
}

// Prepares text supplied by a dApp for display by removing invisible and control characters and
// limiting the length. The result may be empty, so callers that need a name must have a fallback.
QString sanitizePeerText(const QString& text)
{
    QString clean;
    clean.reserve(std::min<qsizetype>(text.size(), kMaxPeerTextLength * 2));
    // Works on whole code points, since a character outside the basic plane takes two UTF-16 units
    // and could not be classified from one of them.
    const QList<uint> codePoints = text.toUcs4();
    for (uint c : codePoints) {
        if (untrusted_text::isInvisibleOrControl(c)) continue;
        clean.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1));
    }
    // Trimming comes after the removal, because a blank may have been hidden behind an invisible
    // character at the edge. Cutting comes last, so removed characters do not use up the limit.
    clean = clean.trimmed();
    if (clean.size() > kMaxPeerTextLength) {
        qsizetype cut = kMaxPeerTextLength;
        // Never leave half of a surrogate pair.
        if (clean.at(cut - 1).isHighSurrogate()) --cut;
        clean.truncate(cut);
    }
    return clean;
}

QString formatMethodList(const QStringList& entries)
{
    // An empty group is spelled out, so the user sees that nothing was requested instead of a
    // heading with no entries.
    if (entries.isEmpty()) return QStringLiteral("• none");
    QStringList lines;
    for (const QString& entry : entries) lines << QStringLiteral("• ") + entry;
    return lines.join(u'\n');
}

QString phishingWarning(const PhishingCheck& check)
{
    // An empty result means there is nothing to warn about, which buildProposalSummary tests for.
    // If both flags are set, the blocked wording wins.
    if (!check.isBlocked && !check.isSuspicious) return {};
    return (check.isBlocked ? QStringLiteral("⚠ DANGER: this dApp's address is flagged as a phishing risk (")
                            : QStringLiteral("⚠ WARNING: this dApp's address looks suspicious ("))
        + check.reason + QStringLiteral("). Do not approve unless you are certain it is genuine.");
}

QString buildProposalSummary(const WcSessionProposal& proposal, qint64 selectedChainId, const PhishingCheck& check)
{
    QStringList methods = requestedMethods(proposal);
    std::sort(methods.begin(), methods.end());
    QStringList readOnly;
    QStringList sign;
    QStringList send;
    QStringList highRisk;
    for (const QString& method : methods) {
        const QString entry = isHighRiskMethod(method) ? method + QStringLiteral(" [HIGH RISK]") : method;
        // This list keeps the plain names for the warning line, while the grouped entries carry
        // the [HIGH RISK] label.
        if (isHighRiskMethod(method)) highRisk << method;
        // The first matching group takes the method. A name that fits none is not listed; it is
        // also absent from the supported table, so buildNamespaces does not approve it.
        if (isReadOnlyPermission(method)) readOnly << entry;
        else if (isSignPermission(method)) sign << entry;
        else if (method == QLatin1String("eth_sendTransaction")) send << entry;
    }
    std::sort(readOnly.begin(), readOnly.end());
    std::sort(sign.begin(), sign.end());
    std::sort(send.begin(), send.end());

    QString text;
    // Any phishing warning goes first, ahead of the name and URL that the dApp chose for itself.
    if (const QString warning = phishingWarning(check); !warning.isEmpty()) text += warning + QStringLiteral("\n\n");
    text += QStringLiteral("dApp: ") + sanitizePeerText(proposal.proposer.name) + QStringLiteral("\nURL: ")
        + sanitizePeerText(proposal.proposer.url) + QStringLiteral("\n(name and URL as stated by the dApp, not verified)")
        + QStringLiteral("\n\nRequired chains: ") + sortedChainsText(extractChains(proposal.requiredNamespaces, selectedChainId))
        + QStringLiteral("\nOptional chains: ") + sortedChainsText(extractChains(proposal.optionalNamespaces, selectedChainId))
        + u'\n';
    if (methods.contains(QStringLiteral("eth_sendTransaction"))) {
        text += QStringLiteral("\n⚠ This dApp can request transactions from your wallet.\n");
    }
    if (!highRisk.isEmpty()) {
        text += QStringLiteral("\n⚠ HIGH-RISK methods requested: ") + highRisk.join(QStringLiteral(", "))
            + QStringLiteral("\nThese methods can sign arbitrary data. Only approve if you fully trust this dApp.\n");
    }
    text += QStringLiteral("Read only:\n") + formatMethodList(readOnly) + QStringLiteral("\n\nSign:\n") + formatMethodList(sign)
        + QStringLiteral("\n\nSend transactions:\n") + formatMethodList(send);
    return text;
}

} // namespace corvane::wc_namespaces
