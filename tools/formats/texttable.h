// Writer for the text tables: 2,641 little-endian byte offsets (entry 0 unused)
// followed by the texts 1 to 2,640 in number order, each zero-terminated;
// 16-bit UTF-16 characters in "unicodeText.EXT", 8-bit in "text.EXT".
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tools/formats/bytes.h"

constexpr int kTextTableEntries = 2641;

// texts[i] is text i in UTF-8; texts[0] is ignored and numbers past the end
// of the list get empty texts. The 8-bit table holds Latin-1 characters. False
// (out untouched, the reason in *error when given) for more than 2,640 texts,
// a text with a zero character, bad UTF-8, a character that the table cannot
// hold, or a file past 4 GiB.
bool BuildTextTable(const std::vector<std::string>& texts, bool wide, Bytes* out, std::string* error = nullptr);

// "unicodeText.ENG", "text.FRE", ... for languages 0 to 6; empty otherwise.
std::string TextTableFileName(bool wide, int language);

// BuildTextTable written to dir/TextTableFileName(wide, language).
bool WriteTextTableFile(const std::string& dir, int language, const std::vector<std::string>& texts, bool wide,
                        std::string* error = nullptr);
