#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// How the wallet's relay connection stands; stored and shown by its name.
enum class WalletConnectTransportState { connected, reconnecting, disconnected };

QString walletConnectTransportStateName(WalletConnectTransportState state);
/// The state of that name; `connected` for a name that matches none.
WalletConnectTransportState walletConnectTransportStateFromName(const QString& name);

/// What the wallet remembers of one session for display, beside the client's own store. The
/// time it first saw the session survives restarts only here.
struct WalletConnectSessionSnapshot {
    QString topic;
    QString name;  // the dApp's name, or its url when the name is blank
    QString url;
    std::optional<QString> iconUrl;
    qint64 expiry = 0;  // seconds since the epoch
    qint64 connectedAtMs = 0;
    WalletConnectTransportState transportState = WalletConnectTransportState::connected;

    /// True once the wall clock in whole seconds is at or past `expiry`.
    bool isExpired() const;

    WalletConnectSessionSnapshot copyWith(std::optional<WalletConnectTransportState> transportState) const;

    QJsonObject toJson() const;
    /// Reads one stored record. Absent or null fields take their defaults, texts are trimmed,
    /// numbers lose their fraction. A field of the wrong type gives nothing, so the caller
    /// can skip this record and keep the others.
    static std::optional<WalletConnectSessionSnapshot> fromJson(const QJsonObject& json);

    bool operator==(const WalletConnectSessionSnapshot&) const = default;
};

} // namespace corvane
