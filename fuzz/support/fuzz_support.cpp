#include "support/fuzz_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Undefined behaviour ends the run, so libFuzzer keeps the input; the suppressions name
// the reports of system headers that are not this program's faults.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" CORVANE_FUZZ_DIR "/ubsan.supp";
}

// OpenSSL keeps per-thread state for the worker threads of Qt's pool, which are still
// alive when the program ends; that is not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}

namespace corvane::fuzz {

namespace {

void quietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

void initialize(int* argc, char*** argv, std::size_t maxLen)
{
    static int appArgc = 1;
    static char appName[] = "corvane-fuzz";
    static char* appArgv[] = {appName, nullptr};
    static QCoreApplication app(appArgc, appArgv);
    qInstallMessageHandler(quietMessages);

    bool hasMaxLen = false;
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) hasMaxLen = true;
    }
    if (hasMaxLen) return;
    // libFuzzer reads its flags after this hook returns, from the array left here.
    static std::string flag;
    static std::vector<char*> args;
    flag = "-max_len=" + std::to_string(maxLen);
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

QCoro::Task<HttpResponse> ScriptedHttpClient::send(HttpRequest request)
{
    co_return m_answer(request);
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    const auto it = m_items.constFind(key);
    if (it == m_items.cend()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value)
{
    m_items.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    m_items.remove(key);
    co_return;
}

QCoro::Task<QStringList> MemorySecureStore::keys()
{
    co_return m_items.keys();
}

QCoro::Task<void> MemorySecureStore::clear()
{
    m_items.clear();
    co_return;
}

} // namespace corvane::fuzz
