#include "core/crypto/hashes.h"

#include "crypto_test_helpers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::hexBytes;
using corvane::test::hexOf;

namespace {

struct DigestCase {
    const char* name;
    QByteArray (*function)(QByteArrayView);
    QByteArray input;
    const char* digest;
};

class PublishedDigests : public ::testing::TestWithParam<DigestCase> {};

TEST_P(PublishedDigests, MatchThePublishedValue)
{
    const DigestCase& c = GetParam();
    EXPECT_EQ(hexOf(c.function(c.input)), c.digest) << c.name;
}

// Keccak-256: the Keccak team's and Ethereum's reference values. SHA-2: FIPS 180-4
// examples. RIPEMD-160: the designers' list. HASH160: the compressed generator point, whose
// hash is the program of the BIP-173 example address bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4.
// Double SHA-256: the Bitcoin genesis block header and its well-known block hash (shown
// byte-reversed in explorers). BLAKE2b-256: RFC 7693's "abc" at a 32-byte digest.
INSTANTIATE_TEST_SUITE_P(Vectors, PublishedDigests, ::testing::Values(
    DigestCase{"keccak empty", keccak256, QByteArray(),
               "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
    DigestCase{"keccak abc", keccak256, "abc",
               "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
    DigestCase{"keccak fox", keccak256, "The quick brown fox jumps over the lazy dog",
               "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
    DigestCase{"keccak transfer selector", keccak256, "transfer(address,uint256)",
               "a9059cbb2ab09eb219583f4a59a5d0623ade346d962bcd4e46b11da047c9049b"},
    DigestCase{"sha256 empty", sha256, QByteArray(),
               "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    DigestCase{"sha256 abc", sha256, "abc",
               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    DigestCase{"sha256 two blocks", sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    DigestCase{"sha3-256 abc", sha3_256, "abc",
               "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    DigestCase{"sha512 abc", sha512, "abc",
               "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
               "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    DigestCase{"ripemd160 empty", ripemd160, QByteArray(), "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    DigestCase{"ripemd160 abc", ripemd160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    DigestCase{"ripemd160 message digest", ripemd160, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    DigestCase{"hash160 generator", hash160,
               hexBytes("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"),
               "751e76e8199196d454941c45d1b3a323f1433bd6"},
    DigestCase{"double sha256 genesis header", doubleSha256,
               hexBytes("01000000000000000000000000000000000000000000000000000000000000000000000"
                        "03ba3edfd7a7b12b27ac72c3e67768f617fc81bc3888a51323a9fb8aa4b1e5e4a29ab5f"
                        "49ffff001d1dac2b7c"),
               "6fe28c0ab6f1b372c1a6a246ae63f74f931e8365e15a089c68d6190000000000"},
    DigestCase{"blake2b256 empty", blake2b256, QByteArray(),
               "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
    DigestCase{"blake2b256 abc", blake2b256, "abc",
               "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"}));

// The sponge is the one piece written here. Run with SHA-3's padding it must equal
// OpenSSL's SHA3-256 for every length around the 136-byte rate, which pins the
// permutation, the lane order and where the padding bits land.
TEST(Keccak256, SpongeMatchesOpenSslSha3AcrossBlockBoundaries)
{
    QByteArray message;
    for (int length = 0; length <= 3 * 136 + 2; ++length) {
        Keccak256 sponge(Keccak256::Padding::sha3);
        sponge.update(message);
        ASSERT_EQ(hexOf(sponge.finalize()), hexOf(sha3_256(message))) << "length " << length;
        message.append(static_cast<char>(length * 31 + 7));
    }
}

TEST(Keccak256, PiecewiseUpdatesEqualOneShotAndTheObjectIsReusable)
{
    QByteArray message;
    for (int i = 0; i < 1000; ++i) message.append(static_cast<char>(i));
    const QByteArray expected = keccak256(message);

    Keccak256 hasher;
    for (const qsizetype piece : {1, 7, 135, 136, 137, 300}) {
        qsizetype position = 0;
        while (position < message.size()) {
            const qsizetype take = std::min(piece, message.size() - position);
            hasher.update(QByteArrayView(message).sliced(position, take));
            position += take;
        }
        EXPECT_EQ(hasher.finalize(), expected) << "pieces of " << piece;
    }
}

} // namespace
