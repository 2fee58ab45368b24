#include "utils/currency_formatter.h"

#include "utils/number_format.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace corvane {

namespace {

const QString kEnDash = QString(QChar(0x2013));

bool isZeroDecimal(const QString& upper)
{
    static const QSet<QString> codes = {QStringLiteral("JPY"), QStringLiteral("KRW"), QStringLiteral("VND"),
                                        QStringLiteral("IDR"), QStringLiteral("CLP")};
    return codes.contains(upper);
}

QString currencyText(const QString& symbol, double value, int decimals)
{
    const QString number = formatFixedMagnitude(value, decimals, true);
    return (value < 0 ? QStringLiteral("-") : QString()) + symbol + number;
}

} // namespace

QString fiatSymbol(const QString& currencyCode)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("EUR"), QStringLiteral("€")},   {QStringLiteral("GBP"), QStringLiteral("£")},
        {QStringLiteral("JPY"), QStringLiteral("¥")},   {QStringLiteral("CNY"), QStringLiteral("¥")},
        {QStringLiteral("CHF"), QStringLiteral("Fr")},  {QStringLiteral("CAD"), QStringLiteral("CA$")},
        {QStringLiteral("AUD"), QStringLiteral("A$")},  {QStringLiteral("NZD"), QStringLiteral("NZ$")},
        {QStringLiteral("KRW"), QStringLiteral("₩")},   {QStringLiteral("INR"), QStringLiteral("₹")},
        {QStringLiteral("RUB"), QStringLiteral("₽")},   {QStringLiteral("BRL"), QStringLiteral("R$")},
        {QStringLiteral("MXN"), QStringLiteral("MX$")}, {QStringLiteral("HKD"), QStringLiteral("HK$")},
        {QStringLiteral("NOK"), QStringLiteral("kr")},  {QStringLiteral("SEK"), QStringLiteral("kr")},
        {QStringLiteral("DKK"), QStringLiteral("kr")},  {QStringLiteral("PLN"), QStringLiteral("zł")},
        {QStringLiteral("CZK"), QStringLiteral("Kč")},  {QStringLiteral("HUF"), QStringLiteral("Ft")},
        {QStringLiteral("RON"), QStringLiteral("lei")}, {QStringLiteral("TRY"), QStringLiteral("₺")},
        {QStringLiteral("AED"), QString::fromUtf8("\u062F.\u0625")},
        {QStringLiteral("SAR"), QString(QChar(0xFDFC))},
        {QStringLiteral("ZAR"), QStringLiteral("R")},   {QStringLiteral("IDR"), QStringLiteral("Rp")},
        {QStringLiteral("SGD"), QStringLiteral("S$")},  {QStringLiteral("THB"), QStringLiteral("฿")},
        {QStringLiteral("MYR"), QStringLiteral("RM")},  {QStringLiteral("PHP"), QStringLiteral("₱")},
        {QStringLiteral("TWD"), QStringLiteral("NT$")}, {QStringLiteral("VND"), QStringLiteral("₫")},
        {QStringLiteral("NGN"), QStringLiteral("₦")},   {QStringLiteral("CLP"), QStringLiteral("CL$")},
        {QStringLiteral("ARS"), QStringLiteral("AR$")}, {QStringLiteral("COP"), QStringLiteral("CO$")},
        {QStringLiteral("PEN"), QStringLiteral("S/.")}, {QStringLiteral("UAH"), QStringLiteral("₴")},
    };
    return symbols.value(currencyCode.toUpper(), QStringLiteral("$"));
}

QString formatFiat(const QString& currencyCode, double value)
{
    if (!std::isfinite(value)) return kEnDash;
    const QString code = currencyCode.toUpper();
    const QString symbol = fiatSymbol(code);
    const bool zeroDecimal = isZeroDecimal(code);
    if (!zeroDecimal && value > 0 && value < 0.01) {
        return QStringLiteral("< ") + symbol + QStringLiteral("0.01");
    }
    return currencyText(symbol, value, zeroDecimal ? 0 : 2);
}

QString formatUSD(double value)
{
    if (!std::isfinite(value)) return kEnDash;
    if (value == 0) return QStringLiteral("$0.00");
    const double a = std::fabs(value);
    if (a < 0.001) return QStringLiteral("<$0.001");
    if (a >= 0.01) return currencyText(QStringLiteral("$"), value, 2);
    return QStringLiteral("$") + formatFixed(value, 4);
}

QString formatFiatOrDash(std::optional<double> value, const QString& currencyCode)
{
    if (!value) return kEnDash;
    return formatFiat(currencyCode, *value);
}

QString formatFiatDisplay(const QString& currencyCode, bool showValues, std::optional<double> value,
                          bool estimated)
{
    if (!showValues) return QString(4, QChar(0x2022));
    const QString text = formatFiatOrDash(value, currencyCode);
    if (value && estimated) {
        return (text.startsWith(u'<') ? QStringLiteral("~ ") : QStringLiteral("~")) + text;
    }
    return text;
}

QString formatPercent(double value)
{
    if (!std::isfinite(value)) return QString(QChar(0x2014));
    // -0.0 compares equal to zero and must not print as "+-0.00%".
    if (value == 0) value = 0.0;
    return (value >= 0 ? QStringLiteral("+") : QString()) + formatFixed(value, 2) + QStringLiteral("%");
}

} // namespace corvane
