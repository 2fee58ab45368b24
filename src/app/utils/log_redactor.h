#pragma once

#include <QString>

namespace corvane {

/// Scrubs text that is about to leave the program as diagnostics (telemetry, crash reports,
/// error hooks): secret-like runs become "[REDACTED]" and long texts are cut.
class LogRedactor {
public:
    /// Replaces hex values of 32 bytes or more (with or without "0x"), labelled secrets
    /// ("private key: …", "mnemonic=…", JSON "privateKey":"…"), runs of 12 or more words,
    /// Base58 runs of 43-88 characters, WIF keys and long Base64 runs with "[REDACTED]";
    /// then cuts the result to `maxLength` characters followed by "..." when it is longer.
    static QString sanitize(const QString& text, int maxLength = 400);
};

} // namespace corvane
