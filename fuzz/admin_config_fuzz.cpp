// The operator's admin configuration document, as its web host or a cached copy gives it.
#include "core/config/admin_config_model.h"
#include "core/config/http_admin_config_service.h"
#include "support/fuzz_support.h"
#include "utils/errors.h"

#include <QJsonDocument>

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65536) return 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return 0;
    const QJsonObject json = document.object();

    AdminConfigModel model;
    try {
        model = AdminConfigModel::fromJson(json);
    } catch (const FormatError&) {
        return 0;
    }
    for (const AdminChainConfig& chain : model.enabledAdminChains()) (void)model.tokensForChain(chain.chainId);

    // The written form reads back as itself, and the cached form holds no API key.
    const QJsonObject written = model.toJson();
    fuzz::check(AdminConfigModel::fromJson(written).toJson() == written, "toJson does not read back");
    if (const auto stripped = HttpAdminConfigService::withoutSecrets(json)) {
        for (const QString& key : AdminConfigModel::apiKeyDocumentKeys())
            fuzz::check(!stripped->contains(key), "an API key is left in the cached copy");
    }
    return 0;
}
