#include "models/json_fields.h"
#include "utils/iso_date_time.h"

#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::jsonfields;

namespace {

QJsonValue value(const char* json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}

TEST(RecordJsonFields, TextForms)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\"a b\"", "a b"}, {"12", "12"},       {"-7", "-7"},       {"1.5", "1.5"},
        {"1.0", "1"},       {"1e21", "1e+21"},  {"true", "true"},   {"null", "null"},
        {"[1,\"x\"]", "[1,\"x\"]"}, {"{\"k\":1}", "{\"k\":1}"},
        {"9223372036854775807", "9223372036854775807"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(textForm(value(json)), QString::fromLatin1(text)) << json;
    EXPECT_EQ(textForm(QJsonValue(QJsonValue::Undefined)), std::nullopt);
    EXPECT_EQ(textFormUnlessNull(value("null")), std::nullopt);
}

TEST(RecordJsonFields, PlainNumbersOnly)
{
    EXPECT_EQ(parseWholeNumber(u" 42 "), 42);
    EXPECT_EQ(parseWholeNumber(u"-42"), -42);
    EXPECT_EQ(parseWholeNumber(u"9223372036854775807"), std::numeric_limits<qint64>::max());
    for (const char16_t* refused : {u"", u"-", u"+1", u"1.0", u"1e3", u"0x10", u"4 2", u"9223372036854775808"}) {
        EXPECT_EQ(parseWholeNumber(refused), std::nullopt) << QString::fromUtf16(refused).toStdString();
    }

    EXPECT_EQ(parsePlainNumber(u"1.25"), 1.25);
    EXPECT_EQ(parsePlainNumber(u"-.5"), -0.5);
    EXPECT_EQ(parsePlainNumber(u"3."), 3.0);
    for (const char16_t* refused : {u"", u".", u"-", u"0,5", u"1e-3", u"inf", u"NaN", u"1.2.3", u"+1"}) {
        EXPECT_EQ(parsePlainNumber(refused), std::nullopt) << QString::fromUtf16(refused).toStdString();
    }

    EXPECT_EQ(parseUnsignedBigInt(u"0x0"), BigInt(0));
    EXPECT_EQ(parseUnsignedBigInt(u"0xffffffffffffffffffffffffffffffffff"), (BigInt(1) << 136) - 1);
    for (const char16_t* refused : {u"", u"0x", u"-1", u"+1", u"0xg", u"1_000", u"١"}) {
        EXPECT_EQ(parseUnsignedBigInt(refused), std::nullopt) << QString::fromUtf16(refused).toStdString();
    }
}

TEST(RecordJsonFields, IntegersOfNumbers)
{
    EXPECT_EQ(integerOfNumber(value("9007199254740993")), 9007199254740993LL);
    EXPECT_EQ(integerOfNumber(value("-2.9")), -2);
    EXPECT_EQ(integerOfNumber(value("-9223372036854775808")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(integerOfNumber(value("1e19")), std::nullopt);
    EXPECT_EQ(integerOfNumber(value("\"5\"")), std::nullopt);
    EXPECT_EQ(wholeNumberOf(value("\"5\"")), 5);
    EXPECT_EQ(wholeNumberOf(value("false")), std::nullopt);
}

TEST(IsoDateTime, ReadsTheCommonForms)
{
    const auto ms = [](const char* text) {
        const auto parsed = parseIso8601DateTime(QString::fromLatin1(text));
        return parsed ? std::optional<qint64>(parsed->toMSecsSinceEpoch()) : std::nullopt;
    };
    const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_EQ(ms("2024-05-01T10:20:30Z"), base);
    EXPECT_EQ(ms("2024-05-01T10:20:30.123Z"), base + 123);
    EXPECT_EQ(ms("2024-05-01T10:20:30.123456789z"), base + 123);
    EXPECT_EQ(ms("2024-05-01T10:20:30.1Z"), base + 100);
    EXPECT_EQ(ms("2024-05-01T12:20:30+02:00"), base);
    EXPECT_EQ(ms("2024-05-01T05:20:30-0500"), base);
    EXPECT_EQ(ms("2024-05-01T11:20:30+01"), base);
    EXPECT_EQ(ms("2024-05-01 10:20:30Z"), base);
    EXPECT_EQ(ms("2024-05-01T10:20:30"),
              QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)).toMSecsSinceEpoch());  // local
    EXPECT_EQ(ms("2024-05-01"), QDateTime(QDate(2024, 5, 1), QTime(0, 0)).toMSecsSinceEpoch());
    for (const char* refused : {"", "2024-13-01", "2024-02-30T00:00:00Z", "2024-05-01T25:00:00Z",
                                "yesterday", "2024-05-01T10:20:30+25:00", "1700000000"}) {
        EXPECT_EQ(ms(refused), std::nullopt) << refused;
    }
    EXPECT_EQ(parseIso8601DateTime(u"2024-05-01T10:20:30Z")->timeSpec(), Qt::LocalTime);
}

TEST(IsoDateTime, WritesUtcWithMillisecondsAndReadsItBack)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(1700000000123);
    EXPECT_EQ(formatIso8601DateTime(moment), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(parseIso8601DateTime(formatIso8601DateTime(moment)), moment);
}

} // namespace
