// Message boxes. Console programs write the text to standard error and take the
// default answer; a windowed program installs a hook that shows a dialog.
#pragma once

namespace platform {

enum class MessageIcon { kError = 1, kQuestion = 2, kWarning = 3, kInformation = 4 };

// Answers 1 for OK.
using MessageBoxHook = int (*)(const char *text, const char *caption, MessageIcon icon);

// Returns the hook that was installed before (null for standard error).
MessageBoxHook set_message_box_hook(MessageBoxHook hook);

// Shows an OK box and returns the answer (1 when there is no hook).
int message_box(const char *text, const char *caption, MessageIcon icon);

} // namespace platform
