#pragma once

#include "core/security/signature_risk_service.h"
#include "core/typed_data_signer.h"
#include "utils/big_int.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// A typed-data request read once, before any sheet: the exact payload that is signed and
/// everything the user is shown about it. Every text a page chose is already made safe to
/// show (`untrusted_text::escapeForDisplay`), so no row can hide or reorder what it says.
struct TypedDataPreview {
    QString payload;  ///< The normalised JSON text that is hashed and signed.
    TypedDataSignVersion version = TypedDataSignVersion::v4;

    /// The domain (v3 and v4). The chain is read from the digits the page wrote; none when
    /// the domain names no chain, so the signature is valid wherever the contract is.
    std::optional<BigInt> domainChainId;
    QString domainName;
    QString domainVersion;
    QString verifyingContract;
    QString primaryType;

    struct Row {
        QString name;
        QString type;  ///< v1 entries carry their type; empty for v3 and v4 fields.
        QString value;
        bool operator==(const Row&) const = default;
    };
    /// The message's fields in their order (v3, v4), or the v1 entries.
    QList<Row> rows;
    SignatureRiskResult risk;
};

/// Reads the request param `paramJson` (its raw JSON, so numbers keep their digits) of the
/// typed-data `method`: normalises it, checks that it can be hashed for the method's version,
/// rates it and collects the sheet's fields. A v1 request must be a list of name/type/value
/// entries, a v3 or v4 request an object. Throws InvalidArgumentError("Invalid typed data
/// payload") for a payload of the wrong shape, FormatError("Invalid typed data domain name"),
/// FormatError("Invalid typed data chainId") and the signer's own hashing failures.
/// Linear in the payload; pure, so it can run on a worker.
TypedDataPreview readTypedDataPreview(QByteArray paramJson, QString method);

/// `readTypedDataPreview` on a worker thread, so a page's megabyte of typed data never
/// stalls the window; its failures are rethrown here.
QCoro::Task<TypedDataPreview> readTypedDataPreviewOffThread(QByteArray paramJson, QString method);

} // namespace corvane
