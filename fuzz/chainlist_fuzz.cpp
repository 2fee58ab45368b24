// The public chain list document and the chain references the user types: an imported chain
// is the one asked for, with a name, a coin symbol and only reachable http(s) endpoints, and
// nothing throws.
#include "core/chainlist_import_service.h"
#include "support/fuzz_support.h"
#include "utils/url_checks.h"

#include <memory>

using namespace corvane;

namespace {

// Splits the input into a typed reference and the document the host answers, imports the chain and
// checks what comes back. parseChainIdReference reads the same text first and serves as the
// yardstick: it settles whether a request may go out at all and which chain id the result must
// carry. isUsableEndpoint then judges each RPC address, refusing those with a ${ placeholder still
// to be filled in.
bool isUsableEndpoint(const QString& url)
{
    return isHttpUrl(url) && !url.contains(u"${") && url == url.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// The first line: the reference as typed. The rest: the document the host answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65536) return 0;
    const QByteArray input = fuzz::bytes(data, size);
    // Only the first newline splits, so later ones stay in the document. Without one, the whole
    // input is the reference and the host answers with an empty body.
    const qsizetype newline = input.indexOf('\n');
    const QString reference = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QByteArray document = newline < 0 ? QByteArray() : input.mid(newline + 1);

    int requests = 0;
    fuzz::ScriptedHttpClient client([&](const HttpRequest&) {
        ++requests;
        HttpResponse response;
        response.status = 200;
        response.body = document;
        return response;
    });
    ChainListImportService service(client, QUrl(QStringLiteral("https://chains.invalid")));
    const std::optional<qint64> asked = ChainListImportService::parseChainIdReference(reference);
    fuzz::check(!asked || *asked >= 0, "a negative chain id from a reference");
    const std::optional<ChainModel> chain = fuzz::await(service.importByReference(reference));
    // The import runs even for a reference that names no chain, to show that it is turned down
    // before anything is sent.
    if (!asked) {
        fuzz::check(requests == 0, "a request for a reference that names no chain");
        fuzz::check(!chain, "a chain for a reference that names none");
        return 0;
    }
    // The document may be malformed or lack the chain asked for, so an empty result is a valid
    // outcome here.
    if (!chain) return 0;
    fuzz::check(chain->chainId == *asked, "a chain other than the one asked for");
    fuzz::check(!chain->name.isEmpty() && chain->name == chain->name.trimmed(), "a chain without a trimmed name");
    fuzz::check(!chain->symbol.isEmpty() && chain->symbol == chain->symbol.toUpper(), "a coin symbol empty or not upper case");
    fuzz::check(isUsableEndpoint(chain->rpcUrl), "an endpoint that cannot be called");
    for (const QString& url : chain->rpcUrls) fuzz::check(isUsableEndpoint(url), "a further endpoint that cannot be called");
    fuzz::check(chain->explorerUrl.isEmpty() || isHttpUrl(chain->explorerUrl), "an explorer that is no web address");
    fuzz::check(chain->isCustom && chain->chainFamily == ChainFamily::evm, "an imported chain that is not a custom EVM network");
    fuzz::check(!chain->coingeckoId.has_value(), "an imported chain with a price id");
    return 0;
}
