#pragma once

#include "core/crypto/secret_bytes.h"

#include <QString>
#include <algorithm>
#include <optional>

namespace corvane {

/// Key and phrase texts pass through QString only where a library takes nothing else; each
/// such copy is overwritten before it is released.
inline void wipeText(QString& text)
{
    if (!text.isEmpty()) std::fill(text.begin(), text.end(), QChar(u'\0'));
    text.clear();
}

/// A key or phrase text that is overwritten when it goes out of scope, also when an import
/// or a derivation throws.
struct WipedText {
    QString text;
    WipedText() = default;
    explicit WipedText(QString value) : text(std::move(value)) {}
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    /// Moves the buffer itself: no copy of the text is left behind.
    WipedText(WipedText&& other) noexcept : text(std::move(other.text)) {}
    ~WipedText() { wipeText(text); }
};

/// Whether a stored secret is absent or holds only blanks; read without making a text copy.
inline bool isBlankSecret(const std::optional<SecretBytes>& secret)
{
    if (!secret) return true;
    for (qsizetype i = 0; i < secret->size(); ++i) {
        const auto byte = secret->data()[i];
        if (byte != ' ' && byte != '\t' && byte != '\n' && byte != '\r') return false;
    }
    return true;
}

/// The trimmed text of a stored secret, or empty when it is absent or blank; the secret and
/// the untrimmed copy are wiped.
inline QString takeTrimmedText(std::optional<SecretBytes>& secret)
{
    if (!secret) return {};
    QString text = QString::fromUtf8(secret->view());
    secret->clear();
    secret.reset();
    QString trimmed = text.trimmed();
    wipeText(text);
    return trimmed;
}

} // namespace corvane
