/*
 * Keeps one process-wide pair of hooks and passes caught exceptions to them, or prints the
 * exception's type name when no hook is set. Both report functions swallow what a hook throws, so
 * a failing hook cannot raise a second error in the code that reports the first. The helpers for
 * type and text rethrow the held exception to inspect it.
 */
#include "engine/engine_error_hooks.h"

#include <QDebug>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace corvane {

namespace {
struct Hooks {
    EngineErrorHooks::FrameworkHook framework;
    EngineErrorHooks::DispatcherHook dispatcher;
};

Hooks& hooks()
{
    // Built on first use, so a hook can be set even during another file's static initialisation.
    static Hooks h;
    return h;
}

QString demangled(const char* mangled)
{
    if (!mangled) return QStringLiteral("Object");
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString full = QString::fromLatin1(status == 0 && name ? name.get() : mangled);
    // Namespaces only: a template's arguments keep theirs.
    const qsizetype templateStart = full.indexOf(u'<');
    // Searching backwards from the first '<' skips scopes inside the arguments: "a::Box<b::Item>"
    // becomes "Box<b::Item>".
    const qsizetype lastScope = full.lastIndexOf(QStringLiteral("::"), templateStart < 0 ? -1 : templateStart);
    return lastScope < 0 ? full : full.mid(lastScope + 2);
}
} // namespace

void EngineErrorHooks::setFrameworkHook(FrameworkHook hook) { hooks().framework = std::move(hook); }
void EngineErrorHooks::setDispatcherHook(DispatcherHook hook) { hooks().dispatcher = std::move(hook); }

void EngineErrorHooks::reportFrameworkError(std::exception_ptr error, const QString& context) noexcept
{
    const FrameworkHook hook = hooks().framework;
    try {
        if (hook) {
            hook(std::move(error), context);
        } else {
            qWarning().noquote() << "Unhandled" << exceptionTypeName(error) << context;
        }
    } catch (...) {
        // The last route must not raise an error of its own.
    }
}

bool EngineErrorHooks::reportDispatcherError(std::exception_ptr error) noexcept
{
    const DispatcherHook hook = hooks().dispatcher;
    try {
        // The hook's own answer is passed on; false stands for no hook and for a hook that threw.
        if (hook) return hook(std::move(error));
        qWarning().noquote() << "Unhandled" << exceptionTypeName(error) << "in a channel handler";
    } catch (...) {
    }
    return false;
}

void EngineErrorHooks::resetForTesting() { hooks() = Hooks{}; }

QString exceptionTypeName(std::exception_ptr error)
{
    if (!error) return QStringLiteral("Object");
    try {
        std::rethrow_exception(error);
    } catch (...) {
        // Available only while the exception is being handled; it also names thrown types that do
        // not derive from std::exception.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return demangled(type ? type->name() : nullptr);
    }
}

QString exceptionText(std::exception_ptr error)
{
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace corvane
