// morlin-pack: archives and compressed containers for Morlin titles.
//
//   morlin-pack build --layout plain|keyed|ac|ad OUT (FOLDER | @LIST | FILE...)
//   morlin-pack list [--names FILE] ARCHIVE
//   morlin-pack extract [--names FILE] ARCHIVE OUTDIR [MEMBER...]
//   morlin-pack compress --kind 1|2|3|cpx|cx|32bc IN OUT
//   morlin-pack expand IN OUT
//
// Member names are written in Shift-JIS; host file names (UTF-8) are converted.
// A list file has one host path per line, optionally followed by a tab and
// the member name to store it under. The keyed layout stores no names, only
// their keys: --names gives candidate names (one a line) to label its members.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/container_pack.h"
#include "common/tool_cli.h"
#include "data/container.h"
#include "data/pakdir.h"
#include "platform/textconv.h"

namespace fs = std::filesystem;

namespace {

// Builds, lists and unpacks archives, and packs or expands single containers, one command a run.
// For build, collect turns the arguments into members, prepare checks and orders them for the
// layout, and cmd_build writes the directory and data into one buffer. list and extract first let
// take_names fill g_key_names, then parse the archive and name each member through member_label,
// so take_names has to run before any label is made. Names are Shift-JIS inside members and UTF-8
// in messages and labels. Errors end the process in die or usage instead of being returned.
struct Member {
  std::string host;   // file to read
  std::string name;   // Shift-JIS member name
  uint32_t key = 0;   // keyed: name key; AD: name check
  // The 8.3 form, filled by prepare for the plain and keyed layouts. The plain directory stores
  // it; for keyed it only proves that the name fits.
  uint8_t fixed[12] = {};
};

// Ends the process at any depth, so the helpers below return only on success.
[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "morlin-pack: %s\n", msg.c_str());
  std::exit(1);
}

const char kUsage[] =
    "usage: morlin-pack build --layout plain|keyed|ac|ad OUT (FOLDER | @LIST | FILE...)\n"
    "       morlin-pack list [--names FILE] ARCHIVE\n"
    "       morlin-pack extract [--names FILE] ARCHIVE OUTDIR [MEMBER...]\n"
    "       morlin-pack compress --kind 1|2|3|cpx|cx|32bc IN OUT\n"
    "       morlin-pack expand IN OUT\n"
    "  build     an archive of the files of FOLDER, of a list file (one path a line,\n"
    "            optionally a tab and the member name), or of the files given\n"
    "  list      the members: offset, size (and the AD layout's name check), name\n"
    "  extract   the members (or those named) into OUTDIR\n"
    "  compress  one file into a compressed container; expand: back\n"
    "  --names   names to label the members of a keyed archive (it stores only keys)\n"
    "  --help, --version\n";

[[noreturn]] void usage(const std::string& what = "") { toolcli::usage_error("morlin-pack", what, kUsage); }

// An unreadable file ends the run, so an empty result means an empty file.
std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) die("cannot write " + path);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  if (!out) die("cannot write " + path);
}

void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
// put16 keeps only the low 16 bits of its argument, so x needs no mask: 0x00012345 is written as
// 45 23 01 00.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  put16(v, at, x);
  put16(v, at + 2, x >> 16);
}

std::string shown(const std::string& sjis) { return plat::sjis_to_utf8(sjis); }

// Names are converted here once; the later length checks therefore count Shift-JIS bytes, not
// characters.
Member make_member(const std::string& host, const std::string& name_utf8) {
  Member m;
  m.host = host;
  if (!plat::utf8_to_sjis(name_utf8, &m.name)) die("member name " + name_utf8 + " has no Shift-JIS form");
  return m;
}

// Takes one of three input forms. A single argument is tried as a folder first, then as @LIST;
// otherwise each argument must be a regular file. An empty outcome ends the run, so callers get at
// least one member.
std::vector<Member> collect(const std::vector<std::string>& inputs) {
  std::vector<Member> members;
  if (inputs.size() == 1 && fs::is_directory(inputs[0])) {
    std::vector<fs::path> files;
    // Only regular files directly in the folder are taken; subfolders are not entered.
    for (const auto& e : fs::directory_iterator(inputs[0]))
      if (e.is_regular_file()) files.push_back(e.path());
    // The order of a directory listing is unspecified. Sorting makes the same folder give the same
    // archive, which counts most for the plain layout, where prepare leaves the order alone.
    std::sort(files.begin(), files.end());
    for (const auto& p : files) members.push_back(make_member(p.string(), p.filename().string()));
  } else if (inputs.size() == 1 && inputs[0].size() > 1 && inputs[0][0] == '@') {
    std::string list = inputs[0].substr(1);
    std::ifstream in(list);
    if (!in) die("cannot read list " + list);
    // Relative paths in a list count from the folder of the list, not from the current one.
    fs::path base = fs::path(list).parent_path();
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
      // Counted before blank lines and # lines are skipped, so the number in an error matches the
      // line in an editor.
      ++lineno;
      // Lists with CRLF line ends would otherwise carry the \r into the path or name.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::string path = line, name;
      size_t tab = line.find('\t');
      // A line "img/a.ed8", tab, "TITLE.ED8" reads img/a.ed8 and stores it as TITLE.ED8. With no
      // tab, or nothing after it, the file's own name is used.
      if (tab != std::string::npos) {
        path = line.substr(0, tab);
        name = line.substr(tab + 1);
      }
      fs::path p = fs::path(path).is_absolute() ? fs::path(path) : base / path;
      if (!fs::is_regular_file(p)) die(list + ":" + std::to_string(lineno) + ": no file " + p.string());
      members.push_back(make_member(p.string(), name.empty() ? p.filename().string() : name));
    }
  } else {
    for (const auto& s : inputs) {
      if (!fs::is_regular_file(s)) die("no file " + s);
      members.push_back(make_member(s, fs::path(s).filename().string()));
    }
  }
  if (members.empty()) die("nothing to pack");
  return members;
}

// Checks each name against the layout's limits and sorts the members as the
// layout's lookup needs.
void prepare(std::vector<Member>& ms, res::PakLayout layout) {
  for (Member& m : ms) {
    const std::string& n = m.name;
    // The bytes must be unsigned: as signed char, Shift-JIS bytes from 0x80 up would be negative
    // and count as control characters.
    for (unsigned char c : n)
      if (c <= 0x20 || c == '\\' || c == '/' || c == ':')
        die("member name \"" + shown(n) + "\" contains a space, control character or path separator");
    switch (layout) {
      case res::PAK_PLAIN:
      case res::PAK_KEYED:
        // A fixed form that begins with a space has an empty base, as a name like ".ED8" would.
        if (!res::pak_fixed_name(n.c_str(), m.fixed) || m.fixed[0] == ' ')
          die("member name \"" + shown(n) + "\" does not fit the 8.3 form of the " +
              (layout == res::PAK_PLAIN ? "plain" : "keyed") + " layout (base 1-8 bytes, extension 0-3 bytes)");
        if (layout == res::PAK_KEYED) res::pak_name_key(n.c_str(), &m.key);
        break;
      case res::PAK_AC:
        if (n.size() > res::kPakAcNameMax)
          die("member name \"" + shown(n) + "\" is longer than 27 bytes (AC layout limit)");
        break;
      case res::PAK_AD:
        if (n.size() > res::kPakAdFullMax)
          die("member name \"" + shown(n) + "\" is longer than 63 bytes (AD layout limit)");
        // The check is computed from the full name, while the directory entry has room only for
        // its beginning.
        m.key = res::pak_name_check(n.c_str());
        break;
      default: break;
    }
  }
  // Orders by what an AD entry really stores: the cut-off name in a zero-filled 26-byte field,
  // then the check. Two 30-byte names that share their first 25 bytes are ordered by the check
  // alone.
  auto ad_less = [](const Member& a, const Member& b) {
    char na[26] = {}, nb[26] = {};
    std::memcpy(na, a.name.data(), std::min(a.name.size(), res::kPakAdNameMax));
    std::memcpy(nb, b.name.data(), std::min(b.name.size(), res::kPakAdNameMax));
    int c = res::pak_name_compare(na, nb, 26);
    return c != 0 ? c < 0 : a.key < b.key;
  };
  switch (layout) {
    case res::PAK_KEYED:
      // Sorting first puts equal keys side by side, so comparing neighbours finds every duplicate.
      std::stable_sort(ms.begin(), ms.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
      for (size_t i = 1; i < ms.size(); ++i)
        if (ms[i].key == ms[i - 1].key)
          die("members \"" + shown(ms[i - 1].name) + "\" and \"" + shown(ms[i].name) +
              "\" have the same key in the keyed layout (same name, or a key collision)");
      break;
    case res::PAK_AC:
      // AC names have at most 27 bytes here, so a comparison over 28 reaches the terminating zero.
      std::stable_sort(ms.begin(), ms.end(),
                       [](const Member& a, const Member& b) { return res::pak_name_compare(a.name.c_str(), b.name.c_str(), 28) < 0; });
      for (size_t i = 1; i < ms.size(); ++i)
        if (res::pak_name_compare(ms[i].name.c_str(), ms[i - 1].name.c_str(), 28) == 0)
          die("members \"" + shown(ms[i - 1].name) + "\" and \"" + shown(ms[i].name) + "\" differ only in case");
      break;
    case res::PAK_AD:
      std::stable_sort(ms.begin(), ms.end(), ad_less);
      // After the sort a member is never greater than the next one; "not less" therefore means
      // equal, and a lookup could not choose between them.
      for (size_t i = 1; i < ms.size(); ++i)
        if (!ad_less(ms[i - 1], ms[i]))
          die("members \"" + shown(ms[i - 1].name) + "\" and \"" + shown(ms[i].name) +
              "\" cannot be told apart in the AD layout (same first 25 bytes and name check)");
      break;
    // The plain layout keeps the order given, so duplicates need not be neighbours and a set finds
    // them. The 11 bytes compared are 8 of base and 3 of extension.
    case res::PAK_PLAIN: {
      std::set<std::string> seen;
      for (const Member& m : ms)
        if (!seen.insert(std::string(reinterpret_cast<const char*>(m.fixed), 11)).second)
          die("member \"" + shown(m.name) + "\" appears twice");
      break;
    }
    default: break;
  }
}

int cmd_build(int argc, char** argv) {
  res::PakLayout layout = res::PAK_NONE;
  std::vector<std::string> rest;
  // --layout may stand anywhere among the arguments, and the last one given counts. The first of
  // the remaining arguments is the output file, the others are the inputs.
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--layout" && i + 1 < argc) {
      std::string l = argv[++i];
      layout = l == "plain" ? res::PAK_PLAIN : l == "keyed" ? res::PAK_KEYED : l == "ac" ? res::PAK_AC : l == "ad" ? res::PAK_AD : res::PAK_NONE;
      if (layout == res::PAK_NONE) die("unknown layout " + l + " (plain, keyed, ac or ad)");
    } else {
      rest.push_back(a);
    }
  }
  if (layout == res::PAK_NONE || rest.size() < 2) usage();
  std::string out_path = rest[0];
  std::vector<Member> ms = collect(std::vector<std::string>(rest.begin() + 1, rest.end()));
  prepare(ms, layout);
  // The limit follows from the 16-bit count of the plain and keyed headers, and it is applied to
  // all layouts.
  size_t count = ms.size() + 1;  // with the end entry
  if (count > 0xFFFF) die("too many members (at most 65534)");
  // The first two bytes choose the layout: a plain count must not read as another one.
  if (layout == res::PAK_PLAIN && (count == 0x4000 || count == 0x4341 || count == 0x4441))
    die("the plain layout cannot hold exactly " + std::to_string(count - 1) + " members; add or remove one");
  // Both functions are found through the res type of layout, so they need no prefix.
  size_t hs = pak_header_size(layout), es = pak_entry_size(layout);
  // The whole directory is reserved as zeros before any data is added. Its entries are filled in
  // below, and the unused bytes of AC and AD names stay zero.
  std::vector<uint8_t> out(hs + es * count, 0);
  // The start of the header identifies the layout: 00 40 for keyed, the letters AC or AD for those
  // two. A plain count of 17217 (0x4341) would be stored as 41 43, which is "AC"; this is why
  // 17216 members are refused above.
  switch (layout) {
    case res::PAK_PLAIN: put16(out, 0, uint32_t(count)); break;
    case res::PAK_KEYED: put16(out, 0, 0x4000); put16(out, 2, uint32_t(count)); break;
    default:
      out[0] = 'A';
      out[1] = layout == res::PAK_AC ? 'C' : 'D';
      put32(out, 12, uint32_t(count));
      break;
  }
  // One pass more than there are members: the last writes the end entry. Entries hold offsets but
  // no sizes, so the next offset marks where a member ends. If the data starts at D, members of
  // 100 and 50 bytes give D, D + 100 and D + 150.
  for (size_t i = 0; i <= ms.size(); ++i) {
    // Checked on each pass before the cast, so that no offset, the end entry's included, is cut to
    // 32 bits.
    if (out.size() > 0xFFFFFFFFu) die("archive larger than 4 GB");
    uint32_t off = uint32_t(out.size());
    // An index, not a pointer, because appending data can move the buffer.
    size_t e = hs + es * i;
    bool end = i == ms.size();
    switch (layout) {
      case res::PAK_PLAIN:
        if (!end) std::memcpy(&out[e], ms[i].fixed, 12);
        put32(out, e + 12, off);
        break;
      case res::PAK_KEYED:
        // The end entry takes the largest possible key, which keeps the sorted keys in ascending
        // order to the end.
        put32(out, e, end ? 0xFFFFFFFFu : ms[i].key);
        put32(out, e + 4, off);
        break;
      case res::PAK_AC:
        // The name field is 28 bytes and prepare allows at most 27, so a zero always follows the
        // name.
        if (!end) std::memcpy(&out[e], ms[i].name.data(), ms[i].name.size());
        put32(out, e + 28, off);
        break;
      case res::PAK_AD:
        if (!end) {
          // The entry is 26 bytes of name, 2 of check and 4 of offset; a longer name is cut here
          // and told apart by its check.
          std::memcpy(&out[e], ms[i].name.data(), std::min(ms[i].name.size(), res::kPakAdNameMax));
          put16(out, e + 26, ms[i].key);
        }
        put32(out, e + 28, off);
        break;
      default: break;
    }
    if (!end) {
      std::vector<uint8_t> data = read_all(ms[i].host);
      out.insert(out.end(), data.begin(), data.end());
    }
  }
  // Written only after every member has been read, so an unreadable input leaves no partial
  // archive behind.
  write_all(out_path, out);
  std::printf("%s: %zu members, %zu bytes\n", out_path.c_str(), ms.size(), out.size());
  return 0;
}

// The caller owns the bytes and has to keep them, since cmd_extract copies the members out of them
// by offset.
res::PakDir open_archive(const std::string& path, std::vector<uint8_t>* bytes) {
  *bytes = read_all(path);
  res::PakDir dir;
  std::string why;
  if (!pak_dir_parse(bytes->data(), bytes->size(), bytes->size(), &dir, &why)) die(path + ": " + why);
  return dir;
}

const char* layout_name(res::PakLayout l) {
  switch (l) {
    case res::PAK_PLAIN: return "plain";
    case res::PAK_KEYED: return "keyed";
    case res::PAK_AC: return "AC";
    case res::PAK_AD: return "AD";
    default: return "?";
  }
}

// Keyed layout: names known from --names, by key.
std::map<uint32_t, std::string> g_key_names;

// Takes "--names FILE" out of the arguments.
std::vector<char*> take_names(int argc, char** argv) {
  // The pointers left over still point into main's argv, so they outlive this function.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    // The option may be repeated; all files add to the same map, and a later name replaces an
    // earlier one with the same key. This runs before the archive is opened, so the names are read
    // whatever its layout.
    if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      if (!in) die(std::string("cannot read names ") + argv[i]);
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string sjis;
        uint32_t key;
        // Lines without a Shift-JIS form or a key are passed over. The key is made from the
        // Shift-JIS name, but the UTF-8 line is kept, as labels are shown and matched in UTF-8.
        if (!line.empty() && plat::utf8_to_sjis(line, &sjis) && res::pak_name_key(sjis.c_str(), &key))
          g_key_names[key] = line;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  return rest;
}

// The label serves as the listed name, as the MEMBER argument of extract and as the output file
// name, so a name copied from list works in extract if --names is the same. An unknown key 0x1A2B
// becomes KEY_00001A2B.
std::string member_label(const res::PakDir& dir, const res::PakMember& m) {
  if (dir.layout == res::PAK_KEYED) {
    auto it = g_key_names.find(m.key);
    if (it != g_key_names.end()) return it->second;
    char buf[32];
    std::snprintf(buf, sizeof buf, "KEY_%08X", unsigned(m.key));
    return buf;
  }
  return shown(m.name);
}

int cmd_list(int argc_in, char** argv_in) {
  std::vector<char*> args = take_names(argc_in, argv_in);
  int argc = int(args.size());
  char** argv = args.data();
  if (argc != 1) usage();
  std::vector<uint8_t> bytes;
  res::PakDir dir = open_archive(argv[0], &bytes);
  // The stored count includes the end entry, which is not a member.
  std::printf("%s: %s layout, %d members\n", argv[0], layout_name(dir.layout), int(dir.count) - 1);
  if (dir.layout == res::PAK_AD) std::printf("%10s %10s  %-5s %s\n", "OFFSET", "SIZE", "CHECK", "NAME");
  else std::printf("%10s %10s  %s\n", "OFFSET", "SIZE", "NAME");
  // Stops one short of the count to leave out the end entry.
  for (int i = 0; i + 1 < int(dir.count); ++i) {
    res::PakMember m = pak_dir_member(dir, i);
    if (dir.layout == res::PAK_AD)
      std::printf("%10u %10u  %04X  %s\n", unsigned(m.offset), unsigned(m.size), unsigned(m.key), member_label(dir, m).c_str());
    else
      std::printf("%10u %10u  %s\n", unsigned(m.offset), unsigned(m.size), member_label(dir, m).c_str());
  }
  return 0;
}

int cmd_extract(int argc_in, char** argv_in) {
  std::vector<char*> args = take_names(argc_in, argv_in);
  int argc = int(args.size());
  char** argv = args.data();
  if (argc < 2) usage();
  std::vector<uint8_t> bytes;
  res::PakDir dir = open_archive(argv[0], &bytes);
  fs::path outdir = argv[1];
  fs::create_directories(outdir);
  std::set<std::string> wanted;
  // Left empty when no members are named, which the loop takes as a request for everything.
  for (int i = 2; i < argc; ++i) wanted.insert(argv[i]);
  int written = 0, failed = 0;
  for (int i = 0; i + 1 < int(dir.count); ++i) {
    res::PakMember m = pak_dir_member(dir, i);
    std::string label = member_label(dir, m);
    // Matched exactly, case included, against the label and not the raw stored name.
    if (!wanted.empty() && !wanted.count(label)) continue;
    // Names come from the archive: never let one leave the output folder.
    if (label.empty() || label == "." || label == ".." || label.find_first_of("/\\:") != std::string::npos) {
      std::fprintf(stderr, "morlin-pack: skipping member %d with unsafe name \"%s\"\n", i, label.c_str());
      ++failed;
      continue;
    }
    std::vector<uint8_t> data(bytes.begin() + m.offset, bytes.begin() + m.offset + m.size);
    write_all((outdir / label).string(), data);
    ++written;
  }
  std::printf("%d members extracted to %s\n", written, outdir.string().c_str());
  // A skipped member does not stop the others from being written, but it makes the exit status 1.
  return failed ? 1 : 0;
}

int cmd_compress(int argc, char** argv) {
  // Kind by number (1, 2, 3) or by name (cpx, cx, 32bc).
  int kind = 0;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--kind" && i + 1 < argc) {
      std::string k = argv[++i];
      // A single digit from 1 to 3 is used directly; any other text is looked up as a name.
      kind = k.size() == 1 && k[0] >= '1' && k[0] <= '3' ? k[0] - '0' : pack::container_kind_from_name(k);
    } else {
      rest.push_back(a);
    }
  }
  // Without --kind the value is still 0, so it ends in the usage text as well.
  if (kind < 1 || kind > 3 || rest.size() != 2) usage();
  std::vector<uint8_t> in = read_all(rest[0]), out;
  std::string err;
  if (!pack::pack_container(kind, in.data(), in.size(), &out, &err)) die(rest[0] + ": " + err);
  write_all(rest[1], out);
  // Whether the data was compressed is read from the finished container, because packing may have
  // kept it as it was.
  std::printf("%s: %zu -> %zu bytes (kind %d, %s)\n", rest[1].c_str(), in.size(), out.size(), kind,
              res::container_compressed(out.data(), out.size()) ? "compressed" : "stored");
  return 0;
}

int cmd_expand(int argc, char** argv) {
  if (argc != 2) usage();
  std::vector<uint8_t> in = read_all(argv[0]);
  // Kind 0 means that no container header was recognised; this has to be known before the size in
  // the header is used.
  if (res::container_kind(in.data(), in.size()) == 0) die(std::string(argv[0]) + ": not a compressed container");
  // The buffer gets the size the header declares, and its length is passed along as the limit for
  // expanding.
  std::vector<uint8_t> out(res::container_size(in.data(), in.size()));
  int64_t n = res::container_expand(out.data(), out.size(), in.data(), in.size());
  if (n < 0) die(std::string(argv[0]) + ": " + res::container_error());
  // Cuts the buffer to the number of bytes really produced, which may differ from the declared
  // size.
  out.resize(size_t(n));
  write_all(argv[1], out);
  return 0;
}

}  // namespace

// Each command gets its arguments without the program and command names, so its own argv[0] is its
// first real argument. usage does not return, so the end of main needs no return value.
int main(int argc, char** argv) {
  toolcli::standard_options(argc, argv, "morlin-pack", kUsage);
  if (argc < 2) usage("no command");
  std::string cmd = argv[1];
  if (cmd == "build") return cmd_build(argc - 2, argv + 2);
  if (cmd == "list") return cmd_list(argc - 2, argv + 2);
  if (cmd == "extract") return cmd_extract(argc - 2, argv + 2);
  if (cmd == "compress") return cmd_compress(argc - 2, argv + 2);
  if (cmd == "expand") return cmd_expand(argc - 2, argv + 2);
  usage("unknown command " + cmd);
}
