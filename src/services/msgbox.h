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

}  // namespace svc
