#pragma once

#include "platform/app_directories.h"

namespace corvane {

/// The application's directories from QStandardPaths; a directory the system does not
/// name, or that cannot be created, is none.
class QtAppDirectories : public AppDirectories {
public:
    std::optional<QString> temporaryDirectory() const override;
    std::optional<QString> supportDirectory() const override;
    std::optional<QString> documentsDirectory() const override;
};

} // namespace corvane
