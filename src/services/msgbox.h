// The standard message boxes (owner = the main window, caption = its title),
// framed by the window layer's before and after steps (upcalls.h).
#pragma once

namespace svc {

// OK/Cancel box, window brought forward; true for OK.
bool MsgBoxOkCancel(const char* text_sjis);
// Plain OK box.
void MsgBoxInfo(const char* text_sjis);
// OK box with the error icon, window brought forward.
void MsgBoxError(const char* text_sjis);
// Yes/No box (the quit confirmation, the abnormal-termination question); true for Yes.
bool MsgBoxYesNo(const char* text_sjis, const char* caption_sjis = nullptr);

// Repeated error reports hidden: while on, an error report (MsgBoxError, the
// script error report) whose text was already shown since the last
// msgbox_forget_shown() is not shown again and answers OK. The main loop
// turns it on while "start" keeps ending without waiting, so that each
// distinct report of a broken title is shown once, not once per restart.
// The title's own boxes are always shown.
void msgbox_hide_repeats(bool on);
// For an error report about to be shown: true when it is such a hidden
// repeat (not to be shown); otherwise its text is remembered.
bool msgbox_hidden_repeat(const char* text_sjis);
void msgbox_forget_shown();
void msgbox_reset();

}  // namespace svc
