// Message boxes. Console programs write the text to standard error and take the
// default answer; a windowed program installs a hook that shows a dialog.
#pragma once

namespace platform {

enum class MessageIcon { kError = 1, kQuestion = 2, kWarning = 3, kInformation = 4 };

// An OK box, or a question whose default answer is Yes or No.
enum class MessageButtons { kOk, kYesNo, kYesNoDefaultNo };

inline constexpr int kAnswerNo = 0;
inline constexpr int kAnswerYes = 1;
inline constexpr int kAnswerOk = 1;

// With this variable set to "yes", "no" or "ok" every box writes its caption and text to
// standard error and gets that answer without being shown ("ok": OK, or a question's default).
inline constexpr const char *kTestAnswerVariable = "TARNEL_TEST_MSGBOX";

// Answers kAnswerOk, kAnswerYes or kAnswerNo.
using MessageBoxHook = int (*)(const char *text, const char *caption, MessageIcon icon,
                               MessageButtons buttons);

// Returns the hook that was installed before (null for standard error).
MessageBoxHook set_message_box_hook(MessageBoxHook hook);

// Shows a box and returns the answer; without a hook the default answer.
int message_box(const char *text, const char *caption, MessageIcon icon,
                MessageButtons buttons = MessageButtons::kOk);

} // namespace platform
