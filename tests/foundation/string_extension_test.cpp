#include "utils/string_extension.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(StringExtensionTest, TruncateMiddle)
{
    struct Case {
        QString text;
        int head;
        int tail;
        QString expected;
    };
    const QString address = QStringLiteral("0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045");
    const Case cases[] = {
        {address, 6, 4, QStringLiteral("0xd8dA…6045")},
        {address, 10, 6, QStringLiteral("0xd8dA6BF2…A96045")},
        {QStringLiteral("0123456789A"), 6, 4, QStringLiteral("0123456789A")},  // head + tail + 1
        {QStringLiteral("0123456789AB"), 6, 4, QStringLiteral("012345…89AB")},
        {QString(), 6, 4, QString()},
        {QStringLiteral("abcdef"), -3, -1, QStringLiteral("…")},
        {QStringLiteral("abcdef"), -3, 2, QStringLiteral("…ef")},
        // Characters outside the BMP count once and are never cut in half.
        {QStringLiteral("😀😀😀bcd😀😀"), 2, 1, QStringLiteral("😀😀…😀")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringExtension::truncateMiddle(c.text, c.head, c.tail), c.expected) << c.text.toStdString();
    }
}
