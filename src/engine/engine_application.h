#pragma once

#include <QApplication>

namespace corvane {

/// The application object of a program that hosts App. An exception that escapes an event
/// handler is handed to the engine's framework hook instead of unwinding into the event loop
/// (which would end the program); the event then counts as not handled.
class EngineApplication : public QApplication {
    Q_OBJECT
public:
    EngineApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace corvane
