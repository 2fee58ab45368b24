#pragma once

#include "platform/http_client.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

// What the live aggregator sources share: their requests, the reading of answers they
// cannot trust, and the EVM sources' asset resolution.
namespace corvane {

/// The largest answer a live quote source takes: real quotes are a few kilobytes, and each
/// is parsed on the UI thread.
inline constexpr qsizetype kMaxSwapResponseBodySize = qsizetype(1) << 20;

/// The address the EVM aggregators take for a chain's native coin.
QString evmNativeTokenPlaceholder();

/// Query items in order; each value is percent-encoded when the URL is made.
using SwapQuery = QList<QPair<QString, QString>>;

/// `base` followed by `path` and the query, every value percent-encoded as a component.
QUrl swapApiUrl(const QUrl& base, const QString& path, const SwapQuery& query);

/// How a live source talks to its service: the client, the limits of each call. A source
/// copies it when a call starts, so a source destroyed mid-call leaves the call intact.
struct LiveQuoteHttp {
    HttpClient* client = nullptr;  ///< none: the process-wide client installed at call time
    /// Whole-request limit of each call.
    std::chrono::milliseconds requestTimeout{6000};
    qsizetype maxResponseBodySize = kMaxSwapResponseBodySize;

    /// A request to `url` with these limits and the given headers.
    HttpRequest request(QByteArray method, QUrl url, HttpHeaders headers) const;
    HttpClient* resolvedClient() const;
};

/// Sends one request and gives the answer's body. A transport failure throws
/// SocketException, a time-out TimeoutException, a status outside 2xx SwapHttpError; their
/// texts name `service` and what failed, never the request's headers.
QCoro::Task<QByteArray> fetchSwapAnswer(HttpClient* http, HttpRequest request, QString service);

/// The answer's JSON object; an empty object for an empty body or anything else.
QJsonObject swapAnswerObject(const QByteArray& body);

/// "0x" and 40 hexadecimal digits, either case, nothing around them.
bool isEvmAddressForm(QStringView text);

/// Throws AppError("Live quote missing transaction payload.").
[[noreturn]] void throwMissingPayload();

/// The fields of a prepared transaction as an aggregator sends them. Absent or blank gives
/// none; anything present that is not of its form (an address, "0x" and an even run of hex
/// digits, a hexadecimal or decimal quantity) throws the missing-payload failure, since
/// signing a guessed field would send something the user never saw.
std::optional<QString> payloadAddress(const QJsonValue& value);
std::optional<QString> payloadCallData(const QJsonValue& value);
std::optional<BigInt> payloadQuantity(const QJsonValue& value);
/// A gas limit in 64 bits; none when absent or unreadable (the executor then estimates).
std::optional<qint64> payloadGas(const QJsonValue& value);

/// An unsigned decimal integer given as text or as a whole JSON number; none otherwise.
std::optional<BigInt> decimalIntegerField(const QJsonValue& value);
/// An amount a service writes as an integer, read as text: an optionally signed run of at
/// most 78 digits, or a JSON number without a fraction below 2^53; none otherwise ("12.5",
/// 1.5, "1e3").
std::optional<BigInt> integerTextField(const QJsonValue& value);

/// The least amount after slippage: output × (1 − slippage / 100), never below 0.
double minimumAfterSlippage(double output, double slippagePct);
/// Slippage in basis points, rounded half away from zero; 0 for a value that is no number.
qint64 slippageBasisPoints(double slippagePct);

/// One side of an EVM swap as the aggregators take it.
struct EvmSwapAsset {
    QString address;
    bool isNative = false;
    bool givenByAddress = false;  ///< the request named this contract itself
};

/// Resolves one side of an EVM swap. A real contract address given with the request
/// ("0x" and 40 hex digits, not the native placeholder) is that token whatever its symbol
/// says; without one, a symbol of `nativeSymbols` (letter case ignored) or the placeholder
/// is the native coin, else `tableAddress` (the source's known token for the symbol, empty
/// when none). None when nothing decides it.
std::optional<EvmSwapAsset> resolveEvmSwapAsset(const QString& symbol, const std::optional<QString>& address,
                                                const QStringList& nativeSymbols, const QString& tableAddress);

/// Decimals of a token without a known count: 6 for the five major USDC contracts, else 18.
int evmDefaultTokenDecimals(const QString& address);

/// `list` holds `symbol`, letter case ignored.
bool containsSymbol(const QStringList& list, const QString& symbol);

} // namespace corvane
