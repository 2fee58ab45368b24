#include "core/typed_data_preview.h"

#include "core/evm/json_rpc_quantity.h"
#include "utils/dapp_json.h"
#include "utils/errors.h"
#include "utils/untrusted_text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrent>
#include <exception>

namespace corvane {

namespace {

// Shown lengths of what a page wrote; the sheet cuts values again where it lays them out.
constexpr int kNameLimit = 200;
constexpr int kValueLimit = 2000;

QString shown(const QString& text, int limit) { return untrusted_text::escapeForDisplay(text, limit); }

InvalidArgumentError invalidPayload() { return InvalidArgumentError(QStringLiteral("Invalid typed data payload")); }

void readDomain(const DappJson& domain, TypedDataPreview& preview)
{
    if (const DappJson* name = domain.member(u"name"); name && !name->isNull()) {
        if (!name->isString()) throw FormatError(QStringLiteral("Invalid typed data domain name"));
        preview.domainName = shown(name->text.trimmed(), kNameLimit);
    }
    if (const DappJson* version = domain.member(u"version"); version && !version->isNull())
        preview.domainVersion = shown(version->textForm().trimmed(), kNameLimit);
    if (const DappJson* contract = domain.member(u"verifyingContract"); contract && !contract->isNull())
        preview.verifyingContract = shown(contract->textForm().trimmed(), kNameLimit);
    if (const DappJson* chain = domain.member(u"chainId"); chain && !chain->isNull()) {
        try {
            preview.domainChainId = parseJsonRpcQuantityJson(chain->raw());
        } catch (const AppError&) {
            throw FormatError(QStringLiteral("Invalid typed data chainId"));
        }
    }
}

void readLegacyEntries(const DappJson& root, TypedDataPreview& preview)
{
    QList<const DappJson*> entries;
    if (root.isArray()) {
        for (const DappJson& item : root.items) entries.append(&item);
    } else {
        entries.append(&root);
    }
    for (const DappJson* entry : entries) {
        const DappJson* name = entry->member(u"name");
        const DappJson* type = entry->member(u"type");
        const DappJson* value = entry->member(u"value");
        if (!name || !name->isString() || !type || !type->isString() || !value) throw invalidPayload();
        preview.rows.append({shown(name->text, kNameLimit), shown(type->text, kNameLimit), shown(value->textForm(), kValueLimit)});
    }
}

} // namespace

TypedDataPreview readTypedDataPreview(QByteArray paramJson, QString method)
{
    TypedDataPreview preview;
    preview.version = typedDataSignVersionForMethod(method);
    preview.payload = TypedDataSigner::normalizePayloadJson(paramJson);
    const std::optional<DappJson> root = DappJson::parse(preview.payload.toUtf8());
    if (!root) throw invalidPayload();
    if (preview.version == TypedDataSignVersion::v1) {
        // A legacy request is a list of entries; an EIP-712 object sent under the legacy method
        // would be hashed as something else than what the page meant.
        if (!root->isArray()) throw invalidPayload();
        readLegacyEntries(*root, preview);
    } else {
        if (!root->isObject()) throw invalidPayload();
        if (const DappJson* domain = root->member(u"domain"); domain && domain->isObject()) readDomain(*domain, preview);
        if (const DappJson* type = root->member(u"primaryType"); type && type->isString())
            preview.primaryType = shown(type->text, kNameLimit);
        if (const DappJson* message = root->member(u"message"); message && message->isObject()) {
            for (const auto& [key, value] : message->members)
                preview.rows.append({shown(key, kNameLimit), QString(), shown(value.textForm(), kValueLimit)});
        }
    }
    // What cannot be hashed is refused now, not after the user approved it.
    (void)TypedDataSigner::hash(preview.payload, preview.version);
    preview.risk = SignatureRiskService::instance().evaluate(method, preview.payload);
    return preview;
}

QCoro::Task<TypedDataPreview> readTypedDataPreviewOffThread(QByteArray paramJson, QString method)
{
    struct Outcome {
        TypedDataPreview preview;
        std::exception_ptr failure;
    };
    QFuture<Outcome> reading = QtConcurrent::run([json = std::move(paramJson), method = std::move(method)] {
        Outcome outcome;
        try {
            outcome.preview = readTypedDataPreview(json, method);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    Outcome outcome = co_await reading;
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    co_return std::move(outcome.preview);
}

} // namespace corvane
