// JSON from dApp pages and WalletConnect peers, numbers kept as written: what parses writes
// back to text that parses to the same value, no deeper than the bound, and Qt's form of it
// and the display text are built without fault.
#include "support/fuzz_support.h"
#include "utils/dapp_json.h"

#include <algorithm>

using namespace corvane;

namespace {

int depthOf(const DappJson& value)
{
    int deepest = 0;
    for (const DappJson& item : value.items) deepest = std::max(deepest, depthOf(item));
    for (const auto& member : value.members) deepest = std::max(deepest, depthOf(member.second));
    return (value.isArray() || value.isObject()) ? deepest + 1 : 0;
}

bool isNumberText(const QString& text)
{
    // JSON's number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i;
        return i > start;
    };
    if (i < n && text[i] == u'-') ++i;
    if (i < n && text[i] == u'0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
        if (!digits()) return false;
    }
    return i == n;
}

bool numbersAreNumbers(const DappJson& value)
{
    if (value.isNumber() && !isNumberText(value.text)) return false;
    for (const DappJson& item : value.items) {
        if (!numbersAreNumbers(item)) return false;
    }
    for (const auto& member : value.members) {
        if (!numbersAreNumbers(member.second)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 16384);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 16384) return 0;
    const QByteArray input = fuzz::bytes(data, size);
    const std::optional<DappJson> value = DappJson::parse(input);
    if (!value) return 0;

    const int depth = depthOf(*value);
    fuzz::check(depth <= 64, "a value nested deeper than 64 levels");
    // The bound itself: the same value wrapped in arrays up to 64 levels reads, one more does not.
    const auto wrapped = [&input](int levels) { return QByteArray(levels, '[') + input + QByteArray(levels, ']'); };
    fuzz::check(DappJson::parse(wrapped(64 - depth)).has_value(), "a value of 64 levels refused");
    fuzz::check(!DappJson::parse(wrapped(65 - depth)).has_value(), "a value of 65 levels read");
    fuzz::check(numbersAreNumbers(*value), "a number kept as text that is no JSON number");
    const QByteArray raw = value->raw();
    const std::optional<DappJson> again = DappJson::parse(raw);
    fuzz::check(again.has_value(), "the compact text of a value does not parse");
    fuzz::check(again->raw() == raw, "the compact text does not read back the same");
    fuzz::check(again->type == value->type && again->text == value->text, "the value reads back otherwise");
    (void)value->toQt();
    (void)value->textForm();
    if (value->isObject()) {
        for (const auto& [key, member] : value->members) {
            const DappJson* found = value->member(key);
            fuzz::check(found != nullptr, "a member that cannot be found by its key");
        }
    }
    return 0;
}
