#include "platform/file_picker.h"

#include "platform/facility_slot.h"

namespace corvane {

namespace {
FacilitySlot<FilePicker>& pickerSlot()
{
    static FacilitySlot<FilePicker> s("FilePicker");
    return s;
}
} // namespace

FilePicker& FilePicker::instance() { return pickerSlot().get(); }
void FilePicker::install(std::shared_ptr<FilePicker> picker) { pickerSlot().install(std::move(picker)); }
bool FilePicker::isInstalled() { return pickerSlot().installed(); }

} // namespace corvane
