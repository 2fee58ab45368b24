// The key schedule, envelopes, pairing links and relay tokens, checked both ways against the
// pinned WalletConnect SDK packages.
#include "wc_peers.h"

#include "core/encoding/hex_codec.h"
#include "core/walletconnect/pairing_uri.h"
#include "core/walletconnect/relay_auth.h"
#include "core/walletconnect/wc_crypto.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

QString hex(QByteArrayView bytes) { return HexCodec::encode(bytes); }
QByteArray bytesOf(const QString& text) { return HexCodec::decode(text); }

// The tests of this suite share one dapp peer, started once before the first of them. A start that
// fails is kept as text in startError and judged in SetUp(), for each test anew.
class WcSdkVectorsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        peer = new WcDappPeer;
        startError = peer->start();
    }
    static void TearDownTestSuite()
    {
        // Deleting the peer also ends its Node process.
        delete peer;
        peer = nullptr;
    }
    void SetUp() override
    {
        if (!startError.isEmpty()) {
            // With the variable set, to whatever value, a missing peer is a failure; without it
            // the test is skipped. Both macros return from SetUp(), and GoogleTest then leaves out
            // the test body, so no test calls a peer that is not up.
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_WC_PEERS")) FAIL() << startError.toStdString();
            GTEST_SKIP() << startError.toStdString();
        }
    }
    static inline WcDappPeer* peer = nullptr;
    static inline QString startError;
};

// Each side combines its own private key with the other's public key. The two results have to be
// the same symmetric key, and the topic we compute from it has to equal the SDK's hash of it.
TEST_F(WcSdkVectorsTest, BothSidesDeriveTheSameKeyAndTopic)
{
    const QJsonObject theirs = peer->call(QStringLiteral("utils.generateKeyPair")).toObject();
    const WcCrypto::KeyPair ours = WcCrypto::generateKeyPair();

    const SecretBytes key = WcCrypto::deriveSymKey(ours.privateKey, bytesOf(theirs.value(QStringLiteral("publicKey")).toString()));
    const QString theirKey = peer->call(QStringLiteral("utils.deriveSymKey"),
                                        {{QStringLiteral("privateKey"), theirs.value(QStringLiteral("privateKey"))},
                                         {QStringLiteral("publicKey"), hex(ours.publicKey)}})
                                 .toString();
    EXPECT_EQ(hex(key), theirKey);
    EXPECT_EQ(WcCrypto::topicOf(key), peer->call(QStringLiteral("utils.hashKey"), {{QStringLiteral("key"), theirKey}}).toString());
}

TEST_F(WcSdkVectorsTest, EnvelopesOfBothTypesCrossInBothDirections)
{
    const SecretBytes key = WcCrypto::generateSymKey();
    const QByteArray sender = WcCrypto::generateKeyPair().publicKey;
    // The message travels to the SDK as a string, so the id, which is beyond 2^53, keeps all its
    // digits. The two non-ASCII characters show that both sides encrypt UTF-8.
    const QString message = QStringLiteral(R"({"id":1700000000000000001,"jsonrpc":"2.0","method":"wc_sessionPing","params":{"ü":"€"}})");
    // A fixed iv of 12 bytes takes the randomness out, so the two envelopes can be compared as
    // text.
    const QByteArray iv = bytesOf(QStringLiteral("000102030405060708090a0b"));

    for (const auto type : {WcCrypto::EnvelopeType::type0, WcCrypto::EnvelopeType::type1}) {
        SCOPED_TRACE(static_cast<int>(type));
        QJsonObject args{{QStringLiteral("type"), static_cast<int>(type)},
                         {QStringLiteral("symKey"), hex(key)},
                         {QStringLiteral("message"), message},
                         {QStringLiteral("iv"), hex(iv)}};
        // Only type 1 envelopes carry the sender's public key, so the SDK gets it for that type
        // alone.
        if (type == WcCrypto::EnvelopeType::type1) args.insert(QStringLiteral("senderPublicKey"), hex(sender));

        // Same key, iv and text give the same bytes.
        const QString ours = WcCrypto::encrypt(key, message.toUtf8(), type, sender, iv);
        EXPECT_EQ(ours, peer->call(QStringLiteral("utils.encrypt"), args).toString());

        // The SDK opens ours (random iv) ...
        const QString oursRandom = WcCrypto::encrypt(key, message.toUtf8(), type, sender);
        EXPECT_EQ(peer->call(QStringLiteral("utils.decrypt"), {{QStringLiteral("symKey"), hex(key)}, {QStringLiteral("encoded"), oursRandom}}).toString(),
                  message);

        // ... and we open the SDK's, sender key included.
        args.remove(QStringLiteral("iv"));
        const QString theirs = peer->call(QStringLiteral("utils.encrypt"), args).toString();
        const auto envelope = WcCrypto::parse(theirs);
        // ASSERT and not EXPECT, because the lines below dereference the envelope.
        ASSERT_TRUE(envelope);
        EXPECT_EQ(envelope->type, type);
        if (type == WcCrypto::EnvelopeType::type1) {
            EXPECT_EQ(envelope->senderPublicKey, sender);
        }
        const auto plain = WcCrypto::open(key, *envelope);
        ASSERT_TRUE(plain);
        EXPECT_EQ(QString::fromUtf8(plain->toByteArrayUnsafe()), message);

        // A flipped bit anywhere in the sealed part, or another key, does not open.
        WcCrypto::Envelope tampered = *envelope;
        // Flips the lowest bit of the middle byte, in a copy, so that the untouched envelope can
        // still be tried with a wrong key below.
        tampered.sealed[tampered.sealed.size() / 2] = static_cast<char>(tampered.sealed[tampered.sealed.size() / 2] ^ 0x01);
        EXPECT_FALSE(WcCrypto::open(key, tampered));
        EXPECT_FALSE(WcCrypto::open(WcCrypto::generateSymKey(), *envelope));
    }
}

// The refused inputs are an empty text, text that is no base64, an envelope cut to 20 bytes, one
// whose first byte names type 2, and a type 1 envelope of 41 bytes. The last is too short because
// the type byte, a 32-byte sender key and a 12-byte iv already take 45.
TEST_F(WcSdkVectorsTest, MalformedEnvelopesAreRefused)
{
    const SecretBytes key = WcCrypto::generateSymKey();
    const QString good = WcCrypto::encrypt(key, "{}");
    const QByteArray raw = QByteArray::fromBase64(good.toLatin1());
    QByteArray unknownType = raw;
    unknownType[0] = 2;
    for (const QString& bad : {QString(), QStringLiteral("not base64!"), QString::fromLatin1(raw.left(20).toBase64()),
                               QString::fromLatin1(unknownType.toBase64()),
                               QString::fromLatin1(QByteArray(1, '\x01').append(QByteArray(40, 'a')).toBase64())}) {
        EXPECT_FALSE(WcCrypto::parse(bad)) << bad.toStdString();
    }
}

TEST_F(WcSdkVectorsTest, PairingLinksCrossInBothDirections)
{
    PairingUri ours;
    ours.symKey = WcCrypto::generateSymKey();
    // The topic comes from a second random key and not from symKey, so a parser that computed the
    // topic instead of reading it would be noticed.
    ours.topic = WcCrypto::topicOf(WcCrypto::generateSymKey());
    ours.expiryTimestamp = 4102444800;
    const QJsonObject parsed = peer->call(QStringLiteral("utils.parseUri"), {{QStringLiteral("uri"), ours.format()}}).toObject();
    EXPECT_EQ(parsed.value(QStringLiteral("topic")).toString(), ours.topic);
    EXPECT_EQ(parsed.value(QStringLiteral("version")).toInt(), 2);
    EXPECT_EQ(parsed.value(QStringLiteral("symKey")).toString(), hex(ours.symKey));
    // 4102444800 is above 2147483647, the largest 32-bit int, so it has to be read with
    // toInteger(); toInt() would give its default of 0.
    EXPECT_EQ(parsed.value(QStringLiteral("expiryTimestamp")).toInteger(), 4102444800);
    EXPECT_EQ(parsed.value(QStringLiteral("relay")).toObject().value(QStringLiteral("protocol")).toString(), QStringLiteral("irn"));

    const QJsonObject params{{QStringLiteral("protocol"), QStringLiteral("wc")},
                             {QStringLiteral("topic"), ours.topic},
                             {QStringLiteral("version"), 2},
                             {QStringLiteral("symKey"), hex(ours.symKey)},
                             {QStringLiteral("relay"), QJsonObject{{QStringLiteral("protocol"), QStringLiteral("irn")}}},
                             {QStringLiteral("expiryTimestamp"), 4102444800LL},
                             {QStringLiteral("methods"), QJsonArray{QStringLiteral("wc_sessionAuthenticate"), QStringLiteral("x")}}};
    const QString theirs = peer->call(QStringLiteral("utils.formatUri"), {{QStringLiteral("params"), params}}).toString();
    // The blanks before and the line break after the link stand for a careless paste, which
    // parse() has to accept. The second argument is the current time in seconds, well before the
    // link's expiry.
    const PairingUri back = PairingUri::parse(QStringLiteral("  ") + theirs + QStringLiteral("\n"), 1700000000);
    EXPECT_EQ(back.topic, ours.topic);
    EXPECT_EQ(back.symKey, ours.symKey);
    EXPECT_EQ(back.expiryTimestamp, 4102444800);
    EXPECT_EQ(back.methods, (QStringList{QStringLiteral("wc_sessionAuthenticate"), QStringLiteral("x")}));
    // Formatting the parsed link again must give the SDK's text exactly, so the order of the
    // parameters and the writing of the methods count too.
    EXPECT_EQ(back.format(), theirs);
}

// Uses no fixture, so it runs without Node or the SDK.
TEST(PairingUriTest, RefusalsNameWhatTheUserSees)
{
    const QString topic(64, u'a');
    const QString key(64, u'b');
    const auto link = [&](const QString& tail) { return QStringLiteral("wc:") + topic + tail; };
    struct Case {
        QString text;
        const char* contains;
    };
    // Each case spoils one thing in a link that would otherwise do: the scheme, version 1, a key
    // that is missing, has 63 digits or 3064, no relay protocol, a topic that is not hex, an
    // expiry of 12x. The expired link ends at 1699999999, one second before the time given to
    // parse() below, and is the one case with its own message.
    const Case cases[] = {
        {QStringLiteral("https://example.org"), "Invalid URI"},
        {link(QStringLiteral("@1?relay-protocol=irn&symKey=") + key), "Invalid URI"},
        {link(QStringLiteral("@2?relay-protocol=irn")), "Invalid URI"},
        {link(QStringLiteral("@2?relay-protocol=irn&symKey=") + key.left(63)), "Invalid URI"},
        {link(QStringLiteral("@2?symKey=") + key), "Invalid URI"},
        {QStringLiteral("wc:xyz@2?relay-protocol=irn&symKey=") + key, "Invalid URI"},
        {link(QStringLiteral("@2?relay-protocol=irn&expiryTimestamp=12x&symKey=") + key), "Invalid URI"},
        {link(QStringLiteral("@2?relay-protocol=irn&symKey=") + key + QString(3000, u'a')), "Invalid URI"},
        {link(QStringLiteral("@2?relay-protocol=irn&expiryTimestamp=1699999999&symKey=") + key), "expired"},
        // A line break after the topic or the key is no hex digit either.
        {link(QStringLiteral("\n@2?relay-protocol=irn&symKey=") + key), "Invalid URI"},
        {link(QStringLiteral("@2?relay-protocol=irn&symKey=") + key + QStringLiteral("%0A")), "Invalid URI"},
    };
    for (const Case& c : cases) {
        // Only InvalidArgumentError is caught. An exception of another type leaves the loop and
        // fails the test.
        try {
            PairingUri::parse(c.text, 1700000000);
            ADD_FAILURE() << "accepted " << c.text.toStdString();
        } catch (const InvalidArgumentError& error) {
            EXPECT_TRUE(error.message().contains(QString::fromLatin1(c.contains))) << error.message().toStdString();
            // Looks for the first 63 digits and not all 64, so the case with the shortened key is
            // covered as well.
            EXPECT_FALSE(error.message().contains(key.left(63))) << "the key leaked into the message";
        }
    }
}

TEST_F(WcSdkVectorsTest, RelayTokenMatchesTheSdkAndVerifies)
{
    const QByteArray seed = bytesOf(QStringLiteral("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
    // The braces are needed: with parentheses around SecretBytes(seed) this line would declare a
    // function.
    const RelayAuth auth{SecretBytes(seed)};
    EXPECT_EQ(auth.clientId(), peer->call(QStringLiteral("auth.encodeIss"),
                                          {{QStringLiteral("publicKey"),
                                            peer->call(QStringLiteral("auth.publicKey"), {{QStringLiteral("seed"), hex(seed)}})}})
                                   .toString());

    const QString sub = QString(64, u'c');
    const QString aud = QStringLiteral("wss://relay.walletconnect.org");
    const QString ours = auth.signJwt(sub, aud, 1700000000, 86400);
    // The tokens are compared as whole text, so header, claims, their order and the signature must
    // all agree. That works because iat and ttl are fixed and both sides sign the same bytes to
    // the same signature.
    EXPECT_EQ(ours, peer->call(QStringLiteral("auth.signJWT"), {{QStringLiteral("seed"), hex(seed)},
                                                                {QStringLiteral("sub"), sub},
                                                                {QStringLiteral("aud"), aud},
                                                                {QStringLiteral("ttl"), 86400},
                                                                {QStringLiteral("iat"), 1700000000}})
                        .toString());
    EXPECT_TRUE(peer->call(QStringLiteral("auth.verifyJWT"), {{QStringLiteral("jwt"), ours}}).toBool());

    // Another key's signature under our issuer does not verify.
    const RelayAuth other{SecretBytes(bytesOf(QString(64, u'1')))};
    const QStringList parts = ours.split(u'.');
    // A token has three parts joined by dots: header, claims and signature. The forged one keeps
    // our first two, with our issuer in them, and takes the third from a token signed with the
    // other key.
    const QString forged = parts[0] + u'.' + parts[1] + u'.' + other.signJwt(sub, aud, 1700000000).split(u'.')[2];
    EXPECT_FALSE(peer->call(QStringLiteral("auth.verifyJWT"), {{QStringLiteral("jwt"), forged}}).toBool());
}

} // namespace
} // namespace corvane::test
