#include "platform/preferences_store.h"

#include "platform/facility_slot.h"

namespace corvane {

namespace {
FacilitySlot<PreferencesStore>& slot()
{
    static FacilitySlot<PreferencesStore> s("PreferencesStore");
    return s;
}
} // namespace

PreferencesStore& PreferencesStore::instance() { return slot().get(); }
void PreferencesStore::install(std::shared_ptr<PreferencesStore> store) { slot().install(std::move(store)); }
bool PreferencesStore::isInstalled() { return slot().installed(); }

} // namespace corvane
