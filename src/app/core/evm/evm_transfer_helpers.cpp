#include "core/evm/evm_transfer_helpers.h"

#include "core/evm/evm_address_text.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <algorithm>

namespace corvane::evm_transfer {

namespace {

// Amount texts beyond this are no typed amount; reading them is refused before any work.
constexpr qsizetype kMaxAmountTextLength = 128;
constexpr int kWeiDecimals = 18;

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

[[noreturn]] void invalidAmount() { throw InvalidArgumentError(QStringLiteral("Invalid amount")); }

} // namespace

qint64 bufferContractGasLimit(qint64 estimate, const std::optional<QString>& transferType, bool hasSuggested)
{
    const QString kind = transferType ? transferType->trimmed().toLower() : QString();
    const bool swap = kind == u"swap";
    if (estimate < 21000) estimate = swap ? 500000 : kind == u"approve" ? 90000 : 350000;
    const qint64 multiplier = swap ? 13000 : hasSuggested ? 11000 : 12000;
    const BigInt buffered = BigInt(estimate) * multiplier / 10000;
    if (buffered < 21000) return 21000;
    if (buffered > 3000000) return 3000000;
    return static_cast<qint64>(buffered);
}

std::optional<QByteArray> hexToBytes(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) digits = digits.mid(2);
    QByteArray bytes;
    bytes.reserve((digits.size() + 1) / 2);
    qsizetype index = 0;
    if (digits.size() % 2 == 1) {
        const int low = hexValue(digits.at(0));
        if (low < 0) return std::nullopt;
        bytes.append(static_cast<char>(low));
        index = 1;
    }
    for (; index < digits.size(); index += 2) {
        const int high = hexValue(digits.at(index));
        const int low = hexValue(digits.at(index + 1));
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

BigInt parseBigIntFlexible(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return 0;
    std::optional<BigInt> value;
    if (trimmed.startsWith(u"0x") || trimmed.startsWith(u"0X")) {
        value = parseBigIntHex(QStringView(trimmed).mid(2));
    } else {
        value = parseBigIntDecimal(trimmed);
    }
    if (!value) throw FormatError(QStringLiteral("Invalid token id"));
    return *value;
}

BigInt decimalStringToAtomic(const QString& text)
{
    const QString trimmed = text.trimmed().toLower();
    if (trimmed.isEmpty()) return 0;
    if (trimmed.size() > kMaxAmountTextLength) invalidAmount();

    QStringView rest(trimmed);
    const bool negative = rest.startsWith(u'-');
    if (negative) rest = rest.mid(1);

    // Mantissa: digits with at most one point, at least one digit.
    QString digits;
    qsizetype wholeCount = 0;
    bool seenPoint = false;
    qsizetype position = 0;
    for (; position < rest.size(); ++position) {
        const QChar c = rest.at(position);
        if (isDigit(c)) {
            digits.append(c);
            if (!seenPoint) ++wholeCount;
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (digits.isEmpty()) invalidAmount();

    qint64 exponent = 0;
    if (position < rest.size()) {
        if (rest.at(position) != u'e') invalidAmount();
        QStringView exponentText = rest.mid(position + 1);
        bool exponentNegative = false;
        if (exponentText.startsWith(u'+') || exponentText.startsWith(u'-')) {
            exponentNegative = exponentText.startsWith(u'-');
            exponentText = exponentText.mid(1);
        }
        if (exponentText.isEmpty() || exponentText.size() > 6) invalidAmount();
        for (QChar c : exponentText) {
            if (!isDigit(c)) invalidAmount();
        }
        exponent = exponentText.toLongLong();
        if (exponentNegative) exponent = -exponent;
    }
    if (negative) return 0;

    // The value is 0.D × 10^(point), so wei = D × 10^(point + 18 − |D|), cut toward zero.
    const qint64 point = exponent + wholeCount;
    const qint64 shift = point + kWeiDecimals - digits.size();
    if (shift < 0) {
        const qint64 kept = digits.size() + shift;
        if (kept <= 0) return 0;
        digits.truncate(kept);
    } else {
        // More than 78 significant digits of wei cannot be an amount.
        qsizetype significant = digits.size();
        qsizetype firstNonZero = 0;
        while (firstNonZero < digits.size() && digits.at(firstNonZero) == u'0') ++firstNonZero;
        significant -= firstNonZero;
        if (significant > 0 && significant + shift > kMaxDecimalDigits) invalidAmount();
        digits = digits.mid(firstNonZero);
        if (digits.isEmpty()) return 0;
        digits.append(QString(static_cast<qsizetype>(shift), u'0'));
    }
    qsizetype firstNonZero = 0;
    while (firstNonZero < digits.size() && digits.at(firstNonZero) == u'0') ++firstNonZero;
    digits = digits.mid(firstNonZero);
    if (digits.isEmpty()) return 0;
    if (digits.size() > kMaxDecimalDigits) invalidAmount();
    const std::optional<BigInt> value = parseBigIntDecimal(digits);
    if (!value) invalidAmount();
    return *value;
}

QString shortAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() <= 12) return trimmed;
    return trimmed.left(8) + QStringLiteral("...") + trimmed.right(4);
}

QString formatTokenAmount(const BigInt& amount, int decimals)
{
    return formatAtomicUnits(amount, decimals, atomicUnitsHasWholeUnit(amount, decimals) ? 4 : 6);
}

bool isErc1155Nft(const NftModel& nft) { return nft.contractType.toUpper().contains(QStringLiteral("1155")); }

QString parseRecipient(const QString& to, bool guarded)
{
    QString text = to.trimmed();
    if (!text.startsWith(u"0x") && !text.startsWith(u"0X")) text.prepend(QStringLiteral("0x"));
    else if (text.startsWith(u"0X")) text = QStringLiteral("0x") + text.mid(2);
    if (!guarded) return evm::checksummedAddress(text);
    try {
        return evm::checksummedAddress(text);
    } catch (const std::exception&) {
        throw InvalidArgumentError(QStringLiteral("Invalid recipient address"));
    }
}

namespace {

QString arrowTo(const QString& to) { return QStringLiteral(" \u2192 ") + shortAddress(to); }

} // namespace

QString nativeTransferSummary(const QString& amountText, const QString& symbol, const QString& to)
{
    return QStringLiteral("Send ") + amountText.trimmed() + u' ' + symbol + arrowTo(to);
}

QString erc20TransferSummary(const BigInt& amount, int decimals, const QString& symbol, const QString& to)
{
    return QStringLiteral("Send ") + formatTokenAmount(amount, decimals) + u' ' + symbol + arrowTo(to);
}

QString nftTransferSummary(const NftModel& nft, const BigInt& amount, const QString& to)
{
    QString text = QStringLiteral("Send ");
    if (isErc1155Nft(nft)) text += toDecimalString(amount) + QStringLiteral("x ");
    return text + nft.name + QStringLiteral(" (#") + nft.tokenId + u')' + arrowTo(to);
}

} // namespace corvane::evm_transfer
