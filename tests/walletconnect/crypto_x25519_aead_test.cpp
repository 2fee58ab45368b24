// X25519 and ChaCha20-Poly1305 primitives under the WalletConnect envelopes.
#include "core/crypto/chacha20_poly1305.h"
#include "core/crypto/x25519.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Checks the key agreement against published vectors and the cipher by a round trip and altered
// input; this helper turns the hex vectors into bytes. Refusals take two forms: X25519 and sealing
// throw on badly sized input, while opening returns an empty optional, so callers must test its
// result.
QByteArray hex(const char* text) { return HexCodec::decode(QString::fromLatin1(text)); }

// RFC 7748 section 6.1.
TEST(X25519Test, AgreesWithTheRfcExample)
{
    const QByteArray alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    EXPECT_EQ(X25519::publicKey(alice), hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(X25519::publicKey(bob), hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    const QByteArray shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // Each side combines its own private key with the other's public key, and both must arrive at
    // the same secret.
    EXPECT_EQ(X25519::sharedSecret(alice, X25519::publicKey(bob)).view(), shared);
    EXPECT_EQ(X25519::sharedSecret(bob, X25519::publicKey(alice)).view(), shared);
}

TEST(X25519Test, RefusesBadKeys)
{
    const QByteArray key(32, '\x07');
    // Keys must be exactly 32 bytes: one too few is refused for the private key, one too many for
    // the peer's key.
    EXPECT_THROW(X25519::publicKey(QByteArray(31, '\x07')), InvalidArgumentError);
    EXPECT_THROW(X25519::sharedSecret(key, QByteArray(33, '\x01')), InvalidArgumentError);
    // A small-order point would give a shared secret of zeros that anyone can compute.
    EXPECT_THROW(X25519::sharedSecret(key, QByteArray(32, '\0')), InvalidArgumentError);
}

TEST(ChaCha20Poly1305Test, SealsAndRefusesEveryAlteration)
{
    const QByteArray key(32, '\x42');
    const QByteArray nonce(12, '\x24');
    const QByteArray sealed = ChaCha20Poly1305::seal(key, nonce, "attack at dawn", "aad");
    // The cipher adds no padding, so the 14 text bytes grow only by the 16-byte tag, to 30.
    ASSERT_EQ(sealed.size(), 14 + ChaCha20Poly1305::kTagSize);
    const auto plain = ChaCha20Poly1305::open(key, nonce, sealed, "aad");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->view(), QByteArrayView("attack at dawn"));

    // Flips the top bit of each byte in turn. Indexes 0 to 13 hit the ciphertext and 14 to 29 the
    // tag.
    for (qsizetype i = 0; i < sealed.size(); ++i) {
        QByteArray flipped = sealed;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x80);
        EXPECT_FALSE(ChaCha20Poly1305::open(key, nonce, flipped, "aad")) << i;
    }
    EXPECT_FALSE(ChaCha20Poly1305::open(key, nonce, sealed, "other"));
    // Fifteen bytes cannot even hold a tag, so the length has to be checked before the tag is
    // split off.
    EXPECT_FALSE(ChaCha20Poly1305::open(key, nonce, sealed.left(15)));
    EXPECT_FALSE(ChaCha20Poly1305::open(key.left(31), nonce, sealed, "aad"));
    EXPECT_THROW(ChaCha20Poly1305::seal(key, nonce.left(8), "x"), InvalidArgumentError);

    // An empty text still seals to a tag. Opening it gives a value that is present but empty,
    // which differs from a failure.
    const QByteArray empty = ChaCha20Poly1305::seal(key, nonce, {});
    const auto emptyPlain = ChaCha20Poly1305::open(key, nonce, empty);
    ASSERT_TRUE(emptyPlain);
    EXPECT_TRUE(emptyPlain->isEmpty());
}

} // namespace
} // namespace corvane
