#pragma once

#include <QByteArray>

namespace corvane::test {

// A self-signed identity for 127.0.0.1 and localhost, made for the loopback test servers only.
// Nothing outside the test programs trusts it; `trustTestTlsIdentity` adds it to the test
// process's default TLS settings.
inline QByteArray testTlsCertificatePem()
{
    return QByteArrayLiteral(
        "-----BEGIN CERTIFICATE-----\n"
        "MIIBszCCAVmgAwIBAgIUH284GLvVp1gA7OcI/0XYJloFCt0wCgYIKoZIzj0EAwIw\n"
        "IDEeMBwGA1UEAwwVQ29ydmFuZSB0ZXN0IGxvb3BiYWNrMCAXDTI2MTIxNjIxMTgw\n"
        "OFoYDzIxMjYxMTIyMjExODA4WjAgMR4wHAYDVQQDDBVDb3J2YW5lIHRlc3QgbG9v\n"
        "cGJhY2swWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQArQlHvYnmsL2S4q9+5PH5\n"
        "ysiF0TBVft6hhrWUqSoiSF5uFMRtWoGjKShR5MPyDiMCHZddOlQukMuz3HMQmDfH\n"
        "o28wbTAdBgNVHQ4EFgQUoSrOWeDXB33n8T296cpZYWusj4AwHwYDVR0jBBgwFoAU\n"
        "oSrOWeDXB33n8T296cpZYWusj4AwDwYDVR0TAQH/BAUwAwEB/zAaBgNVHREEEzAR\n"
        "hwR/AAABgglsb2NhbGhvc3QwCgYIKoZIzj0EAwIDSAAwRQIhAJPQ/rnVqMFYB/+b\n"
        "MX1YfzmG4FAO7VZpjJEbEcy3M6NVAiA16BHlvXFyYqAspK3c2h0OmjlbFPo9Vgrf\n"
        "VEP0QIcWgw==\n"
        "-----END CERTIFICATE-----\n");
}

inline QByteArray testTlsPrivateKeyPem()
{
    return QByteArrayLiteral(
        "-----BEGIN PRIVATE KEY-----\n"
        "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgHlSloQeDG1eWhQFr\n"
        "8kxMZZOpQMc48QThrQrePwJeUYehRANCAAQArQlHvYnmsL2S4q9+5PH5ysiF0TBV\n"
        "ft6hhrWUqSoiSF5uFMRtWoGjKShR5MPyDiMCHZddOlQukMuz3HMQmDfH\n"
        "-----END PRIVATE KEY-----\n");
}

/// Makes every TLS connection of this test process accept the loopback identity.
void trustTestTlsIdentity();

} // namespace corvane::test
