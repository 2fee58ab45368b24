#include "utils/log_redactor.h"

#include <QRegularExpression>
#include <vector>

namespace corvane {

namespace {

const std::vector<QRegularExpression>& patterns()
{
    static const std::vector<QRegularExpression> list = [] {
        using RE = QRegularExpression;
        std::vector<RE> p;
        p.emplace_back(QStringLiteral("0x[a-fA-F0-9]{64,}"));
        // A bare 32-byte hex value is as much a private key as a prefixed one.
        p.emplace_back(QStringLiteral("(?<![0-9A-Za-z])[a-fA-F0-9]{64,}(?![0-9A-Za-z])"));
        // Word runs go before the labelled forms: a label takes only the first word of its
        // value, which would leave the rest of a mnemonic too short to be recognised. No
        // upper bound: a bounded run leaves the tail of a phrase that follows other words.
        // Runs start at a word's beginning and words never give letters back, so a long
        // text costs linear time.
        p.emplace_back(QStringLiteral("(?<![a-zA-Z])([a-zA-Z]{3,}+\\s+){11,}[a-zA-Z]{3,}"));
        // JSON fields that carry secrets: "privateKey":"…", "mnemonic": "…".
        p.emplace_back(QStringLiteral("\"(private[_\\s]*key|mnemonic|seed[_\\s]*phrase|secret[_\\s]*key|passphrase|password)\"\\s*:\\s*\"[^\"]*\""),
                       RE::CaseInsensitiveOption);
        p.emplace_back(QStringLiteral("(private\\s*key|mnemonic|seed\\s*phrase|signed\\s*tx|raw\\s*tx)\\s*[:=]\\s*[^,\\s]+"),
                       RE::CaseInsensitiveOption);
        p.emplace_back(QStringLiteral("[1-9A-HJ-NP-Za-km-z]{43,88}"));
        p.emplace_back(QStringLiteral("[5KL][1-9A-HJ-NP-Za-km-z]{50,51}"));
        p.emplace_back(QStringLiteral("[A-Za-z0-9+/]{38,}={1,2}"));
        for (auto& re : p) re.optimize();
        return p;
    }();
    return list;
}

} // namespace

QString LogRedactor::sanitize(const QString& text, int maxLength)
{
    static const QString redacted = QStringLiteral("[REDACTED]");
    QString out = text;
    for (const auto& re : patterns()) out.replace(re, redacted);
    maxLength = std::max(maxLength, 0);
    if (out.size() > maxLength) return out.left(maxLength) + QStringLiteral("...");
    return out;
}

} // namespace corvane
