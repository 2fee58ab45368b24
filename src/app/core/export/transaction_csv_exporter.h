#pragma once

#include "models/transaction_model.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvane {

/// Activity records as CSV text: UTF-8, LF line ends, no line end after the last line, one
/// header line and one line per record in the given order, 12 columns:
/// Date,Type,Asset,Amount,Fee,FeeAsset,TxHash,Chain,FromAddress,ToAddress,FiatValue,FiatCurrency
///
/// Fields are quoted as RFC 4180 says (a field holding a quote, comma, CR or LF is quoted, inner
/// quotes doubled). The texts that come from outside (Asset, TxHash, FromAddress, ToAddress)
/// get a leading "'" when they begin with =, +, -, @, a tab or a CR, so a spreadsheet shows
/// them as text instead of running them as formulas; the numbers written here stay numbers.
/// Fees are written in the units of the record's own chain family (SOL, BTC, ...). Stateless;
/// never fails on a record.
class TransactionCsvExporter {
public:
    static inline const QStringList columns{
        QStringLiteral("Date"),        QStringLiteral("Type"),      QStringLiteral("Asset"),
        QStringLiteral("Amount"),      QStringLiteral("Fee"),       QStringLiteral("FeeAsset"),
        QStringLiteral("TxHash"),      QStringLiteral("Chain"),     QStringLiteral("FromAddress"),
        QStringLiteral("ToAddress"),   QStringLiteral("FiatValue"), QStringLiteral("FiatCurrency"),
    };

    QString exportToCsv(const QList<TransactionModel>& transactions) const;

    /// The text quoted when it holds a double quote, a comma, a CR or an LF (inner quotes
    /// doubled); otherwise unchanged.
    static QString escapeCsvField(const QString& text);
    /// An outside text made inert for spreadsheets: "'" before a leading =, +, -, @, tab or CR.
    static QString neutralizeFormula(const QString& text);

    /// The 12 field texts of one record, before escaping.
    static QStringList buildRow(const TransactionModel& transaction);
    /// "pending", "dropped", "swap", "bridge", "approval", "send" or "receive".
    static QString resolveType(const TransactionModel& transaction);
    /// Exactly 8 fraction digits (cut, not rounded) when `decimals` ≥ 1; "0" for zero.
    static QString formatAmount(const BigInt& value, int decimals);
    /// Empty without a fee; else the fee in the record's family's units.
    static QString formatFeeAmount(const TransactionModel& transaction);

    /// "wallet_transactions_" + the date as yyyy-MM-dd + ".csv".
    static QString fileNameFor(const QDate& localDate);
    /// `ExportFiles::privateTemporaryDirectory`.
    static QString privateTemporaryDirectory();
    /// `ExportFiles::writeFile`.
    static QString writeFile(const QString& directory, const QString& fileName, const QString& text);
};

} // namespace corvane
