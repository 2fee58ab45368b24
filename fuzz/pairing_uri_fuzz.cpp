// WalletConnect pairing links as pasted or scanned: refusals are InvalidArgumentError with
// the documented texts and never quote the key; an accepted link has a well-formed topic and
// key and reads back the same from its own text.
#include "core/encoding/hex_codec.h"
#include "core/walletconnect/pairing_uri.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

#include <QRegularExpression>

using namespace corvane;

namespace {

constexpr qint64 kNow = 1700000000;

bool isLowerHex64(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
    return pattern.match(text).hasMatch();
}

// The symKey value as written in the text, if any: a refusal must not repeat it.
QString writtenKey(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("symKey=([0-9a-fA-F]{16,})"));
    const auto match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    PairingUri uri;
    try {
        uri = PairingUri::parse(text, kNow);
    } catch (const InvalidArgumentError& error) {
        const QString message = error.message();
        fuzz::check(message.startsWith(QStringLiteral("Invalid URI: ")) || message == QStringLiteral("Pairing URI expired"),
                    "a refusal with another text");
        const QString key = writtenKey(text);
        if (!key.isEmpty()) {
            fuzz::check(!message.contains(key, Qt::CaseInsensitive), "a refusal that quotes the key");
        }
        return 0;
    }
    fuzz::check(text.trimmed().size() <= 2048, "a link longer than 2048 characters accepted");
    fuzz::check(isLowerHex64(uri.topic), "a topic that is not 64 lower-case hex digits");
    fuzz::check(uri.symKey.size() == 32, "a key that is not 32 bytes");
    fuzz::check(uri.version == 2, "a link of another version");
    fuzz::check(!uri.relayProtocol.isEmpty(), "a link without a relay protocol");
    fuzz::check(!uri.expiryTimestamp || *uri.expiryTimestamp > kNow, "an expired link accepted");

    const QString formatted = uri.format();
    // Form encoding writes a character outside ASCII as up to twelve: a link near the bound
    // may format to a text beyond it, which the bound then refuses like any other.
    if (formatted.size() > 2048) return 0;
    PairingUri back;
    try {
        back = PairingUri::parse(formatted, kNow);
    } catch (const AppError&) {
        fuzz::fail("the link's own text is refused");
    }
    fuzz::check(back.topic == uri.topic && back.symKey == uri.symKey && back.version == uri.version, "the link reads back otherwise");
    fuzz::check(back.relayProtocol == uri.relayProtocol, "the relay protocol reads back otherwise");
    fuzz::check(back.expiryTimestamp == uri.expiryTimestamp, "the expiry reads back otherwise");
    fuzz::check(back.methods == uri.methods, "the methods read back otherwise");
    fuzz::check(back.format() == formatted, "the link's text is not stable");
    return 0;
}
