/*
 * Replaces text within a byte limit and draws a pseudo-random number. The replacement goes over
 * the text twice, first to count matches and work out the size, then to build the result, so both
 * passes must find the same matches. No state is kept: equal arguments, the time included, give
 * equal results.
 */
#include "script/executor/string_ops.h"

#include <limits>
#include <vector>

namespace velistra::script {
namespace {

// Start offsets of the characters of a UTF-8 text, plus its end.
std::vector<std::size_t> char_boundaries(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx and start no character. For "aあ", one byte and then
  // three, the offsets are 0, 1 and 4.
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
  at.push_back(text.size());
  return at;
}

}  // namespace

std::optional<std::string> str_replace_limited(std::string_view text, std::string_view search,
                                               std::string_view replacement, std::size_t max_bytes) {
  // Count the matches first so that an oversized result is refused before
  // any memory is taken for it.
  std::uint64_t matches = 0;
  if (search.empty()) {
    std::uint64_t chars = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) ++chars;
    // One match before each character and one at the end: "ab" with "-" has 3 matches and becomes
    // "-a-b-", 5 bytes.
    matches = chars + 1;
  } else {
    for (std::size_t pos = text.find(search); pos != std::string_view::npos;
         pos = text.find(search, pos + search.size()))
      ++matches;
  }
  const std::uint64_t removed = matches * search.size();
  // Cannot go below zero, because matches do not overlap: "aaa" searched for "aa" has one match
  // and keeps 1 byte.
  const std::uint64_t kept = text.size() - removed;
  const std::uint64_t rep = replacement.size();
  // Dividing avoids the product that could wrap past 64 bits and slip under the limit. A zero
  // length is ruled out first as the divisor.
  if (rep != 0 && matches > (std::numeric_limits<std::uint64_t>::max() - kept) / rep) return std::nullopt;
  const std::uint64_t size = kept + matches * rep;
  if (size > max_bytes) return std::nullopt;

  std::string out;
  out.reserve(static_cast<std::size_t>(size));
  if (search.empty()) {
    const auto at = char_boundaries(text);
    for (std::size_t k = 0; k + 1 < at.size(); ++k) {
      out.append(replacement);
      out.append(text.substr(at[k], at[k + 1] - at[k]));
    }
    out.append(replacement);
    return out;
  }
  std::size_t from = 0;
  // The search resumes in the original text after each match, so inserted text is never searched
  // and replacing "a" with "aa" ends.
  for (std::size_t pos = text.find(search); pos != std::string_view::npos; pos = text.find(search, from)) {
    out.append(text.substr(from, pos - from));
    out.append(replacement);
    from = pos + search.size();
  }
  out.append(text.substr(from));
  return out;
}

double random_draw(double min, double max, std::uint64_t per_command, std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  // Times before the epoch use 42; later ones use the nanoseconds within the current second, 0 to
  // 999999999.
  std::uint64_t n = 42;
  if (since.count() >= 0)
    n = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       since - std::chrono::duration_cast<std::chrono::seconds>(since))
                                       .count());
  const std::uint64_t s = (n << 17) ^ per_command ^ n;
  // The arithmetic wraps at 64 bits by design of unsigned types, and the shift keeps the upper 32.
  // With min 1 and max 10, u = 0 gives 1 and u = 4294967295 gives 10, so both ends belong to the
  // range.
  const std::uint64_t u = (s * 6364136223846793005ull + 1442695040888963407ull) >> 32;
  return min + (max - min) * (static_cast<double>(u) / 4294967295.0);
}

}  // namespace velistra::script
