#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace corvane {

/// The parts of a serialised Tron `Transaction.raw` (protobuf) that decide what a signature
/// pays for, read so a node-built transaction can be checked against the request before it
/// is signed. Unknown fields are skipped; malformed protobuf is refused.
struct TronRawTransaction {
    /// Contract types of the Tron protocol that the wallet builds.
    static constexpr int kTransferContract = 1;
    static constexpr int kTriggerSmartContract = 31;

    struct Contract {
        int type = -1;
        QByteArray typeUrl;
        QByteArray ownerAddress;     ///< 21 bytes, 0x41 ‖ account id
        QByteArray toAddress;        ///< transfer: recipient
        QByteArray contractAddress;  ///< trigger: token contract
        std::optional<quint64> amount;  ///< transfer: sun
        quint64 callValue = 0;          ///< trigger: sun sent along
        quint64 callTokenValue = 0;
        QByteArray data;                ///< trigger: call data
        bool hasTokenId = false;
    };

    QList<Contract> contracts;
    quint64 feeLimit = 0;

    /// Decodes `raw`. Throws FormatError("Invalid Tron transaction encoding") when it is not
    /// well-formed protobuf of the expected shape.
    static TronRawTransaction decode(QByteArrayView raw);
};

} // namespace corvane
