// QvLib.h's own declarations read back, each entry with its parameters' names, against which
// the tables of every entry check that none is missing and give each argument its role.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace public_entries {

// The entries QvLib.h declares, each with its parameters' names in order ("..." is none).
inline std::map<std::string, std::vector<std::string>> ReadDeclarations() {
    std::ifstream in(QV_TEST_DATA_DIR "/../../engine/include/QvLib.h");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = std::regex_replace(text, std::regex("//[^\n]*|#[^\n]*"), "");
    std::string outside;
    int depth = 0;
    for (char c : text) {
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (depth == 0)
            outside += c;
    }
    std::map<std::string, std::vector<std::string>> entries;
    const std::regex declaration(R"(^\s*(?:\[\[\w+\]\]\s*)?[\w\s\*&:]*?\b(\w+)\s*\()");
    const std::regex lastWord(R"((\w+)\s*(?:\[\w*\])?\s*$)"), pointedName(R"(\(\s*\*\s*(\w+)\s*\))");
    size_t from = 0;
    for (size_t end; (end = outside.find(';', from)) != std::string::npos; from = end + 1) {
        const std::string one = outside.substr(from, end - from);
        std::smatch m;
        if (one.find("typedef") != std::string::npos || !std::regex_search(one, m, declaration)) continue;
        std::vector<std::string>& names = entries[m[1]];
        // The parameter list up to its closing parenthesis, cut at the commas of its own level.
        std::string parameter;
        int level = 1;
        for (size_t i = size_t(m.position(0) + m.length(0)); i < one.size() && level > 0; ++i) {
            const char c = one[i];
            level += c == '(' ? 1 : c == ')' ? -1 : 0;
            if ((c == ',' && level == 1) || level == 0) {
                std::smatch p;
                if (std::regex_search(parameter, p, pointedName) || std::regex_search(parameter, p, lastWord))
                    if (p[1] != "void") names.push_back(p[1]);
                parameter.clear();
            } else {
                parameter += c;
            }
        }
    }
    return entries;
}

}  // namespace public_entries
