#include "support/test_tls_identity.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace corvane::test {

void trustTestTlsIdentity()
{
    static bool done = false;
    if (done) return;
    done = true;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(QSslCertificate(testTlsCertificatePem(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(config);
}

} // namespace corvane::test
