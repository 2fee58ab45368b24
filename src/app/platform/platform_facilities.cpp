// Slots of the small facilities that have no code of their own in App.
#include "platform/clipboard.h"
#include "platform/facility_slot.h"
#include "platform/haptics.h"
#include "platform/share_service.h"
#include "platform/url_launcher.h"

namespace corvane {

namespace {
FacilitySlot<UrlLauncher>& launcherSlot()
{
    static FacilitySlot<UrlLauncher> s("UrlLauncher");
    return s;
}
FacilitySlot<Clipboard>& clipboardSlot()
{
    static FacilitySlot<Clipboard> s("Clipboard");
    return s;
}
FacilitySlot<ShareService>& shareSlot()
{
    static FacilitySlot<ShareService> s("ShareService");
    return s;
}
std::shared_ptr<Haptics>& hapticsSlot()
{
    static std::shared_ptr<Haptics> h = std::make_shared<Haptics>();
    return h;
}
} // namespace

UrlLauncher& UrlLauncher::instance() { return launcherSlot().get(); }
void UrlLauncher::install(std::shared_ptr<UrlLauncher> launcher) { launcherSlot().install(std::move(launcher)); }
bool UrlLauncher::isInstalled() { return launcherSlot().installed(); }

Clipboard& Clipboard::instance() { return clipboardSlot().get(); }
void Clipboard::install(std::shared_ptr<Clipboard> clipboard) { clipboardSlot().install(std::move(clipboard)); }
bool Clipboard::isInstalled() { return clipboardSlot().installed(); }

ShareService& ShareService::instance() { return shareSlot().get(); }
void ShareService::install(std::shared_ptr<ShareService> share) { shareSlot().install(std::move(share)); }
bool ShareService::isInstalled() { return shareSlot().installed(); }

Haptics& Haptics::instance() { return *hapticsSlot(); }
void Haptics::install(std::shared_ptr<Haptics> haptics)
{
    hapticsSlot() = haptics ? std::move(haptics) : std::make_shared<Haptics>();
}

} // namespace corvane
