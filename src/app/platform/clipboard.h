#pragma once

#include <QImage>
#include <QString>
#include <memory>

namespace corvane {

/// The system clipboard: plain text, and an image to read.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
    /// Puts `text` on the clipboard marked as a secret (the "x-kde-passwordManagerHint" entry
    /// "secret"), so clipboard managers keep it out of their history. A clipboard that cannot
    /// mark it writes the plain text.
    virtual void setSensitiveText(const QString& text) { setText(text); }
    virtual QString text() const = 0;
    /// The image on the clipboard, or a null image when it holds none.
    virtual QImage image() const { return {}; }

    static Clipboard& instance();
    static void install(std::shared_ptr<Clipboard> clipboard);
    static bool isInstalled();
};

} // namespace corvane
