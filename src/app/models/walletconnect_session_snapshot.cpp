#include "models/walletconnect_session_snapshot.h"

#include "platform/clock.h"

#include <QJsonValue>
#include <cmath>

namespace corvane {

QString walletConnectTransportStateName(WalletConnectTransportState state)
{
    switch (state) {
    case WalletConnectTransportState::connected:
        return QStringLiteral("connected");
    case WalletConnectTransportState::reconnecting:
        return QStringLiteral("reconnecting");
    case WalletConnectTransportState::disconnected:
        return QStringLiteral("disconnected");
    }
    return QStringLiteral("connected");
}

WalletConnectTransportState walletConnectTransportStateFromName(const QString& name)
{
    if (name == QLatin1String("reconnecting")) return WalletConnectTransportState::reconnecting;
    if (name == QLatin1String("disconnected")) return WalletConnectTransportState::disconnected;
    return WalletConnectTransportState::connected;
}

bool WalletConnectSessionSnapshot::isExpired() const
{
    return Clock::instance().nowMs() / 1000 >= expiry;
}

WalletConnectSessionSnapshot WalletConnectSessionSnapshot::copyWith(std::optional<WalletConnectTransportState> state) const
{
    WalletConnectSessionSnapshot copy = *this;
    if (state) copy.transportState = *state;
    return copy;
}

QJsonObject WalletConnectSessionSnapshot::toJson() const
{
    return {{QStringLiteral("topic"), topic},
            {QStringLiteral("name"), name},
            {QStringLiteral("url"), url},
            {QStringLiteral("iconUrl"), iconUrl ? QJsonValue(*iconUrl) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("expiry"), expiry},
            {QStringLiteral("connectedAtMs"), connectedAtMs},
            {QStringLiteral("transportState"), walletConnectTransportStateName(transportState)}};
}

namespace {

// Absent and null read as empty; another type is a broken record.
bool readText(const QJsonObject& json, const char* key, QString* out, bool* present = nullptr)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (present) *present = false;
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isString()) return false;
    *out = value.toString().trimmed();
    if (present) *present = true;
    return true;
}

bool readInteger(const QJsonObject& json, const char* key, qint64* out)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return true;
    if (!value.isDouble()) return false;
    const double number = std::trunc(value.toDouble());
    // Beyond what a qint64 holds is no time this program wrote.
    if (!std::isfinite(number) || std::fabs(number) > 9.0e15) return false;
    *out = static_cast<qint64>(number);
    return true;
}

} // namespace

std::optional<WalletConnectSessionSnapshot> WalletConnectSessionSnapshot::fromJson(const QJsonObject& json)
{
    WalletConnectSessionSnapshot snapshot;
    QString icon;
    bool hasIcon = false;
    QString state;
    if (!readText(json, "topic", &snapshot.topic) || !readText(json, "name", &snapshot.name)
        || !readText(json, "url", &snapshot.url) || !readText(json, "iconUrl", &icon, &hasIcon)
        || !readInteger(json, "expiry", &snapshot.expiry) || !readInteger(json, "connectedAtMs", &snapshot.connectedAtMs)
        || !readText(json, "transportState", &state)) {
        return std::nullopt;
    }
    if (hasIcon) snapshot.iconUrl = icon;
    snapshot.transportState = walletConnectTransportStateFromName(state);
    return snapshot;
}

} // namespace corvane
