#pragma once

#include "utils/errors.h"

#include <exception>

namespace corvane {

/// A failure that carries its answer for a web page: an EIP-1193 provider code or a JSON-RPC
/// code and the message. Both page channels answer with it.
class BridgeRpcException : public AppError {
public:
    BridgeRpcException(int code, QString message) : AppError(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

/// A page's answer for any failure: a BridgeRpcException as it is; a text containing "user
/// rejected" (any case) is 4001 "User rejected request"; anything else -32000 with its text.
BridgeRpcException mapBridgeError(std::exception_ptr failure);

} // namespace corvane
