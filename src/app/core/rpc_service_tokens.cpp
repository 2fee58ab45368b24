// Token reads and contract call-data encoders of RpcService.
#include "core/rpc_service.h"

#include "core/encoding/abi_codec.h"
#include "core/evm/evm_address_text.h"
#include "core/evm/json_rpc_quantity.h"

namespace corvane {

namespace {

// Upper bound for a decimals answer: 36 passes and 37 counts as no answer, which also keeps a huge
// uint256 away from the narrowing to int in tryGetTokenDecimalsStrict.
constexpr int kMaxTokenDecimals = 36;

// Eight hex digits become the four bytes that open the call data.
QByteArray selectorBytes(const char* hex) { return QByteArray::fromHex(hex); }

// The owner or spender as a 32-byte ABI word.
QByteArray addressWord(const QString& address)
{
    // Twelve zero bytes plus the 20 address bytes make the word, and mid(2) drops the "0x". A
    // malformed address throws here, so callers build their data inside a try.
    return QByteArray(12, '\0') + QByteArray::fromHex(evm::checksummedAddress(address).mid(2).toLatin1());
}

// Each byte moves the value up by eight bits, so the bytes 01 02 give 1 * 256 + 2 = 258. An empty
// view would give 0, which is why parseAbiUint256 turns empty data away first.
std::optional<BigInt> bigEndian(QByteArrayView bytes)
{
    BigInt value = 0;
    // The cast matters where char is signed: without it the byte 0xff would be or-ed in as -1
    // instead of 255.
    for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
    return value;
}

// A uint256 return value. Empty return data ("0x") is what calling an account without code
// gives, so it is no value at all: read as 0 it would show a 0-decimals token or a real zero
// balance. Answers longer than one word are read as the ABI reads them, by
// their first word: parsing the whole text as one number would turn any trailing data into
// an absurd balance.
std::optional<BigInt> parseAbiUint256(const QString& answer)
{
    const QString trimmed = answer.trimmed();
    if (trimmed.compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) return std::nullopt;
    // 66 characters are "0x" and 64 digits, one full word. Text up to that length is tried as a
    // plain number first and goes on to the byte path only if that fails.
    if (trimmed.size() <= 66) {
        if (auto whole = evm::parseHexBigInt(trimmed)) return whole;
    }
    const auto bytes = evm::decodeHexData(trimmed);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    // Shorter data is read whole, because first(32) requires at least 32 bytes.
    if (bytes->size() <= 32) return bigEndian(*bytes);
    return bigEndian(QByteArrayView(*bytes).first(32));
}

std::optional<qint64> readWordAsInt(QByteArrayView bytes, qsizetype at)
{
    if (at < 0 || at + 32 > bytes.size()) return std::nullopt;
    const QByteArrayView word = bytes.sliced(at, 32);
    // The high 24 bytes must be zero, otherwise the value would not fit the low 8 bytes that are
    // read below.
    for (qsizetype i = 0; i < 24; ++i)
        if (word[i] != '\0') return std::nullopt;
    quint64 value = 0;
    for (qsizetype i = 24; i < 32; ++i) value = (value << 8) | static_cast<unsigned char>(word[i]);
    // With the top bit set the cast would give a negative offset or length.
    if (value >> 63) return std::nullopt;
    return static_cast<qint64>(value);
}

// Takes the characters before the first zero byte, so "ABC" followed by 29 zeros gives "ABC". Each
// byte becomes the character with the same code, without UTF-8 decoding, and blank text counts as
// no value.
std::optional<QString> decodeBytes32Ascii(QByteArrayView bytes)
{
    QString text;
    for (const char byte : bytes) {
        if (byte == '\0') break;
        text.append(QChar(static_cast<unsigned char>(byte)));
    }
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Token metadata comes as an ABI string, or as bytes32 from older tokens.
std::optional<QString> decodeAbiStringOrBytes32(const QString& answer)
{
    const auto decoded = evm::decodeHexData(answer);
    if (!decoded) return std::nullopt;
    const QByteArrayView bytes(*decoded);
    // An ABI string takes at least an offset word and a length word, 64 bytes, so exactly 32 bytes
    // can only be the older form.
    if (bytes.size() == 32) return decodeBytes32Ascii(bytes);
    if (bytes.size() < 64) return std::nullopt;
    // The first word says where the length word starts, and the text follows that. With offset 32
    // and length 3, the text is bytes 64 to 66.
    const auto offset = readWordAsInt(bytes, 0);
    if (!offset) return std::nullopt;
    const auto length = readWordAsInt(bytes, *offset);
    // The length may not exceed what is left after its own word: 96 bytes with offset 32 leave 32,
    // so a length of 33 is refused.
    if (!length || *offset > bytes.size() - 32 || *length > bytes.size() - *offset - 32) return std::nullopt;
    const QString text = QString::fromUtf8(bytes.sliced(*offset + 32, *length)).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Common last step of the encoders below. The arguments must stand in the order of the signature's
// types; their addresses are already checked when this runs, since addressValue is evaluated
// before the call.
QByteArray encodeBound(const QString& contract, QStringView signature, std::vector<AbiValue> arguments)
{
    // The contract address is checked although it is not part of the data: the data is
    // only ever sent to it, and a malformed one must stop the send here.
    evm::checksummedAddress(contract);
    return AbiCodec::encodeCall(signature, arguments);
}

AbiValue addressValue(const QString& address) { return AbiValue::fromAddress(evm::checksummedAddress(address)); }

} // namespace

// The token reads below all end in this call. It returns the hex text undecoded and throws on
// failure; readUint256 and tryGetMetadataString turn that into an empty result.
QCoro::Task<QString> RpcService::ethCallHex(QString token, QByteArray data)
{
    // Holds a shared reference in the coroutine frame, so the service outlives the suspension at
    // co_await even if its other owners let go. If no shared_ptr owns the object, lock() gives
    // null and nothing is held.
    const auto keepAlive = weak_from_this().lock();
    const QJsonObject call{
        {QStringLiteral("to"), evm::checksummedAddress(token)},
        {QStringLiteral("data"), evm::bytesToHex(data)},
    };
    const QJsonArray callParams{call, QString::fromLatin1("latest")};
    auto resultTask = rawRequest(QString::fromLatin1("eth_call"), callParams);
    const QJsonValue result = co_await std::move(resultTask);
    // A bare "0x" passes this check; the parsers decide what empty data means.
    if (!result.isString() || !result.toString().startsWith(QStringLiteral("0x")))
        throw AppError(QStringLiteral("Invalid eth_call response"));
    co_return result.toString();
}

// Request errors, a malformed token address and empty return data all come out as nullopt, so the
// caller learns that there is no value but not why.
QCoro::Task<std::optional<BigInt>> RpcService::readUint256(QString token, QByteArray data)
{
    const auto keepAlive = weak_from_this().lock();
    try {
        auto ethCallHexTask = ethCallHex(token, data);
        const QString answer = co_await std::move(ethCallHexTask);
        co_return parseAbiUint256(answer);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// Serves name and symbol alike: neither takes arguments, so the selector alone is the whole call
// data.
QCoro::Task<std::optional<QString>> RpcService::tryGetMetadataString(QString token, QByteArray selector)
{
    const auto keepAlive = weak_from_this().lock();
    try {
        auto ethCallHexTask = ethCallHex(token, selector);
        const QString answer = co_await std::move(ethCallHexTask);
        co_return decodeAbiStringOrBytes32(answer);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<int>> RpcService::tryGetTokenDecimalsStrict(QString token)
{
    const auto keepAlive = weak_from_this().lock();
    auto wordTask = readUint256(token, selectorBytes("313ce567"));
    const std::optional<BigInt> word = co_await std::move(wordTask);
    // The range check has to come before the conversion, as a uint256 can be far larger than an
    // int.
    if (!word || *word < 0 || *word > kMaxTokenDecimals) co_return std::nullopt;
    co_return word->convert_to<int>();
}

// Falls back to 18 and sets the second field to true. Callers that scale amounts need that flag:
// reading a 6-decimals token with 18 puts the amount off by a factor of 10^12.
QCoro::Task<TolerantRead<int>> RpcService::getTokenDecimals(QString token)
{
    const auto keepAlive = weak_from_this().lock();
    const std::optional<int> decimals = co_await tryGetTokenDecimalsStrict(token);
    if (decimals) co_return TolerantRead<int>{*decimals, false};
    co_return TolerantRead<int>{18, true};
}

QCoro::Task<std::optional<QString>> RpcService::tryGetTokenNameStrict(QString token)
{
    const auto keepAlive = weak_from_this().lock();
    auto nameTask = tryGetMetadataString(token, selectorBytes("06fdde03"));
    const std::optional<QString> name = co_await std::move(nameTask);
    co_return name;
}

// The flag tells the placeholder from a token that really carries this name.
QCoro::Task<TolerantRead<QString>> RpcService::getTokenName(QString token)
{
    const auto keepAlive = weak_from_this().lock();
    const std::optional<QString> name = co_await tryGetTokenNameStrict(token);
    if (name) co_return TolerantRead<QString>{*name, false};
    co_return TolerantRead<QString>{QStringLiteral("Unknown Token"), true};
}

QCoro::Task<std::optional<QString>> RpcService::tryGetTokenSymbolStrict(QString token)
{
    const auto keepAlive = weak_from_this().lock();
    auto symbolTask = tryGetMetadataString(token, selectorBytes("95d89b41"));
    const std::optional<QString> symbol = co_await std::move(symbolTask);
    co_return symbol;
}

// Works as getTokenName does, with "TKN" as the flagged placeholder.
QCoro::Task<TolerantRead<QString>> RpcService::getTokenSymbol(QString token)
{
    const auto keepAlive = weak_from_this().lock();
    const std::optional<QString> symbol = co_await tryGetTokenSymbolStrict(token);
    if (symbol) co_return TolerantRead<QString>{*symbol, false};
    co_return TolerantRead<QString>{QStringLiteral("TKN"), true};
}

QCoro::Task<TolerantRead<BigInt>> RpcService::getTokenBalance(QString token, QString owner)
{
    const auto keepAlive = weak_from_this().lock();
    QByteArray data;
    // The data is built before readUint256 and its own try are entered, so a malformed owner has
    // to be caught here; no request is sent then.
    try {
        data = selectorBytes("70a08231") + addressWord(owner);
    } catch (const std::exception&) {
        co_return TolerantRead<BigInt>{0, true};
    }
    const std::optional<BigInt> balance = co_await readUint256(token, data);
    if (balance) co_return TolerantRead<BigInt>{*balance, false};
    // {0, true} means the balance could not be read, while a real zero balance comes back as {0,
    // false}.
    co_return TolerantRead<BigInt>{0, true};
}

QCoro::Task<TolerantRead<BigInt>> RpcService::getTokenAllowance(QString owner, QString spender, QString token)
{
    const auto keepAlive = weak_from_this().lock();
    QByteArray data;
    try {
        // The owner's word goes before the spender's, 4 + 32 + 32 = 68 bytes in all; swapped, the
        // call would ask for the allowance in the other direction.
        data = selectorBytes("dd62ed3e") + addressWord(owner) + addressWord(spender);
    } catch (const std::exception&) {
        co_return TolerantRead<BigInt>{0, true};
    }
    const std::optional<BigInt> allowance = co_await readUint256(token, data);
    if (allowance) co_return TolerantRead<BigInt>{*allowance, false};
    co_return TolerantRead<BigInt>{0, true};
}

// The amount is encoded unscaled, so the caller passes the token's smallest unit: 1.5 tokens with
// 6 decimals is 1500000. The token address is only checked and must be used as the transaction's
// target.
QByteArray RpcService::encodeErc20TransferData(const BigInt& amount, QString recipient, QString token)
{
    return encodeBound(token, u"transfer(address,uint256)", {addressValue(recipient), AbiValue::fromInteger(amount)});
}

// The amount is unscaled here too, and the address in the data is the spender's, not the token's.
QByteArray RpcService::encodeErc20ApproveData(const BigInt& amount, QString spender, QString token)
{
    return encodeBound(token, u"approve(address,uint256)", {addressValue(spender), AbiValue::fromInteger(amount)});
}

QByteArray RpcService::encodeErc721TransferFromData(QString from, QString to, QString collection, const BigInt& tokenId)
{
    return encodeBound(collection, u"transferFrom(address,address,uint256)",
                       {addressValue(from), addressValue(to), AbiValue::fromInteger(tokenId)});
}

// Takes the same arguments as encodeErc721TransferFromData; only the function name in the
// signature, and so the selector, differs.
QByteArray RpcService::encodeErc721SafeTransferFromData(QString from, QString to, QString collection, const BigInt& tokenId)
{
    return encodeBound(collection, u"safeTransferFrom(address,address,uint256)",
                       {addressValue(from), addressValue(to), AbiValue::fromInteger(tokenId)});
}

QByteArray RpcService::encodeErc1155SafeTransferFromData(const BigInt& amount, QString from, QString to,
                                                         QString collection, const BigInt& tokenId)
{
    // The id goes before the amount, although the amount is this method's first parameter. Both
    // are integers, so a swap would still encode and would move the wrong token or quantity. The
    // last argument, the extra data, is left empty.
    return encodeBound(collection, u"safeTransferFrom(address,address,uint256,uint256,bytes)",
                       {addressValue(from), addressValue(to), AbiValue::fromInteger(tokenId),
                        AbiValue::fromInteger(amount), AbiValue::fromBytes(QByteArray())});
}

} // namespace corvane
