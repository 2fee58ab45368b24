/*
 * Compares an entered address with known ones and reports the nearest that is not equal to it. The
 * asynchronous entry point merges recent recipients and contacts into one list without duplicates,
 * has the synchronous analysis pick the match, then adds the contact's label. The analysis
 * measures shared head and tail, derives a score, and lets a same-length look-alike outrank a
 * better score. No state is carried from one call to the next.
 */
#include "core/security/address_poisoning_detector.h"

#include <QSet>
#include <algorithm>

namespace corvane {

const AddressPoisoningDetector& AddressPoisoningDetector::instance()
{
    static const AddressPoisoningDetector detector;
    return detector;
}

AddressPoisoningSignal AddressPoisoningDetector::analyze(const QString& entered, const QStringList& candidates) const
{
    const QString trimmed = entered.trimmed();
    const QString e = trimmed.toLower();
    if (e.isEmpty() || e.size() < minimumLength) return AddressPoisoningSignal{};

    const QString* best = nullptr;
    double bestScore = 0;
    qsizetype bestPrefix = 0;
    qsizetype bestSuffix = 0;
    const QString* lookAlike = nullptr;
    double lookAlikeScore = 0;

    for (const QString& candidate : candidates) {
        const QString k = candidate.trimmed().toLower();
        // An equal entry is passed over without ending the loop, so a known address is still
        // compared with the others.
        if (k.isEmpty() || k == e) continue;
        const qsizetype p = commonPrefix(e, k);
        const qsizetype s = commonSuffix(e, k);
        const double value = score(e, k, p, s);
        // The strict comparison keeps the earlier candidate on a tie, and a candidate scoring 0
        // never becomes the match.
        if (value > bestScore) {
            best = &candidate;
            bestScore = value;
            bestPrefix = p;
            bestSuffix = s;
        }
        // The first look-alike in list order stays. Two 42-character addresses sharing just 6 and
        // 4 characters score about 10/42 = 0.24, far below 0.86, hence this separate test.
        if (!lookAlike && k.size() == e.size() && p >= shownHead && s >= shownTail) {
            lookAlike = &candidate;
            lookAlikeScore = value;
        }
    }

    AddressPoisoningSignal signal;
    if (lookAlike) {
        signal.isSuspicious = true;
        signal.matchedAddress = *lookAlike;
        signal.score = lookAlikeScore;
    } else {
        // The prefix and suffix test matters only for unequal lengths here, since a same-length
        // candidate meeting it is already a look-alike.
        signal.isSuspicious = bestScore >= suspiciousScore || (bestPrefix >= longPrefix && bestSuffix >= longSuffix);
        // The nearest address is reported even when it is not suspicious.
        if (best) signal.matchedAddress = *best;
        signal.score = bestScore;
    }
    signal.candidate = trimmed;
    signal.diffIndices = diffingIndices(trimmed, signal.matchedAddress.value_or(QString()));
    return signal;
}

QCoro::Task<AddressPoisoningSignal> AddressPoisoningDetector::check(QList<WalletContactModel> contacts,
                                                                    QString entered, QStringList recentRecipients)
{
    QStringList candidates;
    QSet<QString> seen;
    const auto add = [&](const QString& address) {
        const QString trimmed = address.trimmed();
        if (trimmed.isEmpty()) return;
        // Lower case serves only as the key; the list keeps the first spelling met. Recent
        // recipients are added first and so win ties in analyze.
        const QString key = trimmed.toLower();
        if (seen.contains(key)) return;
        seen.insert(key);
        candidates.append(trimmed);
    };
    for (const QString& address : recentRecipients) add(address);
    for (const WalletContactModel& contact : contacts) add(contact.address);

    AddressPoisoningSignal signal = instance().analyze(entered, candidates);
    const QString trimmed = entered.trimmed();
    // Set again because analyze leaves it empty for an entry that is too short.
    signal.candidate = trimmed;
    signal.matchedLabel.reset();
    if (signal.matchedAddress) {
        // The match may have come from the recent recipients, so its label is looked up by
        // address; the first contact that fits gives it.
        for (const WalletContactModel& contact : contacts) {
            if (contact.address.trimmed().compare(*signal.matchedAddress, Qt::CaseInsensitive) == 0) {
                signal.matchedLabel = contact.label;
                break;
            }
        }
    }
    signal.diffIndices = diffingIndices(trimmed, signal.matchedAddress.value_or(QString()));
    co_return signal;
}

qsizetype AddressPoisoningDetector::commonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

qsizetype AddressPoisoningDetector::commonSuffix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    return i;
}

double AddressPoisoningDetector::score(QStringView a, QStringView b, qsizetype prefix, qsizetype suffix)
{
    if (a.isEmpty() || b.isEmpty()) return 0;
    if (a.size() != b.size()) {
        return static_cast<double>(prefix + suffix) / static_cast<double>(std::max(a.size(), b.size()));
    }
    qsizetype same = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) ++same;
    }
    // Of 42 characters, 36 equal ones give 0.857, just under the 0.86 limit, and 37 give 0.881.
    return static_cast<double>(same) / static_cast<double>(a.size());
}

QList<int> AddressPoisoningDetector::diffingIndices(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty()) return {};
    const QString x = a.trimmed();
    const QString y = b.trimmed();
    QList<int> indices;
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Positions past the shorter text count as different: "abc" against "abcde" gives 3 and 4.
        if (i >= x.size() || i >= y.size() || x[i].toLower() != y[i].toLower()) indices.append(static_cast<int>(i));
    }
    return indices;
}

} // namespace corvane
