/*
 * Pins down the CSV form of the transaction export and the way export files reach the disk. The
 * text tests start from one sample record, change a few of its fields, and compare the whole
 * export, one row or one formatted value with a literal. Hostile texts take a longer path: they
 * are exported, read back by a strict parser written here, and compared field by field. The file
 * tests write into real directories and then check contents, links and permission bits. Columns
 * are addressed by index, so the order in the header constant is part of what is tested.
 */
#include "core/export/transaction_csv_exporter.h"
#include "core/export/export_files.h"
#include "core/multichain/chain_family.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace corvane;

namespace {

const QString kFrom = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kTo = QStringLiteral("0x2222222222222222222222222222222222222222");
const QString kHash = QStringLiteral("0x") + QString(64, u'a');
const BigInt kGwei = BigInt(1'000'000'000);
const BigInt kEther = BigInt(1'000'000'000'000'000'000ULL);

/// A strict RFC 4180 reader: fields separated by ",", records by LF (this file's line end);
/// a quoted field may hold commas, line breaks and doubled quotes; a quote anywhere else, or
/// text after a closing quote, is an error (nothing).
std::optional<QList<QStringList>> parseStrict(const QString& text)
{
    // A record is stored at an LF or at the end of the text, whichever closes it. Text without a
    // final LF therefore loses nothing, while "a\n" gives two records, the second holding one
    // empty field. That makes a stray line end in an export show up as a wrong record count.
    QList<QStringList> records;
    QStringList record;
    QString field;
    enum { fieldStart, plain, quoted, quoteInQuoted } state = fieldStart;
    for (const QChar c : text) {
        switch (state) {
        case fieldStart:
            if (c == u'"') {
                state = quoted;
                continue;
            }
            // The first character of an unquoted field is not consumed here but judged again as
            // plain text. This is what makes a comma straight after a comma an empty field:
            // ",,USD" reads as "", "", "USD".
            state = plain;
            [[fallthrough]];
        case plain:
            if (c == u',') {
                record.append(field);
                field.clear();
                state = fieldStart;
            } else if (c == u'\n') {
                record.append(field);
                field.clear();
                records.append(record);
                record.clear();
                state = fieldStart;
            } else if (c == u'"' || c == u'\r') {
                return std::nullopt;
            } else {
                field += c;
            }
            break;
        case quoted:
            if (c == u'"') {
                state = quoteInQuoted;
            } else {
                field += c;
            }
            break;
        // A quote inside a quoted field means nothing until the next character is seen. In "a""b"
        // the second quote turns the first into a literal one and quoting goes on; a comma or LF
        // instead shows that the field had ended.
        case quoteInQuoted:
            if (c == u'"') {
                field += c;
                state = quoted;
            } else if (c == u',') {
                record.append(field);
                field.clear();
                state = fieldStart;
            } else if (c == u'\n') {
                record.append(field);
                field.clear();
                records.append(record);
                record.clear();
                state = fieldStart;
            } else {
                return std::nullopt;
            }
            break;
        }
    }
    // Only an open quote is an error at the end. Stopping in quoteInQuoted is valid, because the
    // quote just read was the closing one.
    if (state == quoted) return std::nullopt;
    record.append(field);
    records.append(record);
    return records;
}

// The base record: half an ether, with a fee of 21,000 gas at 20 gwei, which is 420,000 gwei or
// 0.00042 ETH. It returns a fresh value on each call, so a test may change its copy without
// touching another.
TransactionModel ethSend()
{
    return TransactionModel{.hash = kHash, .from = kFrom, .to = kTo, .valueWei = kEther / 2, .timestamp = 1'704'450'030,
                            .chainId = 1, .symbol = "ETH", .gasFeeWei = BigInt(21'000) * 20 * kGwei, .status = "confirmed"};
}

const QString kHeader =
    QStringLiteral("Date,Type,Asset,Amount,Fee,FeeAsset,TxHash,Chain,FromAddress,ToAddress,FiatValue,FiatCurrency");

TEST(TransactionCsvExporterTest, TheExamplesByteForByte)
{
    TransactionModel usdc = ethSend();
    usdc.symbol = "USDC";
    usdc.tokenAddress = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
    // With six decimals 1,234,567 units are 1.234567, padded to 1.23456700. The fee of this record
    // is still expected in ETH, since gas is paid in the chain's coin and not in the token moved.
    usdc.tokenDecimals = 6;
    usdc.valueWei = 1'234'567;
    usdc.isIncoming = true;
    TransactionModel undated = ethSend();
    // A missing time or fee must leave an empty field, not a zero or an epoch date. FeeAsset is
    // still filled, as it does not depend on a fee being known.
    undated.timestamp.reset();
    undated.gasFeeWei.reset();
    const QString csv = TransactionCsvExporter().exportToCsv({ethSend(), usdc, undated});
    const QString expected = kHeader + u'\n' +
                             QStringLiteral("2024-01-05T10:20:30.000Z,send,ETH,0.50000000,0.00042000,ETH,") + kHash + u',' +
                             u'1' + u',' + kFrom + u',' + kTo + QStringLiteral(",,USD\n") +
                             QStringLiteral("2024-01-05T10:20:30.000Z,receive,USDC,1.23456700,0.00042000,ETH,") + kHash +
                             QStringLiteral(",1,") + kFrom + u',' + kTo + QStringLiteral(",,USD\n") +
                             QStringLiteral(",send,ETH,0.50000000,,ETH,") + kHash + QStringLiteral(",1,") + kFrom + u',' + kTo +
                             QStringLiteral(",,USD");
    EXPECT_EQ(csv.toUtf8(), expected.toUtf8());
    // LF separates records and does not end the last one. An empty list follows the same rule and
    // gives the bare header.
    EXPECT_FALSE(csv.endsWith(u'\n'));
    EXPECT_EQ(TransactionCsvExporter().exportToCsv({}), kHeader);
}

TEST(TransactionCsvExporterTest, AmountsKeepEightDigitsCutNotRounded)
{
    // The values are picked so that cutting and rounding differ: 1,999,999,999 at nine decimals is
    // 1.999999999, which must stay 1.99999999 and not become 2.00000000. Zero is a plain "0"
    // without padding, and a coin of zero decimals gets no decimal point.
    const struct {
        BigInt value;
        int decimals;
        const char* text;
    } cases[] = {
        {kEther, 18, "1.00000000"},
        {1'234'567, 6, "1.23456700"},
        {BigInt(123'456'789'012ULL), 18, "0.00000012"},
        {BigInt(199'999'999'9ULL), 9, "1.99999999"},
        {0, 18, "0"},
        {-BigInt(1'500'000), 6, "-1.50000000"},
        {42, 0, "42"},
        {-42, 0, "-42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransactionCsvExporter::formatAmount(c.value, c.decimals), c.text) << c.text;
}

TEST(TransactionCsvExporterTest, TypesFirstMatchWins)
{
    // Pending and dropped win over a transfer type that is also set. Next comes the transfer type,
    // matched without regard to case, and last the direction. "approve" is not a known type, so it
    // falls through to "send" or "receive".
    const struct {
        bool pending, dropped, incoming;
        std::optional<QString> transferType;
        const char* type;
    } cases[] = {
        {true, false, false, "swap", "pending"},      {false, true, false, "swap", "dropped"},
        {false, false, false, "SWAP", "swap"},        {false, false, false, "Bridge", "bridge"},
        {false, false, false, "approval", "approval"}, {false, false, false, "approve", "send"},
        {false, false, true, "approve", "receive"},   {false, false, true, std::nullopt, "receive"},
    };
    for (const auto& c : cases) {
        TransactionModel t = ethSend();
        t.isPending = c.pending;
        t.isDropped = c.dropped;
        t.isIncoming = c.incoming;
        t.transferType = c.transferType;
        EXPECT_EQ(TransactionCsvExporter::resolveType(t), c.type) << c.type;
    }
}

TEST(TransactionCsvExporterTest, FeesAreWrittenInTheRecordsOwnFamilysUnits)
{
    // Only the chain id and the fee change; the symbol stays "ETH" throughout. The expected asset
    // and scale can therefore come from the chain alone: 5000 divided by 10^9 is 0.000005 SOL,
    // while 1410 divided by 10^8 is 0.0000141 BTC.
    const struct {
        qint64 chainId;
        BigInt fee;
        const char* text;
        const char* asset;
    } cases[] = {
        {PseudoChainId::solana, 5000, "0.00000500", "SOL"},           // lamports
        {PseudoChainId::bitcoin, 1410, "0.00001410", "BTC"},          // satoshis
        {PseudoChainId::tron, 1'100'000, "1.10000000", "TRX"},        // sun
        {PseudoChainId::sui, 2'000'000, "0.00200000", "SUI"},         // MIST
        {8453, BigInt(21'000) * kGwei, "0.00002100", "ETH"},          // wei
    };
    for (const auto& c : cases) {
        TransactionModel t = ethSend();
        t.chainId = c.chainId;
        t.gasFeeWei = c.fee;
        const QStringList row = TransactionCsvExporter::buildRow(t);
        EXPECT_EQ(row[4], c.text) << c.asset;
        EXPECT_EQ(row[5], c.asset);
    }
}

TEST(TransactionCsvExporterTest, OutsideTextsAreQuotedAndDefusedAndReadBackExactly)
{
    // Some of these need quoting, some start with a character a spreadsheet reads as a formula,
    // and "\rCR" needs both treatments. " plain " needs neither and must keep its spaces.
    const QStringList symbols{
        QStringLiteral("=cmd|'/c calc'!A0"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
        QStringLiteral("two\nlines"),        QStringLiteral("+1"),  QStringLiteral("@SUM(A1)"),
        QStringLiteral("\tTAB"),             QStringLiteral("\rCR"), QStringLiteral(" plain "),
        QStringLiteral("-2"),
    };
    QList<TransactionModel> records;
    for (const QString& s : symbols) {
        TransactionModel t = ethSend();
        t.symbol = s;
        // Addresses and the hash get risky first characters too, so the guard is checked in each
        // of these text columns and not just in the asset.
        t.from = QStringLiteral("=HYPERLINK(\"http://x\")");
        t.to = QStringLiteral("-") + kTo;
        t.hash = QStringLiteral("@") + kHash;
        records.append(t);
    }
    const QString csv = TransactionCsvExporter().exportToCsv(records);
    const auto parsed = parseStrict(csv);
    ASSERT_TRUE(parsed.has_value()) << csv.toStdString();
    // One more than the symbols, for the header. An unquoted line break in "two\nlines" would
    // split its record and break this count or the parse before it.
    ASSERT_EQ(parsed->size(), symbols.size() + 1);
    EXPECT_EQ(parsed->first(), TransactionCsvExporter::columns);
    for (int i = 0; i < symbols.size(); ++i) {
        const QStringList& row = parsed->at(i + 1);
        ASSERT_EQ(row.size(), 12);
        const QChar first = symbols[i].front();
        const bool risky = first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r';
        // The apostrophe is expected in the parsed value, so it has to be added before quoting and
        // sit inside the quotes. Only the first character decides: the quotes within say "hi"
        // bring no apostrophe.
        EXPECT_EQ(row[2], risky ? u'\'' + symbols[i] : symbols[i]) << i;
        EXPECT_EQ(row[8], QStringLiteral("'=HYPERLINK(\"http://x\")"));
        EXPECT_EQ(row[9], QStringLiteral("'-") + kTo);
        EXPECT_EQ(row[6], QStringLiteral("'@") + kHash);
        // The numbers the exporter writes itself stay numbers.
        EXPECT_EQ(row[3], "0.50000000");
        EXPECT_EQ(row[7], "1");
    }
    // A negative amount is a number the exporter writes: no quote mark before it.
    TransactionModel negative = ethSend();
    negative.valueWei = -BigInt(5);
    negative.tokenDecimals = 0;
    EXPECT_EQ(TransactionCsvExporter::buildRow(negative)[3], "-5");
    EXPECT_EQ(TransactionCsvExporter::escapeCsvField(" plain "), " plain ");
    EXPECT_EQ(TransactionCsvExporter::escapeCsvField("a\"b"), "\"a\"\"b\"");
}

TEST(TransactionCsvExporterTest, TheFileIsWrittenWholeInAPrivateDirectoryAndReplacedOnTheSameDay)
{
    EXPECT_EQ(TransactionCsvExporter::fileNameFor(QDate(2024, 1, 5)), "wallet_transactions_2024-01-05.csv");
    const QString dir = TransactionCsvExporter::privateTemporaryDirectory();
    EXPECT_EQ(TransactionCsvExporter::privateTemporaryDirectory(), dir);
    const QFileInfo info(dir);
    EXPECT_TRUE(info.isDir());
    // Masks out the group and other bits and expects none of them to be set. The owner's own bits
    // are left unchecked here.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                                    QFile::ExeGroup | QFile::ExeOther),
              QFileDevice::Permissions());

    const QString text = TransactionCsvExporter().exportToCsv({ethSend()});
    const QString path = TransactionCsvExporter::writeFile(dir, "wallet_transactions_2024-01-05.csv", text);
    // The second text is shorter than the first, so a write that did not drop the old contents
    // would leave a tail of the earlier row behind.
    const QString again = TransactionCsvExporter::writeFile(dir, "wallet_transactions_2024-01-05.csv", kHeader);
    EXPECT_EQ(again, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kHeader.toUtf8());
    file.close();

    // A link planted where the file goes is replaced, never followed.
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim.txt");
    {
        // The inner scope closes the file, so its bytes are on disk before the link is planted and
        // the export runs.
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep me");
    }
    const QString planted = QDir(dir).filePath("planted.csv");
    ASSERT_TRUE(QFile::link(victim, planted));
    TransactionCsvExporter::writeFile(dir, "planted.csv", text);
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(planted).isSymLink());

    // A directory that cannot take the file is an error, not a silent loss.
    EXPECT_THROW(TransactionCsvExporter::writeFile(elsewhere.filePath("missing/deeper"), "x.csv", text), std::runtime_error);
}

TEST(TransactionCsvExporterTest, ASharedCopyThatFailsLeavesTheOldDestinationWhole)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("saved.cvbak");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the earlier backup");
    }
    // The source does not exist. The copy has to fail before it truncates or removes the target,
    // or the earlier backup would be lost together with the new one.
    EXPECT_THROW(ExportFiles::copyFile(dir.filePath("gone.cvbak"), target), std::runtime_error);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the earlier backup"));
    kept.close();

    const QString source = ExportFiles::writeFile(dir.path(), "new.cvbak", QStringLiteral("the new backup"));
    ExportFiles::copyFile(source, target);
    // The file is opened anew by name, after the close above, so the read sees whatever now stands
    // at the target path.
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the new backup"));
}

TEST(TransactionCsvExporterTest, FilesTheUserKeepsAreTheOwnersOnlyAlsoOverAWiderOldOne)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QFileDevice::Permissions wider = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QTemporaryDir dir;
    const QString written = ExportFiles::writeFile(dir.path(), "report.csv", QStringLiteral("a,b"));
    // The mask keeps the owner, group and other digits and leaves out the separate bits Qt reports
    // for the current user, which would otherwise spoil an exact comparison with the owner's two
    // bits.
    EXPECT_EQ(QFileInfo(written).permissions() & QFileDevice::Permissions(0x7077), ownerOnly);
    // Widens the finished file on purpose. The next write must narrow it again, which would fail
    // if the mode of the file being replaced were carried over.
    ASSERT_TRUE(QFile::setPermissions(written, wider));
    ExportFiles::writeFile(dir.path(), "report.csv", QStringLiteral("a,b,c"));
    EXPECT_EQ(QFileInfo(written).permissions() & QFileDevice::Permissions(0x7077), ownerOnly) << "an old file's mode is not kept";

    const QString target = dir.filePath("copy.cvbak");
    ExportFiles::copyFile(written, target);
    EXPECT_EQ(QFileInfo(target).permissions() & QFileDevice::Permissions(0x7077), ownerOnly);
    // The same trap for the copy: the first copy creates the target, the second meets one that
    // others can read.
    ASSERT_TRUE(QFile::setPermissions(target, wider));
    ExportFiles::copyFile(written, target);
    EXPECT_EQ(QFileInfo(target).permissions() & QFileDevice::Permissions(0x7077), ownerOnly);
}

} // namespace
