#include "utils/dapp_json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

namespace corvane {

namespace {

constexpr int kMaxDepth = 64;

struct Builder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Builder> {
    std::vector<DappJson> stack;
    std::vector<QString> keys;
    std::optional<DappJson> root;

    bool add(DappJson value)
    {
        if (stack.empty()) {
            root = std::move(value);
            return true;
        }
        DappJson& parent = stack.back();
        if (parent.isArray()) {
            parent.items.append(std::move(value));
        } else {
            parent.members.append({keys.back(), std::move(value)});
            keys.pop_back();
        }
        return true;
    }
    bool Null() { return add(DappJson{}); }
    bool Bool(bool b)
    {
        DappJson v;
        v.type = DappJson::Type::boolean;
        v.boolean = b;
        return add(std::move(v));
    }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        DappJson v;
        v.type = DappJson::Type::number;
        v.text = QString::fromLatin1(str, static_cast<qsizetype>(length));
        return add(std::move(v));
    }
    bool String(const char* str, rapidjson::SizeType length, bool)
    {
        DappJson v;
        v.type = DappJson::Type::string;
        v.text = QString::fromUtf8(str, static_cast<qsizetype>(length));
        return add(std::move(v));
    }
    bool Key(const char* str, rapidjson::SizeType length, bool)
    {
        keys.push_back(QString::fromUtf8(str, static_cast<qsizetype>(length)));
        return true;
    }
    bool open(DappJson::Type type)
    {
        if (static_cast<int>(stack.size()) >= kMaxDepth) return false;
        DappJson v;
        v.type = type;
        stack.push_back(std::move(v));
        return true;
    }
    bool close()
    {
        DappJson v = std::move(stack.back());
        stack.pop_back();
        return add(std::move(v));
    }
    bool StartObject() { return open(DappJson::Type::object); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(DappJson::Type::array); }
    bool EndArray(rapidjson::SizeType) { return close(); }
};

void write(const DappJson& value, rapidjson::Writer<rapidjson::StringBuffer>& writer)
{
    switch (value.type) {
    case DappJson::Type::null: writer.Null(); break;
    case DappJson::Type::boolean: writer.Bool(value.boolean); break;
    case DappJson::Type::number: {
        const QByteArray digits = value.text.toLatin1();
        writer.RawValue(digits.constData(), static_cast<rapidjson::SizeType>(digits.size()), rapidjson::kNumberType);
        break;
    }
    case DappJson::Type::string: {
        const QByteArray utf8 = value.text.toUtf8();
        writer.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
        break;
    }
    case DappJson::Type::array:
        writer.StartArray();
        for (const DappJson& item : value.items) write(item, writer);
        writer.EndArray();
        break;
    case DappJson::Type::object:
        writer.StartObject();
        for (const auto& [key, member] : value.members) {
            const QByteArray utf8 = key.toUtf8();
            writer.Key(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
            write(member, writer);
        }
        writer.EndObject();
        break;
    }
}

} // namespace

std::optional<DappJson> DappJson::parse(QByteArrayView json)
{
    rapidjson::MemoryStream stream(json.data(), static_cast<size_t>(json.size()));
    rapidjson::Reader reader;
    Builder builder;
    constexpr unsigned flags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                               rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseValidateEncodingFlag;
    if (reader.Parse<flags>(stream, builder).IsError()) return std::nullopt;
    // Nothing but blanks may follow the value.
    for (qsizetype i = static_cast<qsizetype>(stream.Tell()); i < json.size(); ++i) {
        const char c = json[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
    }
    return std::move(builder.root);
}

const DappJson* DappJson::member(QStringView key) const
{
    if (!isObject()) return nullptr;
    for (const auto& [name, value] : members) {
        if (name == key) return &value;
    }
    return nullptr;
}

QByteArray DappJson::raw() const
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    write(*this, writer);
    return QByteArray(buffer.GetString(), static_cast<qsizetype>(buffer.GetSize()));
}

QJsonValue DappJson::toQt() const
{
    switch (type) {
    case Type::null: return QJsonValue(QJsonValue::Null);
    case Type::boolean: return boolean;
    case Type::number: {
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok) return whole;
        return text.toDouble();
    }
    case Type::string: return text;
    case Type::array: {
        QJsonArray array;
        for (const DappJson& item : items) array.append(item.toQt());
        return array;
    }
    case Type::object: {
        QJsonObject object;
        for (const auto& [key, value] : members) object.insert(key, value.toQt());
        return object;
    }
    }
    return {};
}

QString DappJson::textForm() const
{
    switch (type) {
    case Type::string:
    case Type::number: return text;
    case Type::boolean: return boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Type::null: return QStringLiteral("null");
    default: return QString::fromUtf8(raw());
    }
}

} // namespace corvane
