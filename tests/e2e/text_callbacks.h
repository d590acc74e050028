// Scenario callbacks for the message-window tests that report what the
// engine hands them as message boxes: "moji X Y W H D S" ($cb_moji_out),
// "pause X Y", "name NAME", "face NAME", "erase", and the console's "make",
// "on", "off", "cls", "break". One function per line, so a test can replace
// one of them ("add" appends " N" to a string: the others build their lines
// with it). $cb_moji_out returns the global moji_result (non-zero: the
// player clicked to finish the page).
#pragma once

#include <string>
#include <vector>

namespace textcb {

inline const std::vector<std::string> kReportFunctions = {
    "function add(_s, _v) { _n = string_from_int(_v); _t = string_concat(_s, \" \"); _r = string_concat(_t, _n); return _r; }",
    "function $cb_moji_out(_x, _y, _w, _h, _d, _s) { _m = \"moji\"; _m = add(_m, _x); _m = add(_m, _y); "
    "_m = add(_m, _w); _m = add(_m, _h); _m = add(_m, _d); _m = add(_m, _s); MESSAGE_BOX(_m); return moji_result; }",
    "function $cb_pause(_x, _y) { _m = \"pause\"; _m = add(_m, _x); _m = add(_m, _y); MESSAGE_BOX(_m); }",
    "function $cb_name_disp(_n) { _m = string_concat(\"name \", _n); MESSAGE_BOX(_m); }",
    "function $cb_face_disp(_n) { _m = string_concat(\"face \", _n); MESSAGE_BOX(_m); }",
    "function $cb_face_erase(_n) { MESSAGE_BOX(\"erase\"); }",
    "function $cb_console_make() { MESSAGE_BOX(\"make\"); }",
    "function $cb_console_on() { MESSAGE_BOX(\"on\"); }",
    "function $cb_console_off() { MESSAGE_BOX(\"off\"); }",
    "function $cb_console_cls() { MESSAGE_BOX(\"cls\"); }",
    "function $cb_console_break() { MESSAGE_BOX(\"break\"); }",
};

// The reporting functions, without those that functions defines itself, after functions.
inline std::string with_report_functions(const std::string& functions) {
  std::string all = functions;
  for (const std::string& f : kReportFunctions)
    if (functions.find(f.substr(0, f.find('(') + 1)) == std::string::npos) all += "\n" + f;
  return all + "\n";
}

// The boxes of a run's stderr, in order ("box: " taken off).
inline std::vector<std::string> boxes(const std::string& err) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = err.find("box: ", pos)) != std::string::npos) {
    if (pos > 0 && err[pos - 1] != '\n') {
      pos += 5;
      continue;
    }
    const size_t end = err.find('\n', pos);
    out.push_back(err.substr(pos + 5, end == std::string::npos ? std::string::npos : end - pos - 5));
    pos = end == std::string::npos ? err.size() : end;
  }
  return out;
}

}  // namespace textcb
