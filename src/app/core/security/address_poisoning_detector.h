#pragma once

#include "models/wallet_contact_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// Whether an entered recipient looks like a known address without being it.
struct AddressPoisoningSignal {
    bool isSuspicious = false;
    std::optional<QString> matchedAddress;  ///< the most similar known address, as given
    double score = 0;                       ///< similarity of that match, 0 … 1
    std::optional<QString> candidate;       ///< the entered address, trimmed
    std::optional<QString> matchedLabel;    ///< the contact label of the match (`check` only)
    QList<int> diffIndices;                 ///< positions where entered and matched differ, ignoring case

    bool operator==(const AddressPoisoningSignal&) const = default;
};

/// Warns when a typed or pasted recipient nearly matches a recent recipient or contact, the
/// mark of an address-poisoning attack. Local, synchronous at its core, linear in the
/// address lengths per candidate.
///
/// Besides the similarity score, a candidate of the same length that shares the first 6 and
/// last 4 characters is always flagged: that is all of an address the wallet's own lists
/// show, so such a look-alike reads as the known address there whatever its score.
class AddressPoisoningDetector {
public:
    static constexpr qsizetype minimumLength = 12;
    static constexpr double suspiciousScore = 0.86;
    static constexpr qsizetype longPrefix = 10;
    static constexpr qsizetype longSuffix = 8;
    /// What the wallet shows of an address: its first 6 and last 4 characters.
    static constexpr qsizetype shownHead = 6;
    static constexpr qsizetype shownTail = 4;

    /// The one instance.
    static const AddressPoisoningDetector& instance();

    /// Judges `entered` against `candidates` in their order; an entry shorter than 12
    /// characters (after trimming) gives the empty signal.
    AddressPoisoningSignal analyze(const QString& entered, const QStringList& candidates) const;

    /// Judges `entered` against the recent recipients, then the contacts (each once, ignoring
    /// case), and names the contact label of the match. Completes at once.
    static QCoro::Task<AddressPoisoningSignal> check(QList<WalletContactModel> contacts, QString entered,
                                                     QStringList recentRecipients);

private:
    static qsizetype commonPrefix(QStringView a, QStringView b);
    static qsizetype commonSuffix(QStringView a, QStringView b);
    static double score(QStringView a, QStringView b, qsizetype prefix, qsizetype suffix);
    static QList<int> diffingIndices(const QString& a, const QString& b);
};

} // namespace corvane
