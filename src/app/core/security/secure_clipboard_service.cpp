#include "core/security/secure_clipboard_service.h"

#include "platform/clipboard.h"

namespace corvane {

QCoro::Task<void> SecureClipboardService::copyText(QString text)
{
    Clipboard::instance().setText(text);
    co_return;
}

} // namespace corvane
