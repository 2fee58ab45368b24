#include "keychain_secure_store.h"

#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <qt6keychain/keychain.h>

namespace corvane {

namespace {

template <typename Job>
QCoro::Task<void> runJob(Job* job)
{
    job->setAutoDelete(false);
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

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::readRaw(QString key)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_service);
    job->setKey(key);
    co_await runJob(job.get());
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
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) throw failure("delete", *job);
}

QCoro::Task<QStringList> KeychainSecureStore::readIndex()
{
    const auto raw = co_await readRaw(QString::fromLatin1(kIndexKey));
    QStringList names;
    if (!raw) co_return names;
    const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8());
    for (const auto& v : doc.array()) {
        if (v.isString() && !names.contains(v.toString())) names.append(v.toString());
    }
    co_return names;
}

QCoro::Task<void> KeychainSecureStore::writeIndex(QStringList names)
{
    if (names.isEmpty()) {
        co_await deleteRaw(QString::fromLatin1(kIndexKey));
        co_return;
    }
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact);
    co_await writeRaw(QString::fromLatin1(kIndexKey), QString::fromUtf8(json));
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto guard = co_await m_mutex.lock();
    co_return co_await readRaw(key);
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    if (key == QLatin1String(kIndexKey)) throw InvalidArgumentError(QStringLiteral("Reserved secure storage key"));
    auto guard = co_await m_mutex.lock();
    co_await writeRaw(key, value);
    QStringList names = co_await readIndex();
    if (!names.contains(key)) {
        names.append(key);
        co_await writeIndex(names);
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto guard = co_await m_mutex.lock();
    co_await deleteRaw(key);
    QStringList names = co_await readIndex();
    if (names.removeAll(key) > 0) co_await writeIndex(names);
}

QCoro::Task<QStringList> KeychainSecureStore::keys()
{
    auto guard = co_await m_mutex.lock();
    co_return co_await readIndex();
}

QCoro::Task<void> KeychainSecureStore::clear()
{
    auto guard = co_await m_mutex.lock();
    const QStringList names = co_await readIndex();
    for (const QString& name : names) co_await deleteRaw(name);
    co_await writeIndex({});
}

} // namespace corvane
