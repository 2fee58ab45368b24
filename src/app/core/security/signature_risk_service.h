#pragma once

#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace corvane {

/// How dangerous a signature request is, in rising order.
enum class SignatureRiskLevel { low, medium, high };

/// "SignatureRiskLevel." followed by the value name.
QString toString(SignatureRiskLevel level);

/// A rating and its warnings, in the order they were found. Medium and high results always
/// carry at least one warning.
struct SignatureRiskResult {
    SignatureRiskLevel level = SignatureRiskLevel::low;
    QStringList warnings;

    /// The shared low result, without warnings.
    static const SignatureRiskResult& low();

    bool operator==(const SignatureRiskResult&) const = default;
};

/// Rates a web page's signature request ("personal_sign", "eth_sign", every typed-data
/// method) from its method name and payload text alone, offline and at once, before the user
/// is asked. It recognises allowances granted by signature (permits and look-alikes), broad
/// NFT approvals, unlimited amounts, raw-hash signing and large or unreadable payloads.
///
/// Payloads come from web pages and may be large: each is scanned a fixed number of times,
/// and typed data is read with a streaming JSON reader that keeps only the few members the
/// permit check needs, so the cost stays linear in the payload.
class SignatureRiskService {
public:
    static inline const QString permitText = QStringLiteral(
        "This signature grants a spending allowance without a separate on-chain approve transaction. "
        "Verify the spender address and amount carefully before signing.");
    static inline const QString nftText = QStringLiteral("Payload may grant broad NFT approval rights.");
    static inline const QString unlimitedText =
        QStringLiteral("Payload appears to include max/unlimited allowance values.");
    static inline const QString opaqueText =
        QStringLiteral("Large opaque payload. Verify dApp intent before signing.");
    static inline const QString hexText = QStringLiteral("Hex payload is not human-readable.");
    static inline const QString ethSignText = QStringLiteral(
        "eth_sign signs a raw hash that can authorize any transaction. Only sign if you fully trust this site.");

    /// Deadlines are shown in `timeZone` (the system's by default).
    explicit SignatureRiskService(QTimeZone timeZone = QTimeZone::systemTimeZone());

    /// The one instance every caller uses, showing deadlines in the system's time zone.
    static const SignatureRiskService& instance();

    /// Never fails. Any method other than the message and typed-data signatures rates low.
    /// Every "eth_sign" rates high, its raw-hash warning first: the hash it signs may be
    /// that of a transaction.
    SignatureRiskResult evaluate(const QString& method, const QString& payload) const;

private:
    // The permit text, then "Spender: …" and "Deadline: …" when present; empty when the
    // payload is no permit or cannot be read.
    QStringList permitWarningsFromTypedData(const QString& payload) const;
    // Nothing for a missing, non-integer or non-positive value; throws FormatError for a
    // moment the calendar cannot hold, which fails the whole permit analysis.
    std::optional<QString> humanReadableDeadline(const std::optional<QString>& value) const;

    QTimeZone m_timeZone;
};

} // namespace corvane
