#pragma once
// Lets a dialog-like window take keyboard navigation (Tab, Enter) before a message is
// dispatched, the way IsDialogMessage does it.

#include <windows.h>

using THookDialogMessage = bool (*)(MSG* Message);
void SetDialogMessageHook(THookDialogMessage Hook);
