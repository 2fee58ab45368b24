#pragma once

#include "core/crypto/secret_bytes.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// A WalletConnect v2 pairing link: wc:<topic>@2?relay-protocol=irn&symKey=<hex>&expiryTimestamp=<s>.
struct PairingUri {
    QString topic;  // 64 lower-case hex digits
    int version = 2;
    QString relayProtocol = QStringLiteral("irn");
    SecretBytes symKey;  // 32 bytes
    std::optional<qint64> expiryTimestamp;  // seconds since the epoch
    QStringList methods;

    /// Parses a pasted or scanned link (surrounding blanks, a "wc://" prefix and the upper
    /// case of the hex digits are tolerated). Refusals throw InvalidArgumentError whose text
    /// starts "Invalid URI: " and says what is wrong without quoting the key. Texts longer
    /// than 2048 characters are refused before any work. `nowSeconds` is the wall clock in
    /// seconds: a link whose expiry is at or before it throws
    /// InvalidArgumentError("Pairing URI expired").
    static PairingUri parse(QString text, qint64 nowSeconds);

    /// The link text, query keys in the order the dApp SDK writes them (sorted) and
    /// form-encoded.
    QString format() const;
};

} // namespace corvane
