#pragma once

#include "platform/file_picker.h"

namespace corvane {

/// Opens files through QFileDialog, as a window-modal dialog that does not block the event
/// loop's other work.
class QtFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> pickFileToOpen(Request request) override;
};

} // namespace corvane
