#include "tools/demo/demotexts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Plain ASCII ranges do not depend on the locale and accept negative char values, which the cctype
// functions do not.
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return isUpper(c) || isLower(c); }

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }
bool endsWith(const std::string& s, const char* suffix) {
    size_t n = strlen(suffix);
    // The length test comes first because s.size() - n would wrap for a short string.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}
bool allDigits(const std::string& s) {
    // An empty string is refused, so a bare "kEnum" is not taken for a number and std::stoul
    // always gets digits.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isDigit(c); });
}

std::string lower(std::string s) {
    // The cast is required: passing tolower a negative char is undefined.
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string upper(std::string s) {
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Words that key names run together ("selectgamemode", "QUICKRACE").
const std::set<std::string>& vocabulary() {
    // Entries must be in small letters, since segment looks up lower-cased text. Adding a word can
    // change how other keys split, because the split with the fewest words wins.
    static const std::set<std::string> words = {
        "a", "activate", "add", "additional", "adjust", "advance", "all", "and", "are", "art", "artists",
        "assurance", "audio", "back", "backup", "bar", "beat", "best", "busted", "button", "call", "camera", "car",
        "card", "cars", "challenge", "championship", "color", "competitor", "confirm", "controller", "controls",
        "cops", "customize", "delivery", "demo", "details", "difficulty", "directional", "do", "down", "enter",
        "event", "events", "expansion", "fast", "feel", "for", "function", "game", "get", "go", "graphics",
        "headlights", "heat", "help", "helicopter", "here", "highlight", "hud", "in", "included", "knockout",
        "language", "lap", "left", "loaded", "lock", "main", "memory", "menu", "mode", "move", "name", "names",
        "need", "of", "off", "on", "or", "orbit", "pad", "page", "paint", "personal", "player", "point", "points",
        "port", "press", "programming", "quality", "quick", "quit", "race", "real", "really", "remove",
        "restart", "reward", "right", "roadblock", "rotate", "saved", "scroll", "select", "selected",
        "selections", "settings", "single", "slot", "song", "songs", "space", "special", "speed", "spike",
        "start", "stick", "strings", "strip", "sub", "successfully", "switch", "thanks", "the", "thumb", "tilt",
        "time", "to", "top", "track", "trademarks", "trial", "type", "unhandled", "up", "view", "want", "wingman",
        "wins", "you", "your", "zoom",
    };
    return words;
}

// Splits a run of letters into vocabulary words, fewest words first; the run
// stays whole when no split uses known words only.
std::string segment(const std::string& token) {
    const std::set<std::string>& vocab = vocabulary();
    const std::string low = lower(token);
    const size_t n = low.size();
    // Runs under six letters stay whole, so "goto" is not split into "go to". This also guarantees
    // that token[1] exists further down.
    if (n < 6 || vocab.count(low)) return token;
    // best[k] is the fewest words that cover the first k letters, or -1 if none do, and from[k] is
    // where the last of them starts. For "selectgamemode", best is 1 at 6, 2 at 10 and 3 at 14.
    std::vector<int> best(n + 1, -1), from(n + 1, 0);
    best[0] = 0;
    // A later start replaces an earlier one only if it saves a word, so on a tie the longer last
    // word stays.
    for (size_t end = 1; end <= n; ++end)
        for (size_t start = 0; start < end; ++start)
            if (best[start] >= 0 && vocab.count(low.substr(start, end - start)) &&
                (best[end] < 0 || best[start] + 1 < best[end])) {
                best[end] = best[start] + 1;
                from[end] = int(start);
            }
    // -1 means that no split was found, and 1 that the run is a single word.
    if (best[n] < 2) return token;
    std::vector<std::string> parts;
    // Walks back from the end, so parts go in at the front. They are cut from token and not from
    // low, which keeps the original capitals: "QUICKRACE" gives "QUICK RACE".
    for (size_t end = n; end > 0; end = size_t(from[end]))
        parts.insert(parts.begin(), token.substr(size_t(from[end]), end - size_t(from[end])));
    const bool capitalised = isUpper(token[0]) && !isUpper(token[1]);
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string w = parts[k];
        if (capitalised) w = k == 0 ? w : lower(w);
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

bool ordinalAt(const std::string& s, size_t i) {
    if (i + 2 > s.size()) return false;
    std::string two = s.substr(i, 2);
    if (two != "st" && two != "nd" && two != "rd" && two != "th") return false;
    // The ending must not run on into a word: "1st" and "1stPlace" hold an ordinal, but in
    // "1start" the "st" belongs to "start", and the digit is split off.
    return i + 2 == s.size() || !isLower(s[i + 2]);
}

// Tokens of a name body: split at underscores, at lower-to-upper changes,
// before the last capital of a run that starts a word ("HSVCoupe"), between
// small letters and digits, and between digits and a word ("911Turbo",
// "0to60"); model codes ("CL55AMG", "Z06") and ordinals ("1st") stay whole.
std::vector<std::string> tokens(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    // Empty tokens are dropped, so doubled or leading underscores leave no trace.
    auto flush = [&] {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '_' || c == ' ') {
            flush();
            continue;
        }
        if (!cur.empty()) {
            const char p = cur.back();
            // At the end of the string next is 0, which counts as no letter, so a last capital
            // does not start a word.
            const char next = i + 1 < s.size() ? s[i + 1] : 0;
            // In "HSVCoupe" the split falls at the C, because two capitals stand before it and a
            // small letter follows. A lone capital stays attached, as in "XRace". No rule splits a
            // capital from a following digit, which keeps "Z06" whole.
            bool split = false;
            if (isLower(p) && isUpper(c)) split = true;
            else if (isUpper(p) && isUpper(c) && isLower(next) && cur.size() >= 2 && isUpper(cur[cur.size() - 2]))
                split = true;
            else if (isLower(p) && isDigit(c)) split = true;
            else if (isDigit(p) && isLower(c)) split = !ordinalAt(s, i);
            else if (isDigit(p) && isUpper(c)) split = isLower(next);
            if (split) flush();
        }
        cur += c;
    }
    flush();
    return out;
}

std::string joinWords(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        // Skipping empty words keeps stray spaces out of the result.
        if (w.empty()) continue;
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

std::string bodyToWords(const std::string& body) {
    std::vector<std::string> words;
    for (const std::string& t : tokens(body)) {
        // Tokens containing digits are codes or ordinals and bypass the vocabulary. "quickrace2"
        // becomes "quick race 2".
        bool letters = std::all_of(t.begin(), t.end(), [](char c) { return isLetter(c); });
        words.push_back(letters ? segment(t) : t);
    }
    return joinWords(words);
}

// "LEFT_ANALOG" -> "Left Analog", "R1" stays.
std::string buttonLabel(const std::string& token) {
    std::vector<std::string> words;
    size_t start = 0;
    // The test is <= so that the piece after a trailing underscore is also visited; it is empty,
    // and joinWords drops it. The loop ends because start moves past the last end each time.
    while (start <= token.size()) {
        size_t end = token.find('_', start);
        if (end == std::string::npos) end = token.size();
        std::string w = token.substr(start, end - start);
        if (!w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return isUpper(c); }))
            w = w.substr(0, 1) + lower(w.substr(1));
        words.push_back(w);
        start = end + 1;
    }
    return joinWords(words);
}

// "JOY_UPJOY_DOWNselectgamemode": the pad buttons, then what they do.
std::string padHelpToWords(const std::string& body) {
    // The example gives the buttons "Up" and "Down" and the rest "selectgamemode", so the result
    // is "Up/Down: select game mode". The action must begin with a small letter, since capitals,
    // digits and underscores count as part of the button's name.
    std::vector<std::string> buttons;
    size_t i = 0;
    while (startsWith(body.substr(i), "JOY_")) {
        i += 4;
        size_t end = i;
        while (end < body.size() && (isUpper(body[end]) || isDigit(body[end]) || body[end] == '_') &&
               body.compare(end, 4, "JOY_") != 0)
            ++end;
        buttons.push_back(buttonLabel(body.substr(i, end - i)));
        i = end;
    }
    std::string label;
    for (const std::string& b : buttons) label += (label.empty() ? "" : "/") + b;
    std::string rest = bodyToWords(body.substr(i));
    return rest.empty() ? label : label + ": " + rest;
}

}  // namespace

std::string KeyNameToWords(const std::string& name) {
    // The steps depend on their order: trailing spaces hide suffixes, the credits need their
    // prefix intact, and the capitals suffix must go before "Colon" can be seen at the end.
    // "kTxtTrackColonCaps" goes through "TrackColonCaps" and "TrackColon" to "TRACK:".
    std::string s = name;
    while (!s.empty() && s.back() == ' ') s.pop_back();

    // Credits: headings and lines are numbered, not named.
    for (const char* prefix : {"kTxttit", "KTxttit"})
        if (startsWith(s, prefix) && allDigits(s.substr(7))) return "Heading " + s.substr(7);
    // Must come before the general prefixes, where "kTxt" would match and leave "cred12" in place
    // of "Credit 12".
    for (const char* prefix : {"kTxtcred", "KTxtcred"})
        if (startsWith(s, prefix) && allDigits(s.substr(8))) return "Credit " + s.substr(8);

    std::string body = s;
    bool stripped = false;
    for (const char* prefix : {"kYTxt", "kText", "kMenu", "kTxt", "KTxt", "kErr"}) {
        if (startsWith(s, prefix)) {
            body = s.substr(strlen(prefix));
            stripped = true;
            break;
        }
    }
    // The stripped flag matters because this tests s, not body: without it "kTxtQuit" would be
    // reset to "TxtQuit".
    if (!stripped && s.size() > 1 && (s[0] == 'k' || s[0] == 'K') && isUpper(s[1])) body = s.substr(1);
    // The English forms of translated names read as the names themselves.
    if (startsWith(body, "Eng") && body.size() > 3 && isUpper(body[3])) body = body.substr(3);

    bool capitals = false;
    if (endsWith(body, "nocaps")) {
        body.resize(body.size() - 6);
    } else {
        // "ALLCAPS" is tried before "CAPS", which it also ends with; otherwise "QuitALLCAPS" would
        // keep its "ALL". A name that is nothing but the suffix is left alone.
        for (const char* suffix : {"ALLCAPS", "CAPS", "Caps"}) {
            if (endsWith(body, suffix) && body.size() > strlen(suffix)) {
                body.resize(body.size() - strlen(suffix));
                capitals = true;
                break;
            }
        }
    }

    // "TrackColon" is the label "Track:".
    bool colon = endsWith(body, "Colon") && body.size() > 5 && isLower(body[body.size() - 6]) &&
                 !endsWith(body, "SemiColon");
    // The colon is added back after the split into words, so tokens does not have to deal with it.
    if (colon) body.resize(body.size() - 5);

    std::string words = startsWith(body, "JOY_") ? padHelpToWords(body) : bodyToWords(body);
    if (colon) words += ':';
    return capitals ? upper(words) : words;
}

// Joins two adjacent string literals, so QRZ_CONTENT_DIR must be defined as a quoted string.
std::string DemoTextFileName() { return QRZ_CONTENT_DIR "/text/English.txt"; }

// Reads lines of the form key=text; blank lines and lines starting with ';' are skipped. Entries
// that no line names keep their text and flag. It stops at the first bad line with its number in
// *error, and the lines before it have already been stored.
bool ReadDemoTexts(const std::string& content, const char* const* names, size_t count,
                   std::vector<std::string>* texts, std::vector<bool>* written, std::string* error) {
    // resize keeps what is there, so texts from the caller's earlier layers survive.
    texts->resize(count);
    written->resize(count, false);
    // Kept apart from *written, which may come in with flags already set; those must not be
    // reported as duplicates.
    std::vector<bool> seen(count, false);
    size_t lineStart = 0;
    for (int lineNumber = 1; lineStart < content.size(); ++lineNumber) {
        size_t end = content.find('\n', lineStart);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(lineStart, end - lineStart);
        lineStart = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        const std::string where = "line " + std::to_string(lineNumber);
        // The first '=' divides the line, so the text may contain more of them.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return fail(error, where + ": no '='");
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::string text = line.substr(equals + 1);
        // One pair of quotes is removed, so a text can begin or end with spaces. An empty pair
        // leaves nothing and is refused below.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        if (text.empty()) return fail(error, where + ": " + key + " has no text");
        size_t number = 0;
        // "kEnum123" addresses entry 123 directly. The length limit allows up to four digits, so
        // std::stoul cannot overflow.
        if (startsWith(key, "kEnum") && allDigits(key.substr(5)) && key.size() < 10) {
            number = size_t(std::stoul(key.substr(5)));
        } else {
            // The first matching name wins. A table name may end in one space, which the trimmed
            // key cannot have, so that form is compared as well.
            for (size_t i = 1; i < count && number == 0; ++i) {
                if (!names[i]) continue;
                std::string name = names[i];
                if (name == key || (name.size() == key.size() + 1 && name.back() == ' ' && name.compare(0, key.size(), key) == 0))
                    number = i;
            }
        }
        // Also catches "kEnum0" and numbers past the end of the table.
        if (number == 0 || number >= count) return fail(error, where + ": no text is named " + key);
        if (seen[number]) return fail(error, where + ": " + key + " is given twice");
        seen[number] = true;
        (*texts)[number] = text;
        (*written)[number] = true;
    }
    return true;
}

// On failure it returns an empty list and leaves *written as it was. names may hold null entries,
// whose derived text is empty.
std::vector<std::string> MakeEnglishDemoTexts(const char* const* names, size_t count, std::vector<bool>* written,
                                              std::string* error) {
    std::vector<bool> made(count, false);
    std::vector<std::string> texts(count);
    for (size_t i = 1; i < count; ++i) texts[i] = names[i] ? KeyNameToWords(names[i]) : std::string();
    // The car line-up's keys are named after real cars and makers: the demo
    // shows words of its own for them.
    size_t first = 0, last = 0;
    for (size_t i = 1; i < count; ++i) {
        if (names[i] && std::strcmp(names[i], "kTxtCorvetteZ06") == 0) first = i;
        if (names[i] && std::strcmp(names[i], "kTxtViperGTS_BHP") == 0) last = i;
    }
    int makers = 0, models = 0;
    // Both end keys must be found, with the first in front of the last; otherwise the loop does
    // not run and the derived words remain.
    for (size_t i = first; first > 0 && i <= last; ++i) {
        const std::string name = names[i] ? names[i] : "";
        const std::string body = name.size() > 4 ? name.substr(4) : name;
        // The endings are tested before the capitals, because "ABC_BHP" is all capitals too and
        // would be counted as a maker. Without an ending, "kTxtABC" becomes a maker and
        // "kTxtAbcCoupe" a model.
        if (endsWith(name, "_0to60")) texts[i] = "0-60 mph";
        else if (endsWith(name, "_TSKPH")) texts[i] = "Top speed (km/h)";
        else if (endsWith(name, "_TS")) texts[i] = "Top speed";
        else if (endsWith(name, "_BHP")) texts[i] = "Power";
        else if (upper(body) == body) texts[i] = "Maker " + std::to_string(++makers);
        else texts[i] = "Model " + std::to_string(++models);
        made[i] = true;
    }
    // The credits roll's first lines are the demo's own credits; the roll's
    // layout ends them at "kTxttit800". Headings fall on the heading keys.
    static const char* const kCredits[] = {
        "QRZ", "Demo edition", "Every file made by the game's own tools", "Design", "The QRZ team",
        "Programming", "Driving and pursuits", "Artificial drivers", "Graphics", "Menus and race screens",
        "Sound and speech", "Linux port", "Cars and tracks", "Demo cars from the car writer",
        "Demo track from the track writer", "Thanks", "Everyone who played along",
    };
    for (size_t i = 1; i < count; ++i) {
        if (!names[i] || std::strcmp(names[i], "kTxttit100") != 0) continue;
        // Lines go into consecutive table entries from "kTxttit100" on, whatever their keys are
        // called. The bound on i + k cuts the roll short if the table ends first.
        for (size_t k = 0; k < sizeof(kCredits) / sizeof(kCredits[0]) && i + k < count; ++k) {
            texts[i + k] = kCredits[k];
            made[i + k] = true;
        }
        break;
    }
    // Then the hand-written texts over all of these.
    std::string content;
    {
        // Binary mode passes line ends through unchanged; ReadDemoTexts removes a '\r' itself.
        std::ifstream in(DemoTextFileName(), std::ios::binary);
        if (!in) {
            fail(error, "cannot read " + DemoTextFileName());
            return {};
        }
        std::ostringstream all;
        all << in.rdbuf();
        content = all.str();
    }
    std::string why;
    // The reason is collected in a local string so that the file name can be put in front of it.
    if (!ReadDemoTexts(content, names, count, &texts, &made, &why)) {
        fail(error, DemoTextFileName() + ": " + why);
        return {};
    }
    if (written) *written = made;
    return texts;
}
