#pragma once
// Splitting a text file's contents into lines, whichever line ends it uses.

#include <string_view>
#include <vector>

// The lines of text without their ends; "\r\n", "\n" and a lone "\r" each end
// a line. A line end at the very end starts no further, empty line.
inline std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos)
      break;
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n')
      ++next;
    text.remove_prefix(next);
  }
  return lines;
}
