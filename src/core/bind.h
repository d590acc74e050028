// Typed binding of opcode handlers and built-ins. A module binds a plain
// typed function to a catalogue entry; the adapter reads one operand per
// parameter, in parameter order, and calls the function:
//
//   bind<&page_set_halftransparencyi>(Op::page_set_halftransparencyi);
//   bind_builtin<&page_len_x>(Bi::page_len_x);
//
// The parameter types spell the operand shape (int = 'i', const char* = 's',
// Literal = 'l', Offset = 'o', Name / Path = 's' into a short buffer, RawString
// = 'r', Args = 'a', Expr = 'e'); binding checks them against the catalogue's
// shape and refuses a mismatch at start-up, so operand order is right by
// construction. Opcodes whose operands are lists or blocks walk them
// themselves and are bound with bind_raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "core/builtins.h"
#include "core/catalogue.h"
#include "core/expr.h"
#include "core/interp.h"

namespace core {

using OpHandler = void (*)();

// ---- Operand types of typed handlers ----
struct Literal { int32_t value; };           // 'l'
struct Offset { int32_t value; };            // 'o' (a code offset; -1 = none)
struct Expr { int32_t value; };              // 'e' (EXPR's own expression)
struct Args { int count; };                  // 'a' (the values are in the parameter slots)
struct RawString { const char* text; };      // 'r' (read in place, no variable reference)
// 's' read into a buffer of N bytes (N - 1 characters kept): function and
// file names of calls are at most 63 bytes, file names to start 263.
template <size_t N>
struct Text {
  const char* text;
  operator const char*() const { return text; }
};
using Name = Text<64>;
using Path = Text<264>;
// Buffer of a plain const char* operand.
constexpr size_t kStringOperand = 1024;

// ---- Binding ----
// Binds a typed function (void or any result, which is ignored) to an opcode
// and to its aliases.
template <auto Fn>
void bind(Op op);
// Binds a handler that reads its own operands (list and block shapes, the
// TEXT_CTRL code); refused for shapes the typed binding can read.
void bind_raw(Op op, OpHandler handler);
// Binds a typed function with an integer result (int, bool) to a built-in.
template <auto Fn>
void bind_builtin(Bi b);
void bind_builtin_raw(Bi b, BuiltinFn fn);

// The handler bound to a catalogue entry (by opcode_table position), nullptr when none.
OpHandler bound_handler(int catalogue_index);
// Unbinds an opcode (tests: its operands are then skipped by shape).
void unbind(uint16_t number);
// Forgets every binding (tests start fresh).
void bind_reset();

// A catalogue entry without a handler ran: with the debug switch on it is
// reported once per entry on standard error; with --log script every use is
// logged.
void report_unhandled(const char* kind, const CatalogueEntry& entry);

// Consumes operands by a shape without acting on them (an opcode or built-in
// whose feature is not built yet); integer arguments are evaluated, as a
// handler would evaluate them.
void skip_operands(const char* shape);

// ---- The adapter ----
namespace bind_detail {

template <typename T>
struct Operand;

// An operand read by one fetch into a value of type T.
template <char Letter, typename T, int32_t (*Fetch)()>
struct ValueOperand {
  static constexpr char letter = Letter;
  T v{};
  void fetch() { v = T{Fetch()}; }
  T get() const { return v; }
};
inline int32_t fetch_argument_count() { return fetch_arguments(); }

template <>
struct Operand<int32_t> : ValueOperand<'i', int32_t, fetch_int> {};
template <>
struct Operand<Literal> : ValueOperand<'l', Literal, fetch_literal> {};
template <>
struct Operand<Offset> : ValueOperand<'o', Offset, fetch_literal> {};
template <>
struct Operand<Expr> : ValueOperand<'e', Expr, evaluate> {};
template <>
struct Operand<Args> : ValueOperand<'a', Args, fetch_argument_count> {};

// A string operand read into a buffer of N bytes.
template <size_t N>
struct Operand<Text<N>> {
  static constexpr char letter = 's';
  char buf[N];
  void fetch() { fetch_string(buf, sizeof buf); }
  Text<N> get() const { return Text<N>{buf}; }
};
template <>
struct Operand<const char*> : Operand<Text<kStringOperand>> {
  const char* get() const { return buf; }
};
template <>
struct Operand<RawString> {
  static constexpr char letter = 'r';
  RawString v{""};
  void fetch() { v.text = fetch_name_inplace(); }
  RawString get() const { return v; }
};

template <auto Fn>
struct Adapter;
template <typename R, typename... A, R (*Fn)(A...)>
struct Adapter<Fn> {
  using Operands = std::tuple<Operand<std::remove_cv_t<std::remove_reference_t<A>>>...>;
  static constexpr char letters[] = {Operand<std::remove_cv_t<std::remove_reference_t<A>>>::letter..., '\0'};

  // Every operand is read, in order, before the function runs; after a
  // fault in the code block stopped the script the function does not run.
  static bool fetch(Operands& ops) {
    std::apply([](auto&... o) { (o.fetch(), ...); }, ops);
    return !interp_stopped();
  }
  static void opcode() {
    Operands ops;
    if (fetch(ops)) std::apply([](auto&... o) { Fn(o.get()...); }, ops);
  }
  static int32_t builtin() {
    static_assert(!std::is_void_v<R>, "a built-in has an integer result");
    Operands ops;
    if (!fetch(ops)) return 0;
    return std::apply([](auto&... o) { return int32_t(Fn(o.get()...)); }, ops);
  }
};

void bind_checked(Op op, OpHandler handler, const char* letters);
void bind_builtin_checked(Bi b, BuiltinFn fn, const char* letters);

}  // namespace bind_detail

template <auto Fn>
void bind(Op op) {
  bind_detail::bind_checked(op, &bind_detail::Adapter<Fn>::opcode, bind_detail::Adapter<Fn>::letters);
}

template <auto Fn>
void bind_builtin(Bi b) {
  bind_detail::bind_builtin_checked(b, &bind_detail::Adapter<Fn>::builtin, bind_detail::Adapter<Fn>::letters);
}

}  // namespace core
