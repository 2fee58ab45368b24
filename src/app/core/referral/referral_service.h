#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

/// The user's own referral code and the referral codes of links opened on this device, kept
/// in preferences only; nothing is sent anywhere.
class ReferralService {
public:
    static const QString kMyCodeKey;     ///< "wallet.referral.my_code.v1"
    static const QString kUsedCodesKey;  ///< "wallet.referral.used_codes.v1"
    static const QString kAlphabet;      ///< the 62 characters of the random part
    static constexpr int kMaxUsedCodes = 100;

    /// Gives a uniform index in [0, bound). Must be cryptographically secure outside tests.
    using RandomIndex = std::function<quint32(quint32 bound)>;

    /// `random`: the system's secure generator when empty.
    explicit ReferralService(RandomIndex random = {});

    /// The stored own code, or nothing when absent or empty. Preferences errors pass through.
    QCoro::Task<std::optional<QString>> getMyCode() const;
    /// Makes a new code from `address` (its first 6 characters, right-padded with "0"), "-" and
    /// 4 random characters of the alphabet, stores it in place of any earlier one and gives it.
    /// Throws StorageError when it cannot be stored (no unstored code is handed out).
    QCoro::Task<QString> generateCode(QString address) const;
    /// The number of recorded codes (0 when none were recorded).
    QCoro::Task<int> getReferralCount() const;
    /// Records the trimmed `code` (a blank one is ignored), keeping the newest 100; duplicates
    /// count again.
    QCoro::Task<void> trackReferralUsed(QString code) const;

    /// The link handed out for `code`: "app://ref/" followed by the code.
    static QString deepLinkFor(const QString& code);

private:
    RandomIndex m_random;
};

} // namespace corvane
