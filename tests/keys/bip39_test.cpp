#include "core/bip39.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct Bip39Vector {
    const char* entropy;
    const char* mnemonic;
    const char* seedWithTrezor;  // passphrase "TREZOR", as the published English vectors use
};

// The published BIP-39 English vectors.
const Bip39Vector kVectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6260e8d9739fce1f607"},
    {"80808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
     "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a0358d18d69fe4f985ec81778c1b370b652a8"},
    {"ffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327651a14c34e18231052e48c069"},
    {"000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon agent",
     "035895f2f481b1b0f01fcf8c289c794660b289981a78f8106447707fdd9666ca06da5a9a565181599b79f53b844d8a71dd9f439c52a3d7b3e8a79c906ac845fa"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal will",
     "f2b94508732bcbacbcc020faefecfc89feafa6649a5491b8c952cede496c214a0c7b3c392d168748f2d4a612bada0753b52a1c7ac53c1e93abd5c6320b9e95dd"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo when",
     "0cd6e5d827bb62eb8fc1e262254223817fd068a74b5b449cc2f667c3f1f985a76379b43348d952e2265b4cd129090758b3e3c2c49103b5051aac2eaeb890a528"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4a10be8ed2a5e608d68f92fcc8"},
    {"8080808080808080808080808080808080808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless",
     "c0c519bd0e91a2ed54357d9d1ebef6f5af218a153624cf4f2da911a0ed8f7a09e2ef61af0aca007096df430022f7a2b6fb91661a9589097069720d015e4e982f"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3992c456cdf60f5d4564b8ba3f05a69890ad"},
    {"9e885d952ad362caeb4efe34a8e91bd2",
     "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d4c9c9f9aca3fb217069a41028"},
    {"6610b25967cdcca9d59875f5cb50b0ea75433311869e930b",
     "gravity machine north sort system female filter attitude volume fold club stay feature office ecology stable narrow fog",
     "628c3827a8823298ee685db84f55caa34b5cc195a778e52d45f59bcf75aba68e4d7590e101dc414bc1bbd5737666fbbef35d1f1903953b66624f910feef245ac"},
    {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
     "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis maple dilemma loan word shrug inflict delay length",
     "64c87cde7e12ecf6704ab95bb1408bef047c22db4cc7491c4271d170a1b213d20b385bc1588d9c7b38f1b39d415665b8a9030c9ec653d75e65f847d8fc1fc440"},
    {"c0ba5a8e914111210f2bd131f3d5e08d",
     "scheme spot photo card baby mountain device kick cradle pact join borrow",
     "ea725895aaae8d4c1cf682c1bfd2d358d52ed9f0f0591131b559e2724bb234fca05aa9c02c57407e04ee9dc3b454aa63fbff483a8b11de949624b9f1831a9612"},
    {"f585c11aec520db57dd353c69554b21a89b20fb0650966fa0a9d6f74fd989d8f",
     "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group space point ten exist slush involve unfold",
     "01f5bced59dec48e362f2c45b5de68b9fd6c92c6634f44d6d40aab69056506f0e35524a518034ddc1192e1dacd32c1ed3eaa3c3b131c88ed8e7e54c49a5d0998"},
};

TEST(Bip39Test, WordListIsTheOfficialEnglishList)
{
    const auto& words = Bip39::wordList();
    ASSERT_EQ(words.size(), 2048);
    EXPECT_EQ(words.front(), "abandon");
    EXPECT_EQ(words.back(), "zoo");
    EXPECT_EQ(Bip39::indexOf(u"about"), 3);
    EXPECT_EQ(Bip39::indexOf(u"zoo"), 2047);
    EXPECT_FALSE(Bip39::indexOf(u"Zoo").has_value());
}

TEST(Bip39Test, PublishedVectorsRoundTripAndGiveTheirSeeds)
{
    for (const auto& vector : kVectors) {
        SCOPED_TRACE(vector.mnemonic);
        const QByteArray entropy = HexCodec::decode(QString::fromLatin1(vector.entropy));
        const QString mnemonic = QString::fromLatin1(vector.mnemonic);
        EXPECT_EQ(Bip39::entropyToMnemonic(entropy), mnemonic);
        const auto decoded = Bip39::mnemonicToEntropy(mnemonic);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->toByteArrayUnsafe(), entropy);
        EXPECT_EQ(HexCodec::encode(Bip39::mnemonicToSeed(mnemonic, u"TREZOR")), QString::fromLatin1(vector.seedWithTrezor));
    }
}

TEST(Bip39Test, SeedWithoutPassphrase)
{
    EXPECT_EQ(HexCodec::encode(Bip39::mnemonicToSeed(QString::fromLatin1(kVectors[0].mnemonic))),
              "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc1"
              "9a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4");
}

TEST(Bip39Test, RefusesWhatIsNotAPhrase)
{
    const char* const invalid[] = {
        "",
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",  // checksum
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon",          // 11 words
        "abandon abandon about",                                                                              // too short
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abouts",   // unknown word
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon  about",   // two blanks
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon\tabout",   // tab
        "Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",    // not normalised
        // 27 words: a multiple of three beyond what BIP-39 defines.
        ("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art"),
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(Bip39::isValid(QString::fromLatin1(text))) << text;
    }
}

TEST(Bip39Test, RefusesEntropyOfAnUnsupportedSize)
{
    for (int size : {0, 12, 17, 36}) {
        EXPECT_THROW(Bip39::entropyToMnemonic(QByteArray(size, '\0')), InvalidArgumentError) << size;
    }
}

} // namespace
