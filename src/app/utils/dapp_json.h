#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace corvane {

/// A JSON value from a dApp (a page or a WalletConnect peer) with its numbers kept as the digits the page wrote, so an amount
/// of 10^21 + 1 wei or a typed-data value above 2^53 reaches signing exactly.
struct DappJson {
    enum class Type { null, boolean, number, string, array, object };

    Type type = Type::null;
    bool boolean = false;
    /// A string's content, or a number's digits as written.
    QString text;
    QList<DappJson> items;
    QList<std::pair<QString, DappJson>> members;

    /// Parses `json`; nothing for text that is not JSON or nests deeper than 64 levels.
    static std::optional<DappJson> parse(QByteArrayView json);

    bool isNull() const { return type == Type::null; }
    bool isString() const { return type == Type::string; }
    bool isNumber() const { return type == Type::number; }
    bool isArray() const { return type == Type::array; }
    bool isObject() const { return type == Type::object; }

    /// The member `key` of an object; null for a missing member or a value of another type.
    const DappJson* member(QStringView key) const;
    /// Compact JSON text, numbers as written.
    QByteArray raw() const;
    /// Qt's form (numbers through a 64-bit integer when they fit, else a double): for the
    /// node and for display, never for amounts.
    QJsonValue toQt() const;
    /// A string's content, a number's digits, "true"/"false"; otherwise the compact JSON.
    QString textForm() const;
};

} // namespace corvane
