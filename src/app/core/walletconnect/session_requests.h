#pragma once

#include "utils/big_int.h"
#include "utils/dapp_json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace corvane::wc_requests {

/// The lower-cased text is "0x" and 40 hex digits.
bool isAddress(const QString& text);
/// Parses as a URL with the "https" scheme and a host.
bool isHttpsUrl(const QString& text);

/// The request's params as exact JSON: the raw text when known, else the Qt form.
DappJson paramsOf(const QByteArray& rawJson, const QJsonValue& qtForm);
/// The params' list items; an object stands alone; anything else is no item.
QList<DappJson> itemsOf(const DappJson& params);
/// The first item when it is an object, else an empty object.
DappJson firstMap(const QList<DappJson>& items);

/// The message of personal_sign: (message, address) or (address, message). Throws
/// AppError("Invalid sign params") without items, AppError("Missing sign payload") without
/// a text item.
QString extractSignPayload(const QList<DappJson>& items);
/// The typed-data JSON, digits kept: the only item, or the second when the first is an
/// address. Throws the −32602 "Invalid typed-data params" without items.
QString extractTypedDataPayload(const QList<DappJson>& items);

/// The address-shaped texts among a signature request's params other than the payload
/// itself (personal_sign's account, typed data's signer); none for other methods.
QStringList addressParams(const QString& method, const QList<DappJson>& items);

/// A "0x" payload decoded from hex (FormatError for odd or non-hex digits), else UTF-8.
QByteArray decodeUtf8OrHex(const QString& payload);
/// What the user reads before a message signature: the payload exactly as sent, and for hex
/// that is valid UTF-8 also its text, so a readable message is never shown as digits alone.
QString signMessageShown(const QString& payload);
/// The typed data as shown: the risk warnings first (they must survive the cut), then the
/// JSON, cut to 1200 characters and "...".
QString typedDataShown(const QStringList& warnings, const QString& json);

/// Exact decimal text of `wei` in whole coins of 18 decimals ("0.01", "1").
QString formatNativeValue(const BigInt& wei);

/// The transaction summary: "To: ", "\nValue: " and "\nData: " as sent (data cut to 80
/// characters and "..."); `to` in its EIP-55 form when it is an address, and the value also
/// in whole native coins when it reads as a quantity.
QString buildTxSummary(const DappJson& transaction, const QString& nativeSymbol);

/// Exact decimal text of `wei` in gwei ("1.5", "30").
QString formatGwei(const BigInt& wei);
/// The most the network fee can cost: gas limit × (max fee per gas, else gas price), when a
/// gas limit and a cap are both given.
std::optional<BigInt> maxNetworkFeeWei(std::optional<qint64> gasLimit, const std::optional<BigInt>& gasPrice,
                                       const std::optional<BigInt>& maxFeePerGas);
/// The fee part of a transaction summary, one line each: "Gas limit: ", "Nonce: ", "Gas
/// price: " / "Max fee per gas: " / "Max priority fee per gas: " (in gwei), as given; then
/// "Max network fee: " in the native coin (and `fiatOfMaxFee` in brackets) when it is known,
/// else what the wallet sets itself at the current market price.
QString buildFeeSummary(std::optional<qint64> gasLimit, const std::optional<BigInt>& nonce, const std::optional<BigInt>& gasPrice,
                        const std::optional<BigInt>& maxFeePerGas, const std::optional<BigInt>& maxPriorityFeePerGas,
                        const QString& nativeSymbol, const std::optional<QString>& fiatOfMaxFee);

} // namespace corvane::wc_requests
