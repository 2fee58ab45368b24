// WalletConnect envelopes as the relay hands them over: what parses keeps every byte in its
// place, and what the wallet seals opens to the same text under the same key only.
#include "core/crypto/chacha20_poly1305.h"
#include "core/encoding/base64_codec.h"
#include "core/walletconnect/wc_crypto.h"
#include "support/fuzz_support.h"

using namespace corvane;

namespace {

const QByteArray kKey(32, '\x5a');
const QByteArray kOtherKey(32, '\x5b');
const QByteArray kSender(32, '\x11');

void checkParsed(const QString& text)
{
    const std::optional<WcCrypto::Envelope> envelope = WcCrypto::parse(text);
    if (!envelope) return;
    fuzz::check(envelope->iv.size() == 12, "an iv that is not 12 bytes");
    fuzz::check(envelope->sealed.size() >= ChaCha20Poly1305::kTagSize, "a sealed part shorter than its tag");
    if (envelope->type == WcCrypto::EnvelopeType::type1) {
        fuzz::check(envelope->senderPublicKey.size() == 32, "a sender key that is not 32 bytes");
    } else {
        fuzz::check(envelope->type == WcCrypto::EnvelopeType::type0, "an envelope of an unknown type");
        fuzz::check(envelope->senderPublicKey.isEmpty(), "a type 0 envelope with a sender key");
    }
    // The parts, put back together, are the decoded text: nothing dropped or reordered.
    const auto decoded = Base64Codec::tryDecode(text);
    fuzz::check(decoded.has_value(), "an envelope parsed from text that is not Base64");
    QByteArray rebuilt(1, static_cast<char>(envelope->type));
    rebuilt += envelope->senderPublicKey + envelope->iv + envelope->sealed;
    fuzz::check(rebuilt == *decoded, "the parts are not the decoded bytes");
    // Forged bytes do not open; should one by chance, the text is at least the sealed length.
    if (const auto plain = WcCrypto::open(kKey, *envelope)) {
        fuzz::check(plain->size() == envelope->sealed.size() - ChaCha20Poly1305::kTagSize, "an opened text of another length");
    }
}

void checkRoundTrip(const QByteArray& message, bool typeOne, const QByteArray& iv)
{
    const auto type = typeOne ? WcCrypto::EnvelopeType::type1 : WcCrypto::EnvelopeType::type0;
    const QString sealed = WcCrypto::encrypt(kKey, message, type, kSender, iv);
    const std::optional<WcCrypto::Envelope> envelope = WcCrypto::parse(sealed);
    fuzz::check(envelope.has_value(), "our own envelope does not parse");
    fuzz::check(envelope->type == type, "our envelope changed its type");
    fuzz::check(envelope->iv == iv, "our envelope changed its iv");
    fuzz::check(!typeOne || envelope->senderPublicKey == kSender, "our envelope lost its sender key");
    const std::optional<SecretBytes> plain = WcCrypto::open(kKey, *envelope);
    fuzz::check(plain.has_value(), "our own envelope does not open");
    fuzz::check(plain->view() == QByteArrayView(message), "our envelope opened to another text");
    fuzz::check(!WcCrypto::open(kOtherKey, *envelope), "our envelope opened under another key");
    if (!envelope->sealed.isEmpty()) {
        WcCrypto::Envelope tampered = *envelope;
        const qsizetype at = static_cast<qsizetype>(static_cast<unsigned char>(message.isEmpty() ? 0 : message[0]))
            % tampered.sealed.size();
        tampered.sealed[at] = static_cast<char>(tampered.sealed[at] ^ 0x01);
        fuzz::check(!WcCrypto::open(kKey, tampered), "a flipped bit still opens");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 16384);
    return 0;
}

// First byte even: the rest is an envelope's text as the relay delivers it. Odd: the rest is a
// message the wallet seals (type 1 when bit 1 is set) under a fixed key and iv, then reads back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 16384) return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        checkParsed(QString::fromLatin1(rest));
    } else {
        checkRoundTrip(rest, (data[0] & 2) != 0, QByteArray(12, static_cast<char>(data[0])));
    }
    return 0;
}
