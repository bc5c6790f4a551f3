#pragma once
// Delphi-style format strings ("%d", "%.2d", "%s", "%.2f", "%x", "%1:s") with an
// explicit decimal mark. The process locale is never consulted or changed: the
// user's decimal mark is one program-wide setting, and text for SQL, XML and logs
// is formatted with FormatUS, which always writes ".".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

class TZqFmtArg {
 public:
  using TValue = std::variant<int64_t, uint64_t, double, std::string>;
  template <typename T>
    requires(std::is_integral_v<T> && std::is_signed_v<T>)
  TZqFmtArg(T v) : m_Value(static_cast<int64_t>(v)) {}
  template <typename T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  TZqFmtArg(T v) : m_Value(static_cast<uint64_t>(v)) {}
  TZqFmtArg(bool b) : m_Value(static_cast<int64_t>(b ? 1 : 0)) {}
  TZqFmtArg(float v) : m_Value(static_cast<double>(v)) {}
  TZqFmtArg(double v) : m_Value(v) {}
  TZqFmtArg(long double v) : m_Value(static_cast<double>(v)) {}
  TZqFmtArg(const char* s) : m_Value(std::string(s ? s : "")) {}
  TZqFmtArg(std::string_view s) : m_Value(std::string(s)) {}
  TZqFmtArg(const std::string& s) : m_Value(s) {}
  template <typename E>
    requires std::is_enum_v<E>
  TZqFmtArg(E e) : m_Value(static_cast<int64_t>(e)) {}

  const TValue& Value() const { return m_Value; }

 private:
  TValue m_Value;
};

// The settings a format call depends on.
struct TZqFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
};

// The program-wide settings (the user's decimal mark, default ","). Set once at start.
TZqFormatSettings GetProgramFormatSettings();
void SetProgramDecimalSeparator(char cDecimalSeparator);
// Fixed settings with "." as decimal mark and no locale influence.
TZqFormatSettings UsFormatSettings();

// Fixed notation with "." and nDecimals decimals; exact halves round away from zero.
std::string FormatFixedUS(double dValue, int nDecimals);

// Raises EZqError when the format does not match the arguments.
std::string FormatArgs(const TZqFormatSettings& Settings, std::string_view sFmt,
                       std::initializer_list<TZqFmtArg> Args);

template <typename... A>
std::string Format(std::string_view sFmt, const A&... args) {
  return FormatArgs(GetProgramFormatSettings(), sFmt, {TZqFmtArg(args)...});
}
template <typename... A>
std::string FormatUS(std::string_view sFmt, const A&... args) {
  return FormatArgs(UsFormatSettings(), sFmt, {TZqFmtArg(args)...});
}
template <typename... A>
std::string FormatWith(const TZqFormatSettings& Settings, std::string_view sFmt, const A&... args) {
  return FormatArgs(Settings, sFmt, {TZqFmtArg(args)...});
}

// Never raises: a failing format gives "FMT-EXCEPTION in: " and the format text.
std::string SafeFormatArgs(const TZqFormatSettings& Settings, std::string_view sFmt,
                           std::initializer_list<TZqFmtArg> Args) noexcept;
template <typename... A>
std::string SafeFormat(std::string_view sFmt, const A&... args) noexcept {
  try {
    return SafeFormatArgs(GetProgramFormatSettings(), sFmt, {TZqFmtArg(args)...});
  } catch (...) {
    return {};
  }
}
template <typename... A>
std::string SafeFormatUS(std::string_view sFmt, const A&... args) noexcept {
  try {
    return SafeFormatArgs(UsFormatSettings(), sFmt, {TZqFmtArg(args)...});
  } catch (...) {
    return {};
  }
}
