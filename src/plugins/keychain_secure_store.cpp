/*
 * Stores named secrets in the system keyring through one-shot qtkeychain jobs, and keeps a JSON
 * array of their names in an extra entry, the index. The public operations take the mutex and then
 * work through the raw helpers, which take no lock themselves and so can be combined under one.
 * Keyring errors travel up as StorageError, while a missing entry counts as an ordinary answer.
 * Writing lists the name before storing the value, and removing goes the other way round.
 */
#include "keychain_secure_store.h"

#include "core/vault_service.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <exception>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#endif

namespace corvane {

// The result is dropped: if the library cannot be opened, this changes nothing.
void KeychainSecureStore::preloadBackend()
{
#if defined(Q_OS_LINUX)
    // The name and flags qtkeychain's own QLibrary("secret-1", 0) ends in; the handle stays
    // open for the life of the process, as that library's does.
    (void)dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
#endif
}

namespace {

template <typename Job>
QCoro::Task<void> runJob(Job* job)
{
    // The caller's unique_ptr owns the job and reads its error and data after it has finished, so
    // the job must not delete itself.
    job->setAutoDelete(false);
    // Without a usable keyring the job then fails instead of storing the value in plain text.
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

StorageError failure(const char* operation, QKeychain::Job& job)
{
    // The key name is not secret, but the backend's text may echo values; keep it generic.
    Q_UNUSED(job);
    return StorageError(QStringLiteral("Secure storage %1 failed").arg(QLatin1String(operation)));
}

StorageError damagedIndex() { return StorageError(QStringLiteral("Secure storage index is damaged")); }

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : KeychainSecureStore(std::move(service), VaultService::itemKeys()) {}

KeychainSecureStore::KeychainSecureStore(QString service, QStringList fixedNames)
    : m_service(std::move(service)), m_fixedNames(std::move(fixedNames))
{
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::readRaw(QString key)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    co_await runJob(job.get());
    // Only a missing entry becomes nullopt; a locked or unreachable keyring throws, so callers can
    // tell the two apart.
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) throw failure("read", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::writeRaw(QString key, QString value)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError) throw failure("write", *job);
}

QCoro::Task<void> KeychainSecureStore::deleteRaw(QString key)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_service);
    job->setKey(key);
    co_await runJob(job.get());
    // Deleting an entry that does not exist succeeds, so a removal can be repeated, and writeIndex
    // can drop an index that was never written.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) throw failure("delete", *job);
}

QCoro::Task<QStringList> KeychainSecureStore::readIndex()
{
    auto rawTask = readRaw(QString::fromLatin1(kIndexKey));
    const auto raw = co_await std::move(rawTask);
    QStringList names;
    // No index entry means an empty store, the state writeIndex leaves for an empty list.
    if (!raw) co_return names;
    // Read as empty, a damaged index would let the next write replace it and so forget
    // every item it listed.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) throw damagedIndex();
    for (const auto& v : doc.array()) {
        if (!v.isString()) throw damagedIndex();
        if (!names.contains(v.toString())) names.append(v.toString());
    }
    co_return names;
}

QCoro::Task<void> KeychainSecureStore::writeIndex(QStringList names)
{
    // An empty list removes the entry instead of storing an empty array, so a cleared store leaves
    // nothing behind in the keyring.
    if (names.isEmpty()) {
        auto deleteRawTask = deleteRaw(QString::fromLatin1(kIndexKey));
        co_await std::move(deleteRawTask);
        co_return;
    }
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact);
    auto writeRawTask = writeRaw(QString::fromLatin1(kIndexKey), QString::fromUtf8(json));
    co_await std::move(writeRawTask);
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    // A keyring answer can arrive after the store was replaced; the frame still uses it then.
    const auto keepAlive = weak_from_this().lock();
    auto guard = co_await m_mutex.lock();
    co_return co_await readRaw(key);
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    // A value stored under this key would overwrite the index.
    if (key == QLatin1String(kIndexKey)) throw InvalidArgumentError(QStringLiteral("Reserved secure storage key"));
    // Declared before the guard and so destroyed after it: the mutex is released while the store
    // still exists. If no shared pointer holds the store this is null, and the caller must keep
    // the store alive.
    const auto keepAlive = weak_from_this().lock();
    auto guard = co_await m_mutex.lock();
    // A damaged index throws here, before anything is stored, so no item is written that could not
    // be listed.
    QStringList names = co_await readIndex();
    if (!names.contains(key)) {
        names.append(key);
        co_await writeIndex(names);
    }
    co_await writeRaw(key, value);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    const auto keepAlive = weak_from_this().lock();
    auto guard = co_await m_mutex.lock();
    // If this throws, the index is untouched and the name stays listed. With a damaged index the
    // item is already gone when readIndex throws.
    co_await deleteRaw(key);
    QStringList names = co_await readIndex();
    if (names.removeAll(key) > 0) co_await writeIndex(names);
}

QCoro::Task<QStringList> KeychainSecureStore::keys()
{
    const auto keepAlive = weak_from_this().lock();
    auto guard = co_await m_mutex.lock();
    co_return co_await readIndex();
}

// Tries every name even after a failure and reports the first failure at the end. With index [a,
// b] and fixed names [b, c], it deletes a, b and c; if b and c fail, the index becomes [b] and b's
// error is thrown.
QCoro::Task<void> KeychainSecureStore::clear()
{
    const auto keepAlive = weak_from_this().lock();
    auto guard = co_await m_mutex.lock();
    std::exception_ptr firstFailure;
    QStringList names;
    bool indexReadable = true;
    try {
        auto readIndexTask = readIndex();
        names = co_await std::move(readIndexTask);
    } catch (...) {
        firstFailure = std::current_exception();
        indexReadable = false;
    }
    QStringList all = names;
    for (const QString& name : m_fixedNames) {
        if (!all.contains(name)) all.append(name);
    }
    QStringList remaining;
    for (const QString& name : all) {
        try {
            auto deleteRawTask = deleteRaw(name);
            co_await std::move(deleteRawTask);
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
            // A fixed name the index lacked is not added to it; the next clear tries that name
            // again anyway.
            if (names.contains(name)) remaining.append(name);
        }
    }
    // A damaged index stays as it is; otherwise it keeps exactly the names still stored.
    if (indexReadable) {
        try {
            auto writeIndexTask = writeIndex(remaining);
            co_await std::move(writeIndexTask);
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

} // namespace corvane
