#include "core/walletconnect/wc_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <rapidjson/document.h>

namespace corvane::wc {

QString rawJsonRpcId(const QByteArray& frame, const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    if (id.isString()) {
        // The dApp SDK writes its big integer ids as "<digits>n" texts; they name the same
        // number as the bare digits we sent. Leading zeros are no JSON number, so such a text
        // stays a text id rather than make every answer to it unreadable.
        static const QRegularExpression bigInt(QRegularExpression::anchoredPattern(QStringLiteral("(0|[1-9][0-9]{0,19})n")));
        const auto match = bigInt.match(id.toString());
        if (match.hasMatch()) return match.captured(1);
        return id.toString().size() <= 64 ? jsonText(id) : QString();
    }
    if (!id.isDouble()) return {};
    rapidjson::Document document;
    document.Parse<rapidjson::kParseNumbersAsStringsFlag>(frame.constData(), static_cast<size_t>(frame.size()));
    if (document.HasParseError() || !document.IsObject()) return {};
    // Qt's object keeps the last of repeated keys; the digits must be that member's, or the
    // answer would name another request than the one the frame is read as.
    const rapidjson::Value* digits = nullptr;
    for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member) {
        if (member->name == "id") digits = &member->value;
    }
    if (!digits || !digits->IsString()) return {};
    const QString text = QString::fromUtf8(digits->GetString(), static_cast<qsizetype>(digits->GetStringLength()));
    if (text.isEmpty() || text.size() > 20) return {};
    for (const QChar c : text) {
        if (!c.isDigit()) return {};
    }
    return text;
}

QString jsonText(const QJsonValue& value)
{
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString requestFrame(const QString& rawId, const QString& method, const QJsonValue& params)
{
    return QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","method":%2,"params":%3})").arg(rawId, jsonText(method), jsonText(params));
}

QString resultFrame(const QString& rawId, const QJsonValue& result)
{
    return QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","result":%2})").arg(rawId, jsonText(result));
}

QString errorFrame(const QString& rawId, int code, const QString& message)
{
    return QStringLiteral(R"({"id":%1,"jsonrpc":"2.0","error":%2})")
        .arg(rawId, jsonText(QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}));
}

} // namespace corvane::wc
