// About a megabyte of text for the suites that draw long strings: one sentence of Latin letters,
// digits and Japanese, again and again, enough to reach past the screen's edge on any road and
// at any scale.
#pragma once

#include <cstddef>
#include <string>

namespace qvtest {

inline constexpr char kSentence[] = "Railway 12:34 日本語の駅名と列車の案内を表示する。";

// The sentence k times.
inline std::string Sentences(size_t k) {
    std::string text;
    text.reserve(k * (sizeof kSentence - 1));
    for (size_t i = 0; i < k; ++i) text += kSentence;
    return text;
}

inline const std::string& LongText() {
    static const std::string text = Sentences((1 << 20) / (sizeof kSentence - 1));
    return text;
}

}  // namespace qvtest
