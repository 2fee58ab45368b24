#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/vault_service.h"
#include "support/memory_secure_store.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace corvane::test {

inline SecretBytes secret(const char* utf8) { return SecretBytes(QByteArrayView(utf8)); }

inline std::optional<QString> asText(const std::optional<SecretBytes>& bytes)
{
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(bytes->view());
}

/// A memory store that refuses writes of chosen keys only (reads still work), to break a
/// store between its value and its nonce, or an import half way.
class SelectiveWriteFailureStore : public MemorySecureStore {
public:
    QSet<QString> refuseWritesOf;
    int refuseAfterWrites = -1;  // refuse every write once this many have succeeded (-1: off)

    QCoro::Task<void> write(QString key, QString value) override;

private:
    int m_writes = 0;
};

/// Loads and stores of one secret, addressed through the public API.
struct SecretAccess {
    const char* name;
    QString key;
    QCoro::Task<std::optional<SecretBytes>> (VaultService::*load)();
    QCoro::Task<void> (VaultService::*store)(SecretBytes);
};

const std::vector<SecretAccess>& allSecrets();

/// A backup blob of `items` (as this program writes it: AES-256-GCM, URL-safe Base64) under
/// `passphrase`, with a cheap iteration count.
QString backupBlobOf(const QHash<QString, QString>& items, const char* passphrase, int iterations = 10000);

} // namespace corvane::test
