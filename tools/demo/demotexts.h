// The demo's English texts: hand-written ones from content/text, the rest
// made from the key names.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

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
