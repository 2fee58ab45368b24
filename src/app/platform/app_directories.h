#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace corvane {

/// The application's own directories on this system.
class AppDirectories {
public:
    virtual ~AppDirectories() = default;
    /// For files handed on and then left (exports, shared documents).
    virtual std::optional<QString> temporaryDirectory() const = 0;
    /// For data the program keeps between runs.
    virtual std::optional<QString> supportDirectory() const = 0;
    /// For files the user keeps.
    virtual std::optional<QString> documentsDirectory() const = 0;

    /// The installed directories; null when none are installed.
    static std::shared_ptr<AppDirectories> current();
    static void install(std::shared_ptr<AppDirectories> directories);
};

} // namespace corvane
