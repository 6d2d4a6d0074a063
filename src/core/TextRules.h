// Text comparison as the register's users expect it: case-insensitive for every alphabet.
//
// Each character is folded with its simple Unicode case folding; folded characters are then
// ordered by code point, except that Ё/ё comes right after Е/е (Russian alphabetical order).
// Two texts compare equal exactly when their folded characters are the same, so equality,
// DISTINCT and sorting agree. Bytes that are not valid UTF-8 each count as a character of
// their own that equals no other character.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace tv {

// <0, 0 or >0 as a sorts before, equal to or after b. Texts are UTF-8 with explicit lengths.
int CompareText(const char* a, int aLength, const char* b, int bLength);
int CompareText(const QString& a, const QString& b);
inline bool SameText(const QString& a, const QString& b) { return CompareText(a, b) == 0; }

// Whether `text` matches the LIKE `pattern`: '%' matches any run of characters (also none),
// '_' exactly one character; other characters match by the comparison above. When `escape`
// is not 0, the character after it is taken literally. Runs in time about linear in the two
// lengths for usual patterns, with no recursion, for any length of pattern and text.
bool LikeMatch(const char* text, int textLength, const char* pattern, int patternLength, char32_t escape = 0);
bool LikeMatch(const QString& text, const QString& pattern, char32_t escape = 0);

// A LIKE pattern compiled once, for matching it against many texts (one per row).
class LikePattern {
public:
    LikePattern(const char* pattern, int patternLength, char32_t escape = 0);
    bool Matches(const char* text, int textLength) const;
    // Whether every text matches (the pattern is only '%'), so a caller may skip the text.
    bool MatchesAll() const { return cells_.size() == 1 && fixed_ == 0; }

private:
    // A run of cells between two '%'. One without '_' is found by the Knuth-Morris-Pratt
    // search, so a long pattern against a long text costs time linear in their lengths.
    struct Segment {
        size_t start = 0, length = 0;
        bool exact = true;             // holds no '_'
        std::vector<uint32_t> border;  // exact only: longest proper border of each prefix
        // exact only: the byte that alone can start a match (0 when any character might),
        // with 0x20 in `fold` when it is a letter whose capital starts one too; set when the
        // first character is ASCII and no other character folds to it.
        unsigned char first = 0, fold = 0;
        // exact only, when every character is such an ASCII one: the segment's bytes (small
        // letters) with the `fold` of each, so that a match is found byte by byte.
        std::vector<unsigned char> bytes, folds;
    };
    static bool BytesAt(const Segment& seg, const unsigned char* text);
    size_t Find(const Segment& seg, const std::vector<uint32_t>& text, size_t from, size_t end) const;
    bool MatchesFloating(const char* text, int textLength) const;
    static int SkipToFirst(const Segment& seg, const unsigned char* text, int from, int end);

    std::vector<uint32_t> cells_;  // a weight per character, or the marks for '_' and '%'
    std::vector<Segment> middle_;  // the segments between the first '%' and the last
    size_t fixed_ = 0;             // the cells that are not '%': the fewest characters a match has
    bool floating_ = false;        // '%', exact segments and '%': matched in one pass over the text
};

// The sorting weight of one code point: its folded code point doubled, Ё/ё between Е/е and Ж/ж.
uint32_t TextWeight(char32_t codePoint);
// No code point from here on has a case: its weight is its own code point doubled.
constexpr char32_t kCasedEnd = 0x20000;

// A byte that does not start a well-formed, shortest-form UTF-8 sequence is a character of its
// own: DecodeCharacter gives it as kStrayByte + byte.
constexpr char32_t kStrayByte = 0x110000;
// Decodes the character at s[i] (i < n) and moves i past it.
char32_t DecodeCharacter(const unsigned char* s, int n, int& i);

}  // namespace tv
