#include "core/export/transaction_csv_exporter.h"

#include "core/export/export_files.h"

#include "core/multichain/chain_adapter_registry.h"
#include "core/multichain/chain_symbols.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

constexpr int kFractionDigits = 8;

QString isoUtc(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace

QString TransactionCsvExporter::escapeCsvField(const QString& text)
{
    bool quote = false;
    for (const QChar c : text) {
        if (c == u'"' || c == u',' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) return text;
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"') out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

QString TransactionCsvExporter::neutralizeFormula(const QString& text)
{
    if (text.isEmpty()) return text;
    const QChar first = text.front();
    if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
        return u'\'' + text;
    return text;
}

QString TransactionCsvExporter::resolveType(const TransactionModel& tx)
{
    if (tx.isPending) return QStringLiteral("pending");
    if (tx.isDropped) return QStringLiteral("dropped");
    const QString kind = tx.transferType.value_or(QString()).toLower();
    if (kind == u"swap" || kind == u"bridge" || kind == u"approval") return kind;
    return tx.isIncoming ? QStringLiteral("receive") : QStringLiteral("send");
}

QString TransactionCsvExporter::formatAmount(const BigInt& value, int decimals)
{
    if (value == 0) return QStringLiteral("0");
    const bool negative = value < 0;
    const BigInt magnitude = negative ? BigInt(-value) : value;
    if (decimals < 1) return (negative ? QStringLiteral("-") : QString()) + QString::fromStdString(magnitude.str());
    // Decimals come from outside records; anything past what 256-bit amounts need is noise.
    decimals = std::min(decimals, 200);
    BigInt scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const BigInt whole = magnitude / scale;
    QString fraction = QString::fromStdString(BigInt(magnitude % scale).str());
    if (fraction.size() < decimals) fraction.prepend(QString(decimals - fraction.size(), u'0'));
    if (fraction.size() <= kFractionDigits) {
        fraction.append(QString(kFractionDigits - fraction.size(), u'0'));
    } else {
        fraction.truncate(kFractionDigits);
    }
    return (negative ? QStringLiteral("-") : QString()) + QString::fromStdString(whole.str()) + u'.' + fraction;
}

QString TransactionCsvExporter::formatFeeAmount(const TransactionModel& tx)
{
    if (!tx.gasFeeWei) return {};
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(tx.chainId);
    return formatAmount(*tx.gasFeeWei, feeDecimalsForChainFamily(family));
}

QStringList TransactionCsvExporter::buildRow(const TransactionModel& tx)
{
    return {
        tx.timestamp ? isoUtc(*tx.timestamp) : QString(),
        resolveType(tx),
        neutralizeFormula(tx.symbol),
        formatAmount(tx.valueWei, tx.tokenDecimals.value_or(18)),
        formatFeeAmount(tx),
        chainSymbolForChainId(tx.chainId),
        neutralizeFormula(tx.hash),
        QString::number(tx.chainId),
        neutralizeFormula(tx.from),
        neutralizeFormula(tx.to),
        QString(),
        QStringLiteral("USD"),
    };
}

QString TransactionCsvExporter::exportToCsv(const QList<TransactionModel>& transactions) const
{
    QString out;
    out.reserve(128 + transactions.size() * 200);
    auto appendLine = [&out](const QStringList& fields) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0) out += u',';
            out += escapeCsvField(fields[i]);
        }
        out += u'\n';
    };
    appendLine(columns);
    for (const TransactionModel& tx : transactions) appendLine(buildRow(tx));
    if (out.endsWith(u'\n')) out.chop(1);
    return out;
}

QString TransactionCsvExporter::fileNameFor(const QDate& localDate)
{
    return QStringLiteral("wallet_transactions_") + localDate.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".csv");
}

QString TransactionCsvExporter::privateTemporaryDirectory() { return ExportFiles::privateTemporaryDirectory(); }

QString TransactionCsvExporter::writeFile(const QString& directory, const QString& fileName, const QString& text)
{
    return ExportFiles::writeFile(directory, fileName, text);
}

} // namespace corvane
