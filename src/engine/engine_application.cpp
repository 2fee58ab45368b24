/*
 * Wraps Qt's event delivery in a catch-all, so that an exception from a handler becomes a report
 * naming the event and the receiver's class, and the event loop goes on.
 */
#include "engine/engine_application.h"

#include "engine/engine_error_hooks.h"

#include <QEvent>
#include <QMetaEnum>

namespace corvane {

EngineApplication::EngineApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool EngineApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Class and event names only: object names and texts may carry user data.
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        // A type without a key in the enum, such as a registered user event 1001, is shown as its
        // number.
        const QString context = QStringLiteral("while delivering %1 to %2")
                                    .arg(type ? QString::fromLatin1(type) : QString::number(event->type()),
                                         QString::fromLatin1(receiver ? receiver->metaObject()->className() : "null"));
        EngineErrorHooks::reportFrameworkError(std::current_exception(), context);
        return false;
    }
}

} // namespace corvane
