#include "models/swap_quote_model.h"

#include "platform/clock.h"

namespace corvane {

namespace {
bool present(const std::optional<QString>& text) { return text && !text->isEmpty(); }
} // namespace

bool SwapQuoteModel::hasExecutionPayload() const
{
    return (present(executionTo) && present(executionDataHex)) || present(executionSerializedTransactionBase64);
}

bool SwapQuoteModel::isExpired() const
{
    // A date-time holds milliseconds; the clock's finer reading decides a quote that ends
    // within the current millisecond.
    return Clock::instance().nowUs() > expiresAt.toMSecsSinceEpoch() * 1000;
}

} // namespace corvane
