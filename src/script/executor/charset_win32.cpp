// Charsets through the system's code pages: the common IANA names mapped to
// their code page, converted by MultiByteToWideChar. A name not in the
// table, or a code page the system lacks, reads as UTF-8 as an unknown
// charset does on Linux.
#include <windows.h>

#include <string_view>

#include "core/utf8.h"
#include "script/executor/charset.h"

namespace velistra::script {

namespace {

constexpr UINT kUtf16Le = 1200;
constexpr UINT kUtf16Be = 1201;
constexpr UINT kUtf16Bom = 1;  // UTF-16 with a byte-order mark, big-endian without one

struct Charset {
  std::string_view name;
  UINT code_page;
};

constexpr Charset kCharsets[] = {
    {"shift_jis", 932},     {"shift-jis", 932},     {"sjis", 932},
    {"x-sjis", 932},        {"ms_kanji", 932},      {"csshiftjis", 932},
    {"windows-31j", 932},   {"cp932", 932},         {"ms932", 932},
    {"euc-jp", 20932},      {"x-euc-jp", 20932},    {"cseucpkdfmtjapanese", 20932},
    {"iso-2022-jp", 50220}, {"csiso2022jp", 50220}, {"iso-8859-1", 28591},
    {"iso8859-1", 28591},   {"iso_8859-1", 28591},  {"latin1", 28591},
    {"l1", 28591},          {"iso-8859-2", 28592},  {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},  {"iso-8859-5", 28595},  {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},  {"iso-8859-8", 28598},  {"iso-8859-9", 28599},
    {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"latin-9", 28605},
    {"windows-1250", 1250}, {"windows-1251", 1251}, {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257}, {"windows-1258", 1258},
    {"cp1250", 1250},       {"cp1251", 1251},       {"cp1252", 1252},
    {"koi8-r", 20866},      {"koi8-u", 21866},      {"gb2312", 936},
    {"gbk", 936},           {"cp936", 936},         {"x-gbk", 936},
    {"euc-cn", 936},        {"gb18030", 54936},     {"big5", 950},
    {"cp950", 950},         {"euc-kr", 949},        {"ks_c_5601-1987", 949},
    {"cp949", 949},         {"us-ascii", 20127},    {"ascii", 20127},
    {"ibm866", 866},        {"cp866", 866},         {"windows-874", 874},
    {"tis-620", 874},       {"utf-16le", kUtf16Le}, {"utf-16be", kUtf16Be},
    {"utf-16", kUtf16Bom},
};

std::string to_utf8(const wchar_t* w, int n) {
  if (n <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, n, out.data(), size, nullptr, nullptr);
  return out;
}

// UTF-16 by hand: MultiByteToWideChar takes neither of its code pages.
std::string from_utf16(const std::string& bytes, UINT code_page) {
  std::size_t at = 0;
  bool big = code_page == kUtf16Be;
  if (code_page == kUtf16Bom) {
    big = true;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
      big = false;
      at = 2;
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
      at = 2;
    }
  }
  std::wstring w;
  w.reserve(bytes.size() / 2);
  for (; at + 1 < bytes.size(); at += 2) {
    const auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
    w.push_back(static_cast<wchar_t>(big ? (a << 8) | b : (b << 8) | a));
  }
  if (at < bytes.size()) w.push_back(L'\xFFFD');  // a lone last byte
  // Unpaired surrogates become U+FFFD, as a converter would make them.
  for (std::size_t i = 0; i < w.size(); ++i) {
    const bool high = w[i] >= 0xD800 && w[i] <= 0xDBFF, low = w[i] >= 0xDC00 && w[i] <= 0xDFFF;
    if (high && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      ++i;
    } else if (high || low) {
      w[i] = L'\xFFFD';
    }
  }
  return to_utf8(w.data(), static_cast<int>(w.size()));
}

}  // namespace

std::string decode_body(const std::string& bytes, const std::optional<std::string>& charset) {
  if (!charset || *charset == "utf-8" || *charset == "utf8") return utf8_lossy(bytes);
  UINT code_page = 0;
  for (const Charset& c : kCharsets)
    if (c.name == *charset) code_page = c.code_page;
  if (code_page == 0) return utf8_lossy(bytes);  // unknown label: read as UTF-8
  if (bytes.empty()) return {};
  if (code_page == kUtf16Le || code_page == kUtf16Be || code_page == kUtf16Bom) return from_utf16(bytes, code_page);
  if (bytes.size() > 0x7FFFFFFF) return utf8_lossy(bytes);
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return utf8_lossy(bytes);  // the system lacks the code page
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), w.data(), n);
  return to_utf8(w.data(), n);
}

}  // namespace velistra::script
