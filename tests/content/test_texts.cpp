// Every text the game can show has a written text in the demo's tables: the
// keys the shipped layouts and value lists name, the keys and text numbers
// the code names, and the keys the demo's data names. A key the tables do
// not know fails, and so does one whose demo text is only its own name made
// into words ("Difficulty Var" for kTxtDifficultyVar).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Source/Core/Text.h"
#include "Source/Core/TextKeys.h"
#include "Source/FrontEnd/Screens/ControllerScreen.h"
#include "Source/FrontEnd/Widgets/Credits.h"
#include "Source/FrontEnd/Widgets/QRZWidgets.h"
#include "tools/demo/democarini.h"
#include "tools/demo/democontrollers.h"
#include "tools/demo/demotexts.h"
#include "tools/formats/initext.h"
#include "tools/formats/controllers.h"
#include "tools/demo/demotrack.h"
#include "tools/demo/guilayouts.h"
#include "tools/formats/texttable.h"

namespace {

// A key or a text number and where it was found.
struct Use {
    std::string key;  // empty when named by number
    int number = 0;
    std::string where;
};

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsTextKeyName(const std::string& s) {
    return StartsWith(s, "kTxt") || StartsWith(s, "kText") || StartsWith(s, "kMenu") || StartsWith(s, "kEnum");
}

// The string literals of a C++ source, outside its comments.
std::vector<std::pair<std::string, int>> StringLiterals(const std::string& src) {
    std::vector<std::pair<std::string, int>> out;
    int line = 1;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') ++i;
            ++line;
        } else if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            const size_t end = src.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? src.size() : end + 1;
            line += int(std::count(src.begin() + long(i), src.begin() + long(stop), '\n'));
            i = stop;
        } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"') {
            const size_t open = src.find('(', i);
            const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const size_t end = src.find(close, open);
            const size_t stop = end == std::string::npos ? src.size() : end + close.size() - 1;
            out.emplace_back(src.substr(open + 1, end - open - 1), line);
            line += int(std::count(src.begin() + long(i), src.begin() + long(stop), '\n'));
            i = stop;
        } else if (c == '"' || c == '\'') {
            std::string text;
            size_t j = i + 1;
            for (; j < src.size() && src[j] != c && src[j] != '\n'; ++j) {
                if (src[j] == '\\' && j + 1 < src.size()) ++j;
                text += src[j];
            }
            if (c == '"') out.emplace_back(text, line);
            i = j;
        }
    }
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Prefixes the code compares keys with; they name no text themselves.
const std::set<std::string> kKeyPrefixes = {"kTxt", "kText", "kMenu", "kTxttit"};

// The keys and numbers the game's code names: key literals (a literal with a
// number conversion stands for every key it can make), integer constants
// named after a text ("kTxt..." or the key itself, or with a comment naming
// the key), GetText of a number, and the code's tables of text numbers.
std::vector<Use> CodeUses(std::vector<std::string>* faults) {
    std::vector<Use> uses;
    const std::regex constant(R"(constexpr[^=;]*\b(k\w+)\s*=\s*(\d+)\s*;(\s*//\s*(k\w+))?)");
    const std::regex getText(R"(\bGetText\((\d+)\))");
    for (const char* folder : {"Source", "gui"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QRZ_SOURCE_DIR) + "/" + folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string file = entry.path().filename().string();
            if (file == "TextKeys.cpp") continue;
            const std::string src = ReadFile(entry.path());
            const std::string rel = std::string(folder) + "/" + entry.path().lexically_relative(std::string(QRZ_SOURCE_DIR) + "/" + folder).string();
            for (const auto& [text, line] : StringLiterals(src)) {
                if (!(StartsWith(text, "kTxt") || StartsWith(text, "kText") || StartsWith(text, "kMenu")) ||
                    kKeyPrefixes.count(text))
                    continue;
                const std::string where = rel + ":" + std::to_string(line);
                if (text.find('%') == std::string::npos) {
                    uses.push_back({text, 0, where});
                    continue;
                }
                const std::regex pattern(std::regex_replace(text, std::regex("%[0-9]*[dui]"), "[0-9]+"));
                int matched = 0;
                for (int i = 1; i < kTextKeyCount; ++i)
                    if (std::regex_match(TextKeyTable[i], pattern)) {
                        uses.push_back({TextKeyTable[i], 0, where});
                        ++matched;
                    }
                if (matched == 0) faults->push_back(where + ": \"" + text + "\" makes no key of the tables");
            }
            std::istringstream lines(src);
            std::string text;
            for (int line = 1; std::getline(lines, text); ++line) {
                const std::string where = rel + ":" + std::to_string(line);
                const bool maybeConstant = text.find("constexpr") != std::string::npos;
                const bool maybeGetText = text.find("GetText(") != std::string::npos;
                if (!maybeConstant && !maybeGetText) continue;
                std::smatch m;
                if (maybeConstant && std::regex_search(text, m, constant)) {
                    const std::string name = m[1];
                    const long number = std::stol(m[2]);
                    const std::string named = m[4];
                    const bool inRange = number >= 1 && number <= kLastTextNumber;
                    if (!named.empty() && IsTextKeyName(named)) {
                        if (!inRange || named != TextKeyTable[number])
                            faults->push_back(where + ": " + name + " = " + std::to_string(number) + " is not " + named);
                        else
                            uses.push_back({"", int(number), where});
                    } else if (StartsWith(name, "kTxt") || (inRange && name == TextKeyTable[number])) {
                        if (inRange) uses.push_back({"", int(number), where});
                        else faults->push_back(where + ": " + name + " = " + std::to_string(number) + " is no text");
                    }
                }
                for (auto it = std::sregex_iterator(text.begin(), text.end(), getText); it != std::sregex_iterator(); ++it)
                    uses.push_back({"", std::stoi((*it)[1]), where});
            }
        }
    }
    // Tables of text numbers: the controls page's actions, the options
    // pages' help lines.
    for (const ControlsPage::ActionRow& row : ControlsPage::kActionTable) uses.push_back({"", int(row.textId), "the controls page's actions"});
    for (const QRZOptionsView::Page& page : QRZOptionsView::kPages)
        uses.push_back({"", int(page.helpTextId), "the options pages' help"});
    // The HUD map shows a racer's place as the ordinal that follows the
    // ordinal base by the place.
    for (int place = 1; place <= 8; ++place)
        uses.push_back({"", LookupTextKey("kTxt0th", nullptr) + place, "the HUD map's places"});
    return uses;
}

// The text keys a value names ("0, left, 128, 0, kTxtSteerLeft" names one).
std::vector<std::string> KeysIn(const std::string& value) {
    std::vector<std::string> out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != 'k' || (i > 0 && (std::isalnum(static_cast<unsigned char>(value[i - 1])) || value[i - 1] == '_')))
            continue;
        size_t end = i;
        while (end < value.size() && (std::isalnum(static_cast<unsigned char>(value[end])) || value[end] == '_')) ++end;
        const std::string word = value.substr(i, end - i);
        if (IsTextKeyName(word)) out.push_back(word);
        i = end;
    }
    return out;
}

// Text keys among the values of an INI text (and, for value lists, among its
// labels), with the credits roll's end marker standing for the roll's lines.
void IniUses(const std::string& text, const std::string& where, std::vector<Use>* uses) {
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '[') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        const auto trim = [](std::string& s) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        };
        trim(key);
        trim(value);
        const std::string at = where + ":" + std::to_string(n);
        if (key == "QRZCredits.mLastCreditID") {
            const int last = LookupTextKey(value.c_str(), nullptr);
            for (int id = int(QRZCredits::kFirstCreditId); id < last; ++id) uses->push_back({"", id, at});
            continue;
        }
        for (const std::string& named : KeysIn(value)) uses->push_back({named, 0, at});
        if (IsTextKeyName(key)) uses->push_back({key, 0, at});
    }
}

std::vector<Use> LayoutUses() {
    std::vector<Use> uses;
    std::vector<VivMember> members;
    std::string error;
    EXPECT_TRUE(guilayouts::ReadArchiveMembers(&members, &error)) << error;
    for (const VivMember& m : members)
        if (m.name.find(".gui") != std::string::npos || m.name.find(".ini") != std::string::npos ||
            m.name.find(".INI") != std::string::npos)
            IniUses(std::string(m.data.begin(), m.data.end()), m.name, &uses);
    return uses;
}

std::vector<Use> DataUses() {
    std::vector<Use> uses;
    IniUses(BuildIniText(DemoCarsIni()), "the demo's car list", &uses);
    for (const std::string& car : DemoCarNames()) IniUses(BuildIniText(DemoVehicleIni(car)), car + "'s paints", &uses);
    IniUses(BuildDefinitionsIni(DemoControllerDefinitions()), "the demo's controllers", &uses);
    IniUses(MakeTracksIni("track", 10, 1, 1.0f), "the demo's track list", &uses);
    return uses;
}

// What is wrong with the uses: a key that names no text, or a text the demo
// only has as its key's words.
std::vector<std::string> CheckUses(const std::vector<Use>& uses, const std::vector<std::string>& texts,
                                   const std::vector<bool>& written) {
    std::set<std::string> faults;
    for (const Use& u : uses) {
        const int number = u.key.empty() ? u.number : LookupTextKey(u.key.c_str(), nullptr);
        const std::string name = u.key.empty() ? "text " + std::to_string(u.number) : u.key;
        if (number < 1 || number > kLastTextNumber) {
            faults.insert(u.where + ": no text is named " + name);
        } else if (size_t(number) >= written.size() || !written[size_t(number)]) {
            const std::string text = size_t(number) < texts.size() ? texts[size_t(number)] : "";
            faults.insert(u.where + ": " + TextKeyTable[number] + " has no written text (it reads \"" + text + "\")");
        }
    }
    return {faults.begin(), faults.end()};
}

std::string TextsJoined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

struct DemoTexts {
    std::vector<std::string> texts;
    std::vector<bool> written;
};

const DemoTexts& Demo() {
    static const DemoTexts demo = [] {
        DemoTexts d;
        std::string error;
        d.texts = MakeEnglishDemoTexts(TextKeyTable, kTextKeyCount, &d.written, &error);
        EXPECT_FALSE(d.texts.empty()) << error;
        return d;
    }();
    return demo;
}

// The code is read once per program.
const std::vector<Use>& CodeUsesOnce(std::vector<std::string>* faults) {
    static std::vector<std::string> found;
    static const std::vector<Use> uses = CodeUses(&found);
    *faults = found;
    return uses;
}

TEST(DemoTexts, EveryKeyTheLayoutsCodeAndDataNameHasAWrittenText) {
    std::vector<std::string> faults;
    const std::vector<Use>& code = CodeUsesOnce(&faults);
    EXPECT_TRUE(faults.empty()) << TextsJoined(faults);
    for (const auto& uses : {LayoutUses(), code, DataUses()}) {
        const std::vector<std::string> missing = CheckUses(uses, Demo().texts, Demo().written);
        EXPECT_TRUE(missing.empty()) << TextsJoined(missing);
    }
}

TEST(DemoTexts, TheCollectionFindsEveryKindOfUse) {
    std::vector<std::string> faults;
    const std::vector<Use>& code = CodeUsesOnce(&faults);
    const std::vector<Use> layouts = LayoutUses(), data = DataUses();
    const auto has = [](const std::vector<Use>& uses, const char* key) {
        int number = 0;
        for (int i = 1; i < kTextKeyCount && number == 0; ++i)
            if (std::strcmp(TextKeyTable[i], key) == 0) number = i;
        return std::any_of(uses.begin(), uses.end(), [&](const Use& u) {
            return u.key == key || (u.key.empty() && u.number == number);
        });
    };
    // A key literal, every tip the loading screen makes from a pattern, a
    // constant named after its text, one with its key in a comment, a key
    // that is only ever used by number, and an action of the controls page.
    for (const char* key : {"kTxtAreYouSure", "kTxtTip1", "kTxtTip20", "kTxtNumLock", "kTxtDNF", "kTixIssued",
                            "kTxtCallCopter", "kTxtTotal "})
        EXPECT_TRUE(has(code, key)) << key;
    for (const char* key : {"kTxtExit", "kTxtForceFeedback", "kTxtAudio1", "kTxtTraffic03", "kTxttit100"})
        EXPECT_TRUE(has(layouts, key)) << key;
    for (const char* key : {"kTxtTestbed", "kTxtButton1", "kTxtDirPadUp", "kEnum160", "kEnum110"})
        EXPECT_TRUE(has(data, key)) << key;
    EXPECT_GT(code.size(), 250u);
}

TEST(DemoTexts, TheCheckReportsAnUnknownKeyAndATextMadeFromItsKey) {
    const std::vector<Use> uses = {
        {"kTxtDifficultyVar", 0, "a.cpp:1"}, {"kTxtNoSuchText", 0, "a.cpp:2"}, {"", 2641, "a.cpp:3"},
        {"kTxtExit", 0, "a.gui:4"},
    };
    std::vector<bool> written(size_t(kTextKeyCount), false);
    written[size_t(LookupTextKey("kTxtExit", nullptr))] = true;
    std::vector<std::string> texts(size_t(kTextKeyCount), "words");
    const std::vector<std::string> expected = {
        "a.cpp:1: kTxtDifficultyVar has no written text (it reads \"words\")",
        "a.cpp:2: no text is named kTxtNoSuchText",
        "a.cpp:3: no text is named text 2641",
    };
    EXPECT_EQ(CheckUses(uses, texts, written), expected);
}

// ---- texts filled with values

// A text the code fills with values: its key, what each value is ('s' a
// text, 'd' a number, '?' either: the one blank is replaced whatever it is)
// and where.
struct Filled {
    std::string key;  // empty when named by number
    std::string kinds;
    std::string where;
    int number = 0;
};

// The end of a call whose "(" is at open; npos when it does not close.
size_t CallEnd(const std::string& src, size_t open) {
    int depth = 0;
    for (size_t i = open; i < src.size(); ++i) {
        if (src[i] == '(' || src[i] == '{') ++depth;
        if ((src[i] == ')' || src[i] == '}') && --depth == 0) return i;
        if (src[i] == '"')
            for (++i; i < src.size() && src[i] != '"'; ++i)
                if (src[i] == '\\') ++i;
    }
    return std::string::npos;
}

// The arguments of a call (or the items of a braced list), split at the
// commas outside brackets and quotes.
std::vector<std::string> SplitArguments(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const size_t end = text.find('"', i + 1);
            cur += text.substr(i, end - i + 1);
            i = end;
            continue;
        }
        if (c == '(' || c == '{') ++depth;
        if (c == ')' || c == '}') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty()) out.push_back(cur);
    for (std::string& a : out) {
        while (!a.empty() && std::isspace(static_cast<unsigned char>(a.front()))) a.erase(0, 1);
        while (!a.empty() && std::isspace(static_cast<unsigned char>(a.back()))) a.pop_back();
    }
    return out;
}

// The text an expression names, by key (a key literal, a key through Text,
// Txt or TextOfKey) or by number (a text number constant of the file); false
// when the expression is read only when the code runs.
bool TextOfExpression(const std::string& expr, const std::map<std::string, long>& constants, std::string* key,
                      int* number) {
    std::smatch m;
    if (std::regex_match(expr, m, std::regex(R"re((?:Text|Txt|TextOfKey)?\(?\s*"(k\w+)"\s*\)?)re"))) {
        *key = m[1];
        return true;
    }
    if (std::regex_match(expr, m, std::regex(R"(GUIStr\((?:uint32_t\()?(k\w+)\)?\))"))) {
        const auto it = constants.find(m[1]);
        if (it == constants.end()) return false;
        *number = int(it->second);
        return true;
    }
    return false;
}

// The functions that fill a text, how their text and values come, and the
// kinds of the values of those that take a fixed set.
struct Filler {
    const char* name;
    bool braced;        // the values in a braced list after the text
    const char* kinds;  // otherwise: the values' kinds
};
const Filler kFillers[] = {
    {"FillTextArgs", true, nullptr},   {"SubstituteTextArg", false, "?"}, {"textWithName", false, "s"},
    {"TextWith", false, "s"},          {"WinsOf", false, "dd"},           {"Number", false, "d"},
};

// Call sites whose text is chosen while the game runs: their texts and what
// fills them, and a piece of the call that finds it.
struct KnownFill {
    const char* file;
    const char* call;
    std::vector<std::pair<const char*, const char*>> texts;  // key, kinds
};
const KnownFill kKnownFills[] = {
    {"Source/FrontEnd/Flow/FrontEnd.cpp", "FillTextArgs(text, {name})", {{"kTxtUnabLoadProf", "s"}}},
    {"Source/FrontEnd/Screens/OptionsScreen.cpp", "FillTextArgs(GUIStr(uint32_t(number)), {GUIStr(name)})",
     {{"kTxtUnabSavProf", "s"}}},
    {"Source/FrontEnd/Screens/CarSelectScreen.cpp", "FillTextArgs(text, {stat})",
     {{"kTxt060mphss", "s"}, {"kTxt0100kphss", "s"}, {"kTxtTopSpeedsmph", "s"}, {"kTxtTopSpeedskph", "s"},
      {"kTxtBHPs", "s"}}},
    {"Source/FrontEnd/Screens/DriverProfileScreen.cpp", "TextWith(refusal, name)",
     {{"kTxtNameNotValid", "s"}, {"kTxtInvalidCharacters", "s"}, {"kTxtDrivProfNotSav", "s"}}},
    {"Source/FrontEnd/Screens/DriverProfileScreen.cpp", "WinsOf(keys[d], s.mWinsByDifficulty[d], s.mRacesByDifficulty[d])",
     {{"kTxtBeginnerNum", "dd"}, {"kTxtIntermedNum", "dd"}, {"kTxtAdvancedNum", "dd"}}},
    {"Source/FrontEnd/Screens/DriverProfileScreen.cpp", "Number(speed.first, SpeedInUnits(speed.second))",
     {{"kTxtTopSpeedCol", "d"}, {"kTxtAverageSpeed", "d"}}},
};
// Texts filled by code of their own, not through the fillers: the name of a
// controller nobody knows, a colour depth's bits.
const KnownFill kOwnFills[] = {
    {"Source/Core/Game/Controllers.cpp", "substituteName(", {{"kTxtControllerNotRec", "s"}}},
    {"Source/FrontEnd/Screens/OptionsScreen.cpp", "FindA(\"%d\")", {{"kTxtColorDepthVari", "d"}}},
};

// Every text the code fills with values, and the fill calls it could not read.
std::vector<Filled> FilledTexts(std::vector<std::string>* unread) {
    std::vector<Filled> out;
    const std::regex constant(R"(constexpr[^=;]*\b(k\w+)\s*=\s*(\d+)\s*;)");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QRZ_SOURCE_DIR) + "/Source")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string src = ReadFile(entry.path());
        const std::string rel = "Source/" + entry.path().lexically_relative(std::string(QRZ_SOURCE_DIR) + "/Source").string();
        std::map<std::string, long> constants;
        for (auto it = std::sregex_iterator(src.begin(), src.end(), constant); it != std::sregex_iterator(); ++it)
            constants[(*it)[1]] = std::stol((*it)[2]);
        for (const Filler& f : kFillers) {
            const std::string name = std::string(f.name) + "(";
            for (size_t at = src.find(name); at != std::string::npos; at = src.find(name, at + 1)) {
                if (at > 0 && (std::isalnum(static_cast<unsigned char>(src[at - 1])) || src[at - 1] == '_')) continue;
                const size_t close = CallEnd(src, at + name.size() - 1);
                if (close == std::string::npos) continue;
                const std::string call = src.substr(at, close - at + 1);
                const std::string where = rel + ":" + std::to_string(std::count(src.begin(), src.begin() + long(at), '\n') + 1);
                // The function's own definition, and a call inside another filler's definition.
                const size_t lineStart = src.rfind('\n', at) + 1;
                const std::string before = src.substr(lineStart, at - lineStart);
                if (before.find("GUIStr ") != std::string::npos && before.find('=') == std::string::npos) continue;
                const std::vector<std::string> args = SplitArguments(call.substr(name.size(), call.size() - name.size() - 1));
                if (args.empty()) continue;
                // Number and the like also have forms that fill no text.
                if (!f.braced && f.kinds[0] != '?' && args.size() != std::strlen(f.kinds) + 1) continue;
                std::string kinds;
                if (f.braced) {
                    if (args.size() != 2 || args[1].empty() || args[1].front() != '{') continue;
                    for (const std::string& v : SplitArguments(args[1].substr(1, args[1].size() - 2)))
                        kinds += v.rfind("GUIStr", 0) == 0 ? 's' : '?';
                } else {
                    kinds = f.kinds;
                }
                std::string key;
                int number = 0;
                if (TextOfExpression(args[0], constants, &key, &number)) {
                    out.push_back({key, kinds, where, number});
                    continue;
                }
                bool known = false;
                for (const KnownFill& k : kKnownFills)
                    if (rel == k.file && call == k.call) known = true;
                if (!known) unread->push_back(where + ": " + call);
            }
        }
    }
    std::vector<const KnownFill*> listed;
    for (const KnownFill& k : kKnownFills) listed.push_back(&k);
    for (const KnownFill& k : kOwnFills) listed.push_back(&k);
    for (const KnownFill* known : listed) {
        const KnownFill& k = *known;
        const std::string src = ReadFile(std::string(QRZ_SOURCE_DIR) + "/" + k.file);
        if (src.find(k.call) == std::string::npos) unread->push_back(std::string(k.file) + " no longer has " + k.call);
        for (const auto& [key, kinds] : k.texts) out.push_back({key, kinds, k.file});
    }
    return out;
}

// The blanks of a text in order: 's' for "%s", 'd' for "%d", "%i" or "%u".
std::string Blanks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        const char c = text[i + 1];
        if (c == 's' || c == 'S') out += 's';
        if (c == 'd' || c == 'i' || c == 'u') out += 'd';
        ++i;
    }
    return out;
}

// A text the code fills with values has a blank for each of them, of the
// value's kind: a name left out of its sentence (an unknown controller's)
// never shows.
TEST(DemoTexts, EveryTextFilledWithValuesHasABlankForEach) {
    std::vector<std::string> unread;
    const std::vector<Filled> filled = FilledTexts(&unread);
    EXPECT_TRUE(unread.empty()) << "fill calls whose text the check cannot tell:\n" << TextsJoined(unread);
    std::set<std::string> faults;
    for (const Filled& f : filled) {
        const int number = f.key.empty() ? f.number : LookupTextKey(f.key.c_str(), nullptr);
        if (number < 1 || number > kLastTextNumber) {
            faults.insert(f.where + ": no text is named " + (f.key.empty() ? std::to_string(f.number) : f.key));
            continue;
        }
        const std::string& text = Demo().texts[size_t(number)];
        const std::string blanks = Blanks(text);
        bool fits = blanks.size() == f.kinds.size();
        for (size_t i = 0; fits && i < blanks.size(); ++i) fits = f.kinds[i] == '?' || f.kinds[i] == blanks[i];
        if (!fits)
            faults.insert(f.where + ": " + TextKeyTable[number] + " is filled with \"" + f.kinds + "\" but reads \"" + text + "\"");
    }
    EXPECT_TRUE(faults.empty()) << TextsJoined({faults.begin(), faults.end()});
}

// The check reads every kind of fill: a literal key, a key through a text
// function, a text number constant, a wrapper with its own kinds, the call
// sites chosen while the game runs, and the texts filled by their own code.
TEST(DemoTexts, TheFillCheckFindsEveryKindOfFill) {
    std::vector<std::string> unread;
    const std::vector<Filled> filled = FilledTexts(&unread);
    const auto has = [&](const char* key, const char* kinds) {
        return std::any_of(filled.begin(), filled.end(), [&](const Filled& f) {
            const std::string name = f.key.empty() ? TextKeyTable[f.number] : f.key;
            return name == key && f.kinds == kinds;
        });
    };
    for (const auto& [key, kinds] : std::vector<std::pair<const char*, const char*>>{
             {"kTxtUnlockCar", "??"}, {"kTxtCarCost", "?"}, {"kTxtAssignNextButton", "s"}, {"kTixIssued", "?"},
             {"kTxtDifficultyVar", "?"}, {"kTxtProfSaved", "s"}, {"kTxtSingleRacesWonDisplayString", "dd"},
             {"kTxtGetawayNum", "d"}, {"kTxtUnabLoadProf", "s"}, {"kTxtControllerNotRec", "s"}, {"kTxtBHPs", "s"}})
        EXPECT_TRUE(has(key, kinds)) << key;
    EXPECT_EQ(Blanks("a %s, %d%% and %i of %u; %x"), "sddd");
}

TEST(DemoTexts, WrittenTextsFillOnlyBlanksTheGameKnows) {
    // "%s" takes a text, "%d" a number; any other conversion would show as
    // written on the screen.
    const std::regex conversion("%[^sd%]|%$");
    for (int i = 1; i < kTextKeyCount; ++i)
        if (Demo().written[size_t(i)])
            EXPECT_FALSE(std::regex_search(Demo().texts[size_t(i)], conversion)) << TextKeyTable[i];
}

}  // namespace
