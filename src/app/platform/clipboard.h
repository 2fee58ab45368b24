#pragma once

#include <QString>
#include <memory>

namespace corvane {

/// The system clipboard (plain text only).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;

    static Clipboard& instance();
    static void install(std::shared_ptr<Clipboard> clipboard);
    static bool isInstalled();
};

} // namespace corvane
