#pragma once

#include "ui_kit/ui_icon.h"

namespace corvane::contact_icons {

/// Line icons of the address book and the recipient step, tintable like the built-in glyphs.
UiIcon verifiedUser();
UiIcon personOutline();
UiIcon personAdd();
UiIcon contacts();
UiIcon history();
UiIcon moreVertical();

} // namespace corvane::contact_icons
