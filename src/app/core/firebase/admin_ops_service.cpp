#include "core/firebase/admin_ops_service.h"

#include "core/firebase/default_firebase_options.h"
#include "core/firebase/firebase_identity_service.h"
#include "core/firebase/firebase_service.h"
#include "platform/http_client.h"

#include <QJsonDocument>
#include <algorithm>
#include <memory>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace corvane {

namespace {

std::unique_ptr<AdminOpsService>& slot()
{
    static std::unique_ptr<AdminOpsService> s;
    return s;
}

bool writeText(rapidjson::Writer<rapidjson::StringBuffer>& w, const char* key, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    return w.Key(key) && w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// The function expects its fields in this order, so the object is written by hand rather
// than through QJsonObject, which sorts keys. Writing fails for a value that is not a finite
// number, which JSON cannot carry.
std::optional<QByteArray> encodeEventData(const SwapFeeEvent& fee)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    const double feeUsd = fee.feeUsd < 0 ? 0.0 : fee.feeUsd;
    const double swapUsd = fee.swapUsd < 0 ? 0.0 : fee.swapUsd;
    bool ok = w.StartObject();
    ok = ok && w.Key("chain_id") && w.Int64(fee.chainId);
    ok = ok && writeText(w, "chain_name", fee.chainName.trimmed());
    ok = ok && writeText(w, "dex", fee.dex.trimmed());
    ok = ok && w.Key("fee_bps") && w.Int(std::clamp(fee.feeBps, 0, 10000));
    ok = ok && writeText(w, "fee_asset", fee.feeAsset.trimmed());
    ok = ok && w.Key("fee_amount_usd") && w.Double(feeUsd);
    ok = ok && w.Key("swap_amount_usd") && w.Double(swapUsd);
    const QString fromToken = fee.fromToken.trimmed();
    if (!fromToken.isEmpty()) ok = ok && writeText(w, "from_token", fromToken);
    ok = ok && writeText(w, "source", QStringLiteral("macos"));
    ok = ok && w.EndObject();
    if (!ok) return std::nullopt;
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

} // namespace

AdminOpsService& AdminOpsService::instance()
{
    auto& s = slot();
    if (!s) s.reset(new AdminOpsService());
    return *s;
}

void AdminOpsService::resetForTesting() { slot().reset(); }

QUrl AdminOpsService::functionUrl() const
{
    QUrl base = m_baseUrl;
    if (base.isEmpty()) {
        base = QUrl(QStringLiteral("https://%1-%2.cloudfunctions.net")
                        .arg(DefaultFirebaseOptions::functionsRegion(), DefaultFirebaseOptions::projectId()));
    }
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("recordFeeEvent"));
    return base;
}

QCoro::Task<bool> AdminOpsService::recordFeeEvent(SwapFeeEvent fee)
{
    if (!FirebaseService::isAvailable()) co_return false;
    try {
        auto getIdTokenTask = FirebaseIdentityService::instance().getIdToken();
        const std::optional<QString> token = co_await std::move(getIdTokenTask);
        if (!token || token->isEmpty()) co_return false;
        const std::optional<QByteArray> data = encodeEventData(fee);
        if (!data) co_return false;
        auto callFunctionTask = callFunction(*token, *data);
        const std::optional<QJsonObject> result = co_await std::move(callFunctionTask);
        if (!result) co_return false;
        co_return result->value(QStringLiteral("success")) == QJsonValue(true);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<std::optional<QJsonObject>> AdminOpsService::callFunction(QString idToken, QByteArray dataJson)
{
    const QByteArray body = QByteArrayLiteral("{\"data\":") + dataJson + QByteArrayLiteral("}");
    const HttpHeaders headers = {{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + idToken.toUtf8()}};
    const HttpResponse response = co_await HttpClient::instance().postJson(functionUrl(), body, headers, timeout);
    if (!response.answered() || response.status != 200) co_return std::nullopt;
    const QJsonDocument doc = response.json();
    if (!doc.isObject()) co_return std::nullopt;
    const QJsonObject answer = doc.object();
    if (answer.value(QStringLiteral("error")).isObject()) co_return std::nullopt;
    const QJsonValue result = answer.value(QStringLiteral("result"));
    if (result.isObject()) co_return result.toObject();
    co_return QJsonObject{{QStringLiteral("success"), result == QJsonValue(true)}};
}

} // namespace corvane
