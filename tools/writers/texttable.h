// Writer for the text tables: 2,641 little-endian byte offsets (entry 0 unused)
// followed by the texts 1 to 2,640 in number order, each zero-terminated;
// 16-bit UTF-16 characters in "unicodeText.EXT", 8-bit in "text.EXT".
// Also the demo's English texts: hand-written ones from content/text, the
// rest made from the key names.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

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

// A key name as readable words: "kTxtQuickRace" -> "Quick Race",
// "kTxtJOY_UPJOY_DOWNselectgamemode" -> "Up/Down: select game mode".
std::string KeyNameToWords(const std::string& name);

// The file of the demo's hand-written texts (content/text of the sources).
std::string DemoTextFileName();

// Reads hand-written texts into `texts` (one per number, `count` of them):
// one "key=text" a line; blank lines and lines that begin with ';' are
// skipped. The key is one of `names` (a name that ends with a blank may be
// written without it) or "kEnum" and a number; the text is taken as written,
// less one pair of double quotes around it (which keeps blanks at its ends).
// written[n] is set for each text read. False, the reason in *error naming
// the line, for a line without '=', an unknown key, a key given twice or an
// empty text.
bool ReadDemoTexts(const std::string& content, const char* const* names, size_t count,
                   std::vector<std::string>* texts, std::vector<bool>* written, std::string* error = nullptr);

// The demo's English texts, one per key name (entry 0 stays empty): the
// hand-written ones of DemoTextFileName(), the demo's credits and car line-up,
// and the key's name as words for the rest. written[n] tells which texts are
// not made from the key's name. Empty, the reason in *error, when the file
// cannot be read or holds a fault.
std::vector<std::string> MakeEnglishDemoTexts(const char* const* names, size_t count,
                                              std::vector<bool>* written = nullptr, std::string* error = nullptr);
