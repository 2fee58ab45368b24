// Image files a user opens or drops on the QR screen, read for their one QR code.
#include "core/qr/qr_image_decoder.h"
#include "support/fuzz_support.h"

using namespace corvane;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 64 * 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024) return 0;
    const QrImageDecoder::Result result = QrImageDecoder::decodeEncoded(fuzz::bytes(data, size));
    fuzz::check(result.outcome == QrImageDecoder::Outcome::decoded || result.text.isEmpty(), "text without a code");
    fuzz::check(result.outcome != QrImageDecoder::Outcome::decoded || result.message().isEmpty(),
                "a message for a decoded code");
    return 0;
}
