#include "features/send/gas_speed_selector.h"

#include "features/send/send_input_policy.h"
#include "platform/http_client.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "utils/currency_formatter.h"
#include "utils/decimal_amount.h"
#include "utils/logger.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace corvane {

namespace {

/// A node's answer to a parameterless call is a few dozen bytes.
constexpr qsizetype kMaxRpcAnswerSize = 64 * 1024;
/// Custom gwei inputs: a fee never needs more digits.
constexpr int kGweiInputMaxLength = 32;

struct TierRow {
    GasSpeedTier tier;
    const char* label;
    const char* emoji;
    double tipGwei;
    const char* eta;
};

const std::array<TierRow, 4> kTierRows{{
    {GasSpeedTier::slow, "Slow", "\U0001F422", 1, "~5 min"},
    {GasSpeedTier::standard, "Standard", "\u26A1", 1.5, "~1 min"},
    {GasSpeedTier::fast, "Fast", "\U0001F680", 3, "~15 sec"},
    {GasSpeedTier::custom, "Custom", "\u270F\uFE0F", 1.5, "Varies"},
}};

double feeOf(const BigInt& gasLimit, const BigInt& maxFeePerGas, double nativePrice)
{
    if (gasLimit <= 0) return 0;
    return approximateAtomicUnits(gasLimit * maxFeePerGas, 18) * nativePrice;
}

StyledLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

/// The fuel pump beside the title.
class FuelGlyph : public QWidget {
public:
    explicit FuelGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(width() / 24.0, height() / 24.0);
        p.setPen(QPen(WalletUiColors::primary(), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawRoundedRect(QRectF(4, 3, 9, 18), 1.5, 1.5);
        p.drawLine(QPointF(6, 8), QPointF(11, 8));
        p.drawPolyline(QPolygonF({QPointF(13, 10), QPointF(16, 10), QPointF(16, 17), QPointF(19, 17),
                                  QPointF(19, 8), QPointF(17, 6)}));
    }
};

/// A text control in the primary colour ("Retry").
class TextAction : public Pressable {
public:
    TextAction(const QString& text, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(text);
        setAccessibleName(text);
        setOnTap(std::move(onTap));
        setInkRadius(8);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->addWidget(plainLabel(text, Theme::current().labelLarge.withColor(WalletUiColors::primary()), this));
    }

protected:
    void paintContent(QPainter& p) override { paintInk(p); }
};

/// The warning sign of the error row.
class WarningGlyph : public QWidget {
public:
    explicit WarningGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::warningAmber).paint(p, QRectF(rect()), QColor::fromRgba(WalletUiColors::error));
    }
};

} // namespace

QString gasSpeedTierName(GasSpeedTier tier)
{
    switch (tier) {
    case GasSpeedTier::slow: return QStringLiteral("slow");
    case GasSpeedTier::standard: return QStringLiteral("standard");
    case GasSpeedTier::fast: return QStringLiteral("fast");
    case GasSpeedTier::custom: return QStringLiteral("custom");
    }
    return QStringLiteral("standard");
}

QString toString(GasSpeedTier tier) { return QStringLiteral("GasSpeed.") + gasSpeedTierName(tier); }

// ---- service ---------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> GasSpeedService::rpcCall(QString method, QString rpcUrl) const
{
    const QUrl url(rpcUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        co_return std::nullopt;
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), QJsonArray()},
                           {QStringLiteral("id"), 1}};
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = m_timeout;
    request.maxBodySize = kMaxRpcAnswerSize;
    HttpResponse response;
    try {
        QCoro::Task<HttpResponse> sending = HttpClient::instance().send(std::move(request));
        response = co_await std::move(sending);
    } catch (...) {
        co_return std::nullopt;
    }
    if (!response.answered() || response.status != 200) co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) co_return std::nullopt;
    const QJsonObject answer = document.object();
    if (answer.contains(QLatin1String("error"))) co_return std::nullopt;
    const QJsonValue result = answer.value(QLatin1String("result"));
    if (!result.isString()) co_return std::nullopt;
    co_return result.toString();
}

BigInt GasSpeedService::parseHexWei(const std::optional<QString>& text)
{
    if (!text) return 0;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("0x")) return 0;
    return parseBigIntHex(trimmed).value_or(BigInt(0));
}

BigInt GasSpeedService::gweiToBigInt(double gwei)
{
    if (!std::isfinite(gwei) || gwei <= 0) return 0;
    // Whole gwei and the wei fraction apart, so large prices keep every digit a double has.
    const double whole = std::floor(gwei);
    const double fractionWei = std::llround((gwei - whole) * 1e9);
    return BigInt(static_cast<long long>(whole)) * 1000000000 + BigInt(static_cast<long long>(fractionWei));
}

BigInt GasSpeedService::fallbackGasPrice(qint64 chainId)
{
    switch (chainId) {
    case 1: return gweiToBigInt(25);
    case 10: return gweiToBigInt(0.001);
    case 56: return gweiToBigInt(5);
    case 137: return gweiToBigInt(30);
    case 8453: return gweiToBigInt(0.001);
    case 42161: return gweiToBigInt(0.1);
    case 43114: return gweiToBigInt(25);
    default: return gweiToBigInt(20);
    }
}

QCoro::Task<GasSpeedOptions> GasSpeedService::fetchGasOptions(qint64 chainId, BigInt gasLimit, QString rpcUrl,
                                                              double nativePrice) const
{
    // Both calls are under way before either is awaited.
    QCoro::Task<std::optional<QString>> tipCall = rpcCall(QStringLiteral("eth_maxPriorityFeePerGas"), rpcUrl);
    QCoro::Task<std::optional<QString>> priceCall = rpcCall(QStringLiteral("eth_gasPrice"), rpcUrl);
    const std::optional<QString> tipAnswer = co_await std::move(tipCall);
    const std::optional<QString> priceAnswer = co_await std::move(priceCall);
    BigInt tip = parseHexWei(tipAnswer);
    BigInt gasPrice = parseHexWei(priceAnswer);
    if (gasPrice == 0) gasPrice = fallbackGasPrice(chainId);
    if (tip == 0) tip = gweiToBigInt(1);
    BigInt baseFee = gasPrice - tip;
    if (baseFee < 0) baseFee = gasPrice;

    GasSpeedOptions options;
    for (const TierRow& row : kTierRows) {
        GasSpeedOption option;
        option.speed = row.tier;
        option.label = QString::fromUtf8(row.label);
        option.emoji = QString::fromUtf8(row.emoji);
        option.baseFee = baseFee;
        option.maxPriorityFeePerGas = gweiToBigInt(row.tipGwei);
        option.maxFeePerGas = baseFee + option.maxPriorityFeePerGas;
        option.etaLabel = QString::fromUtf8(row.eta);
        option.feeUsd = feeOf(gasLimit, option.maxFeePerGas, nativePrice);
        options.insert(row.tier, option);
    }
    co_return options;
}

// ---- custom inputs ---------------------------------------------------------------------------

std::optional<BigInt> parseGweiInput(const QString& text)
{
    const QString normalized = normalizeLocalizedDecimalInput(text);
    if (normalized.size() > kGweiInputMaxLength || !isPlainDecimalInput(normalized)) return std::nullopt;
    // One digit more than wei, to round to the nearest.
    const std::optional<BigInt> tenths = tryParseDecimalToAtomicUnits(normalized, 10);
    if (!tenths) return std::nullopt;
    const BigInt wei = (*tenths + 5) / 10;
    if (wei <= 0) return std::nullopt;
    return wei;
}

QString weiToGweiText(const BigInt& wei)
{
    return QString::number(approximateAtomicUnits(wei, 9), 'f', 2);
}

GasCustomInput customGasOption(const QString& maxFeeText, const QString& tipText, const BigInt& baseFee,
                               const BigInt& gasLimit, double nativePrice)
{
    GasCustomInput result;
    const std::optional<BigInt> maxFee = parseGweiInput(maxFeeText);
    const std::optional<BigInt> tip = parseGweiInput(tipText);
    if (!maxFee) result.maxFeeError = QStringLiteral("Max fee must be a number of Gwei above zero");
    if (!tip) result.tipError = QStringLiteral("Priority tip must be a number of Gwei above zero");
    if (!maxFee || !tip) return result;
    if (*tip > *maxFee) {
        result.tipError = QStringLiteral("Priority tip cannot exceed max fee");
        return result;
    }
    if (*maxFee < baseFee) {
        result.warning = QStringLiteral("Max fee is below the current base fee (") + weiToGweiText(baseFee) +
                         QStringLiteral(" Gwei); the transaction may wait until fees fall.");
    }
    const TierRow& row = kTierRows[3];
    GasSpeedOption option;
    option.speed = GasSpeedTier::custom;
    option.label = QString::fromUtf8(row.label);
    option.emoji = QString::fromUtf8(row.emoji);
    option.baseFee = baseFee;
    option.maxFeePerGas = *maxFee;
    option.maxPriorityFeePerGas = *tip;
    option.etaLabel = QString::fromUtf8(row.eta);
    option.feeUsd = feeOf(gasLimit, *maxFee, nativePrice);
    result.option = option;
    return result;
}

// ---- tile ------------------------------------------------------------------------------------

GasSpeedTile::GasSpeedTile(QWidget* parent) : Pressable(parent), m_animation(new QVariantAnimation(this))
{
    setInkRadius(12);
    setHaptic(HapticKind::selectionClick);
    m_animation->setDuration(180);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toReal();
        update();
    });
}

void GasSpeedTile::setOption(const GasSpeedOption& option, const QString& feeText)
{
    m_option = option;
    m_feeText = feeText;
    setAccessibleName(option.label + QStringLiteral(" ") + option.etaLabel + QStringLiteral(" ") + feeText);
    update();
}

void GasSpeedTile::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    m_animation->stop();
    if (!isVisible()) {
        m_highlight = selected ? 1 : 0;
        update();
        return;
    }
    m_animation->setStartValue(m_highlight);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
}

void GasSpeedTile::paintContent(QPainter& p)
{
    const AppTheme& t = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = WalletUiColors::primary();
    const qreal width = 1 + 0.5 * m_highlight;
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    if (m_highlight > 0) p.fillPath(shape, WalletUiColors::at(primary, 0.12 * m_highlight));
    paintInk(p, shape);
    const QColor grey = WalletUiColors::at(t.outlineVariant, 0.8);
    QColor border;
    border.setRgbF(grey.redF() + (primary.redF() - grey.redF()) * m_highlight,
                   grey.greenF() + (primary.greenF() - grey.greenF()) * m_highlight,
                   grey.blueF() + (primary.blueF() - grey.blueF()) * m_highlight,
                   grey.alphaF() + (1 - grey.alphaF()) * m_highlight);
    p.setPen(QPen(border, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);

    const QColor accent = m_selected ? primary : t.onSurface;
    qreal y = 10;
    auto line = [&](const QString& text, const TextStyle& style, const QColor& color) {
        QFont font = t.font(style);
        p.setFont(font);
        p.setPen(color);
        const QFontMetricsF metrics(font);
        const QRectF row(4, y, box.width() - 8, metrics.height());
        p.drawText(row, Qt::AlignHCenter | Qt::AlignVCenter,
                   metrics.elidedText(text, Qt::ElideRight, row.width()));
        y += metrics.height() + 2;
    };
    line(m_option.emoji, t.titleLarge, t.onSurface);
    line(m_option.label, t.labelMedium.withWeight(700), accent);
    line(m_option.etaLabel, t.labelSmall, QColor::fromRgba(WalletUiColors::muted));
    line(m_feeText, t.labelMedium.withWeight(600), m_selected ? primary : t.onSurfaceVariant);
}

// ---- selector --------------------------------------------------------------------------------

GasSpeedSelector::GasSpeedSelector(Config config, std::function<void(const GasSpeedOption&)> onChanged,
                                   QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_onChanged(std::move(onChanged)),
      m_service(m_config.timeout), m_selected(m_config.initialSpeed)
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new FuelGlyph(this));
    header->addWidget(plainLabel(QStringLiteral("Gas Speed"), t.titleMedium.withWeight(700), this));
    header->addStretch();
    m_refresh = new IconButton(
        [](QPainter& p, const QRectF& box, const QColor& color) { UiIcon(Glyph::refresh).paint(p, box, color); },
        QStringLiteral("Refresh gas prices"), [this] { fetchGasOptions(); }, this);
    m_refresh->setObjectName(QStringLiteral("gasSelectorRefresh"));
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_loadingRow = new QWidget(this);
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 4, 0, 4);
    loading->setSpacing(8);
    loading->addWidget(new ProgressRing(16, 2, m_loadingRow));
    loading->addWidget(plainLabel(QStringLiteral("Fetching gas prices\u2026"), t.bodySmall.withColor(muted), m_loadingRow));
    loading->addStretch();
    column->addWidget(m_loadingRow);

    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(QStringLiteral("gasSelectorError"));
    auto* errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(8);
    errorRow->addWidget(new WarningGlyph(m_errorRow));
    m_errorText = plainLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)), m_errorRow);
    errorRow->addWidget(m_errorText, 1);
    auto* retry = new TextAction(QStringLiteral("Retry"), [this] { fetchGasOptions(); }, m_errorRow);
    retry->setObjectName(QStringLiteral("gasSelectorRetry"));
    errorRow->addWidget(retry);
    column->addWidget(m_errorRow);

    m_tileRow = new QWidget(this);
    auto* tiles = new QHBoxLayout(m_tileRow);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(8);
    for (GasSpeedTier tier : kAllGasSpeedTiers) {
        auto* tile = new GasSpeedTile(m_tileRow);
        tile->setObjectName(QStringLiteral("gasTile_") + gasSpeedTierName(tier));
        tile->setOnTap([this, tier] { selectSpeed(tier); });
        tiles->addWidget(tile, 1);
        m_tiles[size_t(tier)] = tile;
    }
    column->addWidget(m_tileRow);

    m_customBox = new QWidget(this);
    auto* custom = new QVBoxLayout(m_customBox);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(6);
    custom->addWidget(plainLabel(QStringLiteral("Custom gas (Gwei)"), t.labelLarge.withWeight(600), m_customBox));
    auto* inputs = new QHBoxLayout;
    inputs->setSpacing(12);
    auto gweiField = [&](const QString& label, const char* name) {
        auto* field = new QWidget(m_customBox);
        auto* fieldColumn = new QVBoxLayout(field);
        fieldColumn->setContentsMargins(0, 0, 0, 0);
        fieldColumn->setSpacing(2);
        fieldColumn->addWidget(plainLabel(label, t.labelSmall.withColor(muted), field));
        auto* row = new QHBoxLayout;
        auto* edit = new QLineEdit(field);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setFrame(false);
        edit->setMaxLength(kGweiInputMaxLength);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        row->addWidget(edit, 1);
        row->addWidget(plainLabel(QStringLiteral("Gwei"), t.bodySmall.withColor(muted), field));
        fieldColumn->addLayout(row);
        inputs->addWidget(field, 1);
        connect(edit, &QLineEdit::textEdited, this, [this] { onCustomEdited(); });
        return edit;
    };
    m_maxFee = gweiField(QStringLiteral("Max fee"), "gasMaxFeeInput");
    m_tip = gweiField(QStringLiteral("Priority tip"), "gasTipInput");
    custom->addLayout(inputs);
    m_customError = plainLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::error)), m_customBox);
    m_customError->setObjectName(QStringLiteral("gasCustomError"));
    m_customError->setWordWrap(true);
    custom->addWidget(m_customError);
    m_customWarning = plainLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(WalletUiColors::warning)), m_customBox);
    m_customWarning->setObjectName(QStringLiteral("gasCustomWarning"));
    m_customWarning->setWordWrap(true);
    custom->addWidget(m_customWarning);
    column->addWidget(m_customBox);
    if (m_config.initialOptions && !m_config.initialOptions->isEmpty()) {
        m_options = m_config.initialOptions;
        m_loading = false;
        m_started = true;
        const GasSpeedOption& standard = m_options->value(GasSpeedTier::standard);
        m_maxFee->setText(weiToGweiText(standard.maxFeePerGas));
        m_tip->setText(weiToGweiText(standard.maxPriorityFeePerGas));
    }
    refresh();
}

QString GasSpeedSelector::feeText(double fee) const
{
    if (!(fee > 0)) return QStringLiteral("\u2014");
    return fiatSymbol(m_config.currencyCode) + QString::number(fee, 'f', 3);
}

void GasSpeedSelector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    fetchGasOptions();
}

QCoro::Task<void> GasSpeedSelector::fetchGasOptions()
{
    QPointer<GasSpeedSelector> self(this);
    m_started = true;
    m_loading = true;
    m_error.reset();
    refresh();
    std::optional<GasSpeedOptions> fetched;
    try {
        QCoro::Task<GasSpeedOptions> fetching =
            m_service.fetchGasOptions(m_config.chainId, m_config.gasLimit, m_config.rpcUrl, m_config.nativePrice);
        fetched = co_await std::move(fetching);
    } catch (...) {
        Logger::error(QStringLiteral("GasSpeedSelector._fetchGasOptions: "), std::current_exception());
    }
    if (!self) co_return;
    m_loading = false;
    if (!fetched) {
        m_error = QStringLiteral("Could not fetch gas prices");
        refresh();
        co_return;
    }
    const GasSpeedOption& standard = fetched->value(GasSpeedTier::standard);
    m_maxFee->setText(weiToGweiText(standard.maxFeePerGas));
    m_tip->setText(weiToGweiText(standard.maxPriorityFeePerGas));
    m_options = std::move(*fetched);
    refresh();
    notifyChanged();
}

void GasSpeedSelector::selectSpeed(GasSpeedTier tier)
{
    m_selected = tier;
    refresh();
    notifyChanged();
}

void GasSpeedSelector::onCustomEdited()
{
    refresh();
    notifyChanged();
}

void GasSpeedSelector::notifyChanged()
{
    if (!m_options || !m_onChanged) return;
    if (m_selected != GasSpeedTier::custom) {
        m_onChanged(m_options->value(m_selected));
        return;
    }
    const GasCustomInput custom = customGasOption(m_maxFee->text(), m_tip->text(),
                                                  m_options->value(GasSpeedTier::standard).baseFee,
                                                  m_config.gasLimit, m_config.nativePrice);
    // A refused input reports nothing: the parent keeps the last valid option.
    if (custom.option) m_onChanged(*custom.option);
}

void GasSpeedSelector::refresh()
{
    m_refresh->setVisible(!m_loading && m_options.has_value());
    m_loadingRow->setVisible(m_loading);
    m_errorRow->setVisible(!m_loading && m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    const bool showTiles = !m_loading && !m_error && m_options.has_value();
    m_tileRow->setVisible(showTiles);
    if (m_options) {
        const GasCustomInput custom = customGasOption(m_maxFee->text(), m_tip->text(),
                                                      m_options->value(GasSpeedTier::standard).baseFee,
                                                      m_config.gasLimit, m_config.nativePrice);
        for (GasSpeedTier tier : kAllGasSpeedTiers) {
            GasSpeedOption option = m_options->value(tier);
            if (tier == GasSpeedTier::custom && custom.option) option = *custom.option;
            const bool refused = tier == GasSpeedTier::custom && !custom.option;
            m_tiles[size_t(tier)]->setOption(option, refused ? QStringLiteral("\u2014") : feeText(option.feeUsd));
            m_tiles[size_t(tier)]->setSelected(tier == m_selected);
        }
        QStringList errors;
        if (custom.maxFeeError) errors << *custom.maxFeeError;
        if (custom.tipError) errors << *custom.tipError;
        m_customError->setText(errors.join(u'\n'));
        m_customError->setVisible(!errors.isEmpty());
        m_customWarning->setText(custom.warning.value_or(QString()));
        m_customWarning->setVisible(custom.warning.has_value());
    }
    m_customBox->setVisible(showTiles && m_selected == GasSpeedTier::custom);
}

} // namespace corvane
