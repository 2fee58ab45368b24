#include "utils/number_format.h"

#include "utils/decimal_amount.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <string>

namespace corvane {

namespace {

// Cuts `fraction` to `fractionDigits`, rounding half up on the first dropped digit, and joins
// the parts; the whole part loses its leading zeros.
QString roundedFixed(std::string whole, std::string fraction, int fractionDigits, bool groupWhole)
{
    bool roundUp = false;
    if (fraction.size() > static_cast<std::size_t>(fractionDigits)) {
        roundUp = fraction[static_cast<std::size_t>(fractionDigits)] >= '5';
        fraction.resize(static_cast<std::size_t>(fractionDigits));
    }
    fraction.append(static_cast<std::size_t>(fractionDigits) - fraction.size(), '0');

    std::string all = whole + fraction;
    if (roundUp) {
        int i = static_cast<int>(all.size()) - 1;
        while (i >= 0 && all[static_cast<std::size_t>(i)] == '9') {
            all[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++all[static_cast<std::size_t>(i)];
        } else {
            all.insert(all.begin(), '1');
        }
    }
    std::string wholeOut = all.substr(0, all.size() - fraction.size());
    const std::string fracOut = all.substr(all.size() - fraction.size());
    const auto firstNonZero = wholeOut.find_first_not_of('0');
    wholeOut = firstNonZero == std::string::npos ? "0" : wholeOut.substr(firstNonZero);

    QString out = QString::fromLatin1(wholeOut.c_str());
    if (groupWhole) out = groupDigits(out);
    if (!fracOut.empty()) {
        out.append(u'.');
        out.append(QString::fromLatin1(fracOut.c_str()));
    }
    return out;
}

} // namespace

QString formatFixedMagnitude(double value, int fractionDigits, bool groupWhole)
{
    fractionDigits = std::max(fractionDigits, 0);
    const double magnitude = std::fabs(value);
    std::string digits;
    long long pointPos = 1;
    if (magnitude != 0.0 && std::isfinite(magnitude)) {
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
        const std::string sci(buf, res.ptr);
        const auto e = sci.find('e');
        for (std::size_t i = 0; i < e; ++i) {
            if (sci[i] != '.') digits.push_back(sci[i]);
        }
        pointPos = std::stoll(sci.substr(e + 1)) + 1;
    } else {
        digits = "0";
    }
    if (pointPos <= 0) {
        digits.insert(0, static_cast<std::size_t>(1 - pointPos), '0');
        pointPos = 1;
    }
    if (pointPos > static_cast<long long>(digits.size())) {
        digits.append(static_cast<std::size_t>(pointPos) - digits.size(), '0');
    }
    std::string whole = digits.substr(0, static_cast<std::size_t>(pointPos));
    std::string fraction = digits.substr(static_cast<std::size_t>(pointPos));

    return roundedFixed(std::move(whole), std::move(fraction), fractionDigits, groupWhole);
}

QString formatFixed(double value, int fractionDigits)
{
    const QString magnitude = formatFixedMagnitude(value, fractionDigits);
    return std::signbit(value) && value != 0.0 ? QStringLiteral("-") + magnitude : magnitude;
}

QString formatFixedExact(double value, int fractionDigits, bool groupWhole)
{
    fractionDigits = std::clamp(fractionDigits, 0, 100);
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude)) return {};
    // 1074 fraction digits hold every double's exact value, so the first dropped digit
    // decides the rounding on its own, exact ties included.
    constexpr int kExactFractionDigits = 1074;
    std::string buffer(std::numeric_limits<double>::max_exponent10 + kExactFractionDigits + 8, '\0');
    const auto res = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::fixed,
                                   kExactFractionDigits);
    const std::string exact(buffer.data(), res.ptr);
    const auto point = exact.find('.');
    QString out = roundedFixed(exact.substr(0, point), exact.substr(point + 1), fractionDigits, groupWhole);
    return value < 0 ? QStringLiteral("-") + out : out;
}

QString formatShortestDecimal(double value)
{
    if (!std::isfinite(value)) return {};
    // Fixed notation without a precision is the shortest text that round-trips.
    char buffer[std::numeric_limits<double>::max_exponent10 + 32];
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, value == 0.0 ? 0.0 : value, std::chars_format::fixed);
    QString out = QString::fromLatin1(buffer, static_cast<qsizetype>(res.ptr - buffer));
    if (!out.contains(u'.')) out.append(QStringLiteral(".0"));
    return out;
}

} // namespace corvane
