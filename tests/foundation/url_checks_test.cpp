/*
 * Checks that a host reaches one comparable form, lower-case ASCII with Punycode labels, whether
 * it comes as a parsed URL or as plain text. Each case picks one of the two overloads of asciiHost
 * through its flag.
 */
#include "utils/url_checks.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AsciiHostTest, UrlAndTextFormsMeetInPunycode)
{
    struct Case {
        const char* input;
        bool asUrl;
        const char* expected;
    };
    // The URL form drops port, user and password, and gives an empty text for a mailto address,
    // which has no host. The text form trims blanks and keeps a port.
    const Case cases[] = {
        {"https://Bücher.Example/path", true, "xn--bcher-kva.example"},
        {"https://xn--bcher-kva.example/", true, "xn--bcher-kva.example"},
        {"https://WWW.Site.Example:8443/a", true, "www.site.example"},
        {"https://u:pw@site.example/", true, "site.example"},
        {"mailto:someone@example.com", true, ""},
        // Cyrillic "а" in place of the Latin letter: must not read as the real name.
        {"https://\xd0\xb0pple.com/", true, "xn--pple-43d.com"},
        {"  Bücher.Example  ", false, "xn--bcher-kva.example"},
        {"bücher.example:8080", false, "xn--bcher-kva.example:8080"},
        {"Site.Example:8080", false, "site.example:8080"},
        {"[::1]:8080", false, "[::1]:8080"},
        {"   ", false, ""},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        const QString got = c.asUrl ? asciiHost(QUrl(input)) : asciiHost(input);
        EXPECT_EQ(got.toStdString(), c.expected) << c.input;
    }
}

} // namespace
} // namespace corvane
