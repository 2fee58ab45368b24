#pragma once

#include "platform/http_client.h"
#include "platform/secure_store.h"
#include "support/await.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

namespace corvane::fuzz {

/// Prepares a fuzz program: a QCoreApplication for the event loop, Qt's messages silenced,
/// and "-max_len=<maxLen>" added to the libFuzzer arguments unless one is given, so every
/// run of the program is bounded. Call from LLVMFuzzerInitialize.
void initialize(int* argc, char*** argv, std::size_t maxLen);

/// The input as bytes (copied: libFuzzer's buffer must not be kept).
inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// Stops the program with `what` on stderr, so libFuzzer keeps the input as a crash.
[[noreturn]] void fail(const char* what);

/// Checks a property of the parser under test.
inline void check(bool condition, const char* what)
{
    if (!condition) fail(what);
}

using corvane::test::await;

/// An HTTP client that never touches the network: every request is answered by `answer`.
class ScriptedHttpClient : public HttpClient {
public:
    using Answer = std::function<HttpResponse(const HttpRequest&)>;
    explicit ScriptedHttpClient(Answer answer) : m_answer(std::move(answer)) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    Answer m_answer;
};

/// The secure store in memory.
class MemorySecureStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<QStringList> keys() override;
    QCoro::Task<void> clear() override;

private:
    QHash<QString, QString> m_items;
};

} // namespace corvane::fuzz
