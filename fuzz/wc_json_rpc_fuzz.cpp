// JSON-RPC frames from the WalletConnect relay and its peers: the id is read exactly as
// written, and every answer written under it is JSON whose id reads back the same.
#include "core/walletconnect/wc_json.h"
#include "support/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;

namespace {

QJsonObject objectOf(const QString& frame)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(frame.toUtf8(), &error);
    fuzz::check(error.error == QJsonParseError::NoError && document.isObject(), "an answer frame that is no JSON object");
    return document.object();
}

void checkAnswer(const QString& rawId, const QJsonValue& sentId, const QString& frame)
{
    const QJsonObject object = objectOf(frame);
    fuzz::check(object.value(QStringLiteral("jsonrpc")) == QStringLiteral("2.0"), "an answer without its version");
    fuzz::check(wc::rawJsonRpcId(frame.toUtf8(), object) == rawId, "an answer whose id reads back otherwise");
    if (sentId.isString() && rawId.startsWith(u'"')) {
        fuzz::check(object.value(QStringLiteral("id")) == sentId, "a text id that changed on the way back");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 16384);
    return 0;
}

// The input is one frame as the socket delivers it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 16384) return 0;
    const QByteArray frame = fuzz::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(frame);
    if (!document.isObject()) return 0;
    const QJsonObject object = document.object();
    const QString rawId = wc::rawJsonRpcId(frame, object);
    if (rawId.isEmpty()) return 0;

    const QJsonValue id = object.value(QStringLiteral("id"));
    if (rawId.startsWith(u'"')) {
        fuzz::check(id.isString(), "a quoted id for an id that is no text");
        fuzz::check(id.toString().size() <= 64, "a text id longer than 64 characters");
    } else {
        // Bare digits, at most 20, naming the number the frame holds.
        fuzz::check(rawId.size() <= 20, "a numeric id longer than 20 digits");
        for (const QChar c : rawId) fuzz::check(c >= u'0' && c <= u'9', "a numeric id with a character that is no digit");
        if (id.isDouble()) {
            fuzz::check(rawId.toDouble() == id.toDouble(), "a numeric id that names another number than the frame");
        } else {
            fuzz::check(id.isString() && id.toString() == rawId + u'n', "digits from a text id that is no big integer");
        }
    }

    const QString method = object.value(QStringLiteral("method")).toString();
    const QJsonValue given = object.value(QStringLiteral("params"));
    const QJsonValue params = given.isUndefined() ? QJsonValue(QJsonValue::Null) : given;
    checkAnswer(rawId, id, wc::resultFrame(rawId, true));
    checkAnswer(rawId, id, wc::resultFrame(rawId, params));
    checkAnswer(rawId, id, wc::errorFrame(rawId, -32601, method));
    checkAnswer(rawId, id, wc::requestFrame(rawId, method, params));
    return 0;
}
