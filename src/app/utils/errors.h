#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace corvane {

/// Base of every failure the program raises on purpose. `message()` is the text a service
/// means for its caller; `kind()` names the failure's class the way its text form starts
/// ("FormatException: ..."), which the user-facing error mapping and diagnostics read.
/// Messages never carry secrets.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const char* what() const noexcept override { return m_utf8.c_str(); }
    const QString& message() const noexcept { return m_message; }
    virtual const char* kind() const noexcept { return "Exception"; }

private:
    QString m_message;
    std::string m_utf8;
};

/// Text that failed to parse: numbers, hexadecimal, Base64, JSON, addresses.
class FormatError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "FormatException"; }
};

/// An unacceptable argument ("Invalid mnemonic", "Invalid private key length").
class InvalidArgumentError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "ArgumentError"; }
};

/// An index or value outside its allowed range; a kind of invalid argument.
class RangeError : public InvalidArgumentError {
public:
    using InvalidArgumentError::InvalidArgumentError;
    const char* kind() const noexcept override { return "RangeError"; }
};

/// An operation called in a state that does not allow it ("Wallet is locked").
class StateError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "StateError"; }
};

/// A transport failure: no connection, host lookup failed, connection reset.
class SocketException : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "SocketException"; }
};

/// An operation that did not finish within its time limit.
class TimeoutException : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "TimeoutException"; }
};

/// A storage facility (preferences, secure store) refused or failed an operation.
class StorageError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "StorageException"; }
};

/// The text form of any failure, "Kind: message", as diagnostics and the user-facing error
/// mapping see it. Unknown exceptions read as "Exception: <what()>".
QString errorTextForm(const std::exception& error);
QString errorTextForm(std::exception_ptr error);

/// The failure's kind name alone ("FormatException", "StateError", ...).
QString errorKindName(std::exception_ptr error);

} // namespace corvane
