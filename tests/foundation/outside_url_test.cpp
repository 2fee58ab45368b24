// The policy for URLs from outside data: which schemes and hosts may be fetched, what a host
// lookup can still refuse, and how outside values are put into request URLs.
#include "support/coro.h"
#include "utils/outside_url.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class OutsideUrlTest : public ::testing::Test {
protected:
    void TearDown() override { OutsideUrl::setResolverForTesting({}); }

    void resolveTo(QList<QHostAddress> addresses)
    {
        OutsideUrl::setResolverForTesting([this, addresses](QString host) -> QCoro::Task<QList<QHostAddress>> {
            lookedUp.append(host);
            co_return addresses;
        });
    }
    QStringList lookedUp;
};

TEST_F(OutsideUrlTest, SyntaxRefusesOtherSchemesAndLocalOrPrivateHosts)
{
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://images.example.org/a.png", true},
        {"HTTP://Images.Example.org/a.png", true},
        {"https://8.8.8.8/x", true},
        {"https://172.32.0.1/x", true},  // just past 172.16/12
        {"ftp://images.example.org/a.png", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:image/png;base64,AAAA", false},
        {"https:///nohost", false},
        {"http://localhost:8080/x", false},
        {"http://LOCALHOST./x", false},
        {"http://api.localhost/x", false},
        {"http://127.0.0.1:9/x", false},
        {"http://127.8.9.10/x", false},
        {"http://[::1]/x", false},
        {"http://[::ffff:127.0.0.1]/x", false},
        {"http://0.0.0.0/x", false},
        {"http://10.1.2.3/x", false},
        {"http://172.16.0.1/x", false},
        {"http://172.31.255.255/x", false},
        {"http://192.168.1.1/x", false},
        {"http://100.64.0.1/x", false},
        {"http://169.254.169.254/latest/meta-data", false},
        {"http://[fe80::1]/x", false},
        {"http://[fd12:3456::1]/x", false},
        {"http://224.0.0.1/x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutsideUrl::passesSyntax(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
    }
}

TEST_F(OutsideUrlTest, HostsThatResolveToNonPublicAddressesAreRefused)
{
    const QUrl url(QStringLiteral("https://cdn.example.org/meta.json"));

    resolveTo({QHostAddress(QStringLiteral("93.184.216.34"))});
    EXPECT_TRUE(await(OutsideUrl::isAllowed(url)));
    EXPECT_EQ(lookedUp, QStringList{QStringLiteral("cdn.example.org")});

    // One private answer among public ones is enough to refuse: the connection may pick it.
    resolveTo({QHostAddress(QStringLiteral("93.184.216.34")), QHostAddress(QStringLiteral("10.0.0.7"))});
    EXPECT_FALSE(await(OutsideUrl::isAllowed(url)));

    resolveTo({QHostAddress(QStringLiteral("::1"))});
    EXPECT_FALSE(await(OutsideUrl::isAllowed(url)));

    // A name that does not resolve is not fetched either.
    resolveTo({});
    EXPECT_FALSE(await(OutsideUrl::isAllowed(url)));

    // Refused by syntax: no lookup at all.
    lookedUp.clear();
    resolveTo({QHostAddress(QStringLiteral("93.184.216.34"))});
    EXPECT_FALSE(await(OutsideUrl::isAllowed(QUrl(QStringLiteral("http://localhost/x")))));
    EXPECT_TRUE(lookedUp.isEmpty());
}

TEST_F(OutsideUrlTest, TheSystemLookupCatchesNumericLoopbackForms)
{
    // The resolver reads these as 127.0.0.1 although they are no address literal for QUrl.
    EXPECT_FALSE(await(OutsideUrl::isAllowed(QUrl(QStringLiteral("http://2130706433/x")))));
    EXPECT_FALSE(await(OutsideUrl::isAllowed(QUrl(QStringLiteral("http://127.1/x")))));
}

TEST_F(OutsideUrlTest, ValuesStayDataInPathsAndQueries)
{
    EXPECT_EQ(OutsideUrl::pathSegment(QStringLiteral("a/b")), QStringLiteral("a%2Fb"));
    EXPECT_EQ(OutsideUrl::pathSegment(QStringLiteral("x?y#z%")), QStringLiteral("x%3Fy%23z%25"));
    // Dot segments move through the path whatever their encoding, so they are no segment.
    for (const char* dots : {"", ".", ".."}) EXPECT_FALSE(OutsideUrl::pathSegment(QString::fromLatin1(dots))) << dots;

    const QUrl url = OutsideUrl::join(QUrl(QStringLiteral("http://127.0.0.1:8080/")),
                                      QStringLiteral("/users/") + *OutsideUrl::pathSegment(QStringLiteral("../admin")) +
                                          QStringLiteral("/tokens"),
                                      {{QStringLiteral("q"), QStringLiteral("a+b&c=d%20 e")}});
    EXPECT_EQ(url.path(QUrl::FullyEncoded), QStringLiteral("/users/..%2Fadmin/tokens"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a+b&c=d%20 e"));
}

} // namespace

namespace {

HttpResponse answer(int status, const QByteArray& body = {})
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

HttpResponse redirectTo(const char* location, int status = 302)
{
    HttpResponse response = answer(status);
    response.headers.append(qMakePair(QByteArray("Location"), QByteArray(location)));
    return response;
}

// Answers each request from a table keyed by URL, as a server that redirects would.
class RedirectingClient : public HttpClient {
public:
    QHash<QString, HttpResponse> answers;
    QStringList sent;
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        EXPECT_FALSE(request.followRedirects);
        sent.append(request.url.toString());
        co_return answers.value(request.url.toString(), answer(404));
    }
};

TEST_F(OutsideUrlTest, EveryRedirectHopIsJudgedBeforeItIsFollowed)
{
    OutsideUrl::setResolverForTesting([](QString host) -> QCoro::Task<QList<QHostAddress>> {
        co_return QList<QHostAddress>{QHostAddress(host.startsWith(u"inside") ? "10.0.0.5" : "93.184.216.34")};
    });
    const auto fetch = [](RedirectingClient& client, const char* url) {
        HttpRequest request;
        request.url = QUrl(QString::fromLatin1(url));
        return await(OutsideUrl::send(client, std::move(request)));
    };

    RedirectingClient allowed;
    allowed.answers["https://a.example/x"] = redirectTo("/y", 301);
    allowed.answers["https://a.example/y"] = redirectTo("https://b.example/z", 307);
    allowed.answers["https://b.example/z"] = answer(200, "ok");
    const std::optional<HttpResponse> landed = fetch(allowed, "https://a.example/x");
    ASSERT_TRUE(landed.has_value());
    EXPECT_EQ(landed->body, "ok");
    EXPECT_EQ(allowed.sent.size(), 3);

    // A public host bouncing the request into the local network, or down to plain http.
    for (const char* target : {"http://inside.example/admin", "http://127.0.0.1:8080/", "http://b.example/z"}) {
        RedirectingClient bouncing;
        bouncing.answers["https://a.example/x"] = redirectTo(target);
        EXPECT_FALSE(fetch(bouncing, "https://a.example/x").has_value()) << target;
        EXPECT_EQ(bouncing.sent, QStringList{"https://a.example/x"}) << target;
    }

    RedirectingClient looping;
    looping.answers["https://a.example/x"] = redirectTo("https://a.example/x");
    EXPECT_FALSE(fetch(looping, "https://a.example/x").has_value());
    EXPECT_EQ(looping.sent.size(), OutsideUrl::kMaxRedirects + 1);
}

} // namespace
