// The register's text rules: case-insensitive comparison in every alphabet, Russian order
// with Ё after Е, and LIKE matching with '%' and '_'.
#include "core/TextRules.h"

#include <QTest>
#include <random>

using namespace tv;

// Checks CompareText, SameText and LikeMatch from outside, through their QString forms and their
// UTF-8 forms that take a pointer and a byte count. Slots ending in _data fill a table whose rows
// Qt Test feeds one by one to the slot of the same name without that ending, so such a pair must
// be renamed together. The remaining slots build their own input. Where a quick route through the
// code is possible, the result is compared with a slower route to the same answer: weights
// compared one by one, or a framed pattern containing '_'. The slots share no state and can run
// alone.
class TestTextRules : public QObject {
    Q_OBJECT

private slots:
    void compare_data();
    void compare();
    void compareUtf8MatchesQString();
    void orderIsTotal();
    void like_data();
    void like();
    void likeEscape_data();
    void likeEscape();
    void likeLongPatternAndText();
    void likeAnywhere_data();
    void likeAnywhere();
    void noCaseAboveTheFirstTwoPlanes();
    void fastPathsAgreeWithCharacterByCharacter();
    void invalidUtf8IsItsOwnCharacter();
    void sharedLeadingBytes_data();
    void sharedLeadingBytes();
};

// The sign column is the expected sign of CompareText(a, b). compare() also tests the swapped
// order, so a row needs no mirrored twin.
void TestTextRules::compare_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("cyrillic lower/upper") << "Ан-2"
                                          << "ан-2" << 0;
    QTest::newRow("cyrillic all caps") << "ан-2"
                                       << "АН-2" << 0;
    QTest::newRow("latin case") << "Boeing"
                                << "BOEING" << 0;
    // The two last letters look alike but are different characters. "Ту-134" folds equal on both
    // sides, so the result hangs on Latin A (U+0041) against Cyrillic а (U+0430).
    QTest::newRow("latin a before cyrillic а") << "Ту-134A"
                                               << "ТУ-134а" << -1;
    QTest::newRow("е before ё") << "е"
                                << "ё" << -1;
    QTest::newRow("ё before ж") << "ё"
                                << "ж" << -1;
    QTest::newRow("Ё equals ё") << "Ёлка"
                                << "ёЛКА" << 0;
    // The first differing letter decides before length does: Е against Ё settles it, although
    // "Ежик" is the longer word.
    QTest::newRow("Е-words before Ё-words") << "Ежик"
                                            << "Ёж" << -1;
    QTest::newRow("ёж before жук") << "Ёж"
                                   << "Жук" << -1;
    QTest::newRow("я last of alphabet") << "Як-40"
                                        << "Ан-2" << 1;
    QTest::newRow("latin before cyrillic") << "Zlin"
                                           << "Ан-2" << -1;
    QTest::newRow("prefix first") << "Ан"
                                  << "Ан-2" << -1;
    QTest::newRow("empty first") << ""
                                 << "a" << -1;
    QTest::newRow("both empty") << ""
                                << "" << 0;
    // Unaccented alpha (U+0391, U+03B1) has a higher code point than the accented one of the same
    // case (U+0386, U+03AC), so the first text is the greater.
    QTest::newRow("greek case") << "ΑΛΦΑ"
                                << "άλφα" << 1;  // accent is a different letter
    QTest::newRow("greek plain") << "ΑΛΦΑ"
                                 << "αλφα" << 0;
    // A trailing blank is an ordinary character here, so the text that has it is longer and sorts
    // later. Padding is not ignored.
    QTest::newRow("blanks count") << "Ан-2 "
                                  << "Ан-2" << 1;
    QTest::newRow("digits") << "Ил-18"
                            << "Ил-62" << -1;
}

void TestTextRules::compare() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    // Only the sign of the result is a promise, so it is reduced to -1, 0 or 1 before comparing; a
    // result of 7 would pass for 1.
    const int got = CompareText(a, b);
    QCOMPARE((got > 0) - (got < 0), sign);
    // Sorting needs a rule that reverses when its arguments are swapped, so the same row must give
    // the opposite sign.
    const int back = CompareText(b, a);
    QCOMPARE((back > 0) - (back < 0), -sign);
    // SameText has to agree with a zero result, or grouping equal texts would disagree with
    // sorting them.
    QCOMPARE(SameText(a, b), sign == 0);
}

// Compares the two overloads over all 100 ordered pairs of the ten words, including each word with
// itself and the empty text with the others.
void TestTextRules::compareUtf8MatchesQString() {
    const QStringList words = {"Ан-2", "ан-24", "Ёж", "ежевика", "Жук", "Ил-14", "ил-14", "Boeing", "ЯК-18", ""};
    for (const QString& a : words) {
        for (const QString& b : words) {
            const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
            // The byte overload takes sizes in bytes, not characters: "Ан-2" is 4 characters but 6
            // bytes.
            const int viaUtf8 = CompareText(ua.constData(), int(ua.size()), ub.constData(), int(ub.size()));
            const int viaQString = CompareText(a, b);
            QCOMPARE((viaUtf8 > 0) - (viaUtf8 < 0), (viaQString > 0) - (viaQString < 0));
        }
    }
}

// Sorting by the rule, then grouping equal neighbours, gives the same groups as DISTINCT.
void TestTextRules::orderIsTotal() {
    QStringList words = {"Як-40", "Ан-2", "ан-2", "Ёж", "Еж", "Жук", "АН-2", "ёж", "Ту-154", "ТУ-154"};
    // std::sort needs a strict order, hence "< 0"; with "<= 0" equal words would each count as
    // before the other, which is undefined behaviour.
    std::sort(words.begin(), words.end(), [](const QString& a, const QString& b) { return CompareText(a, b) < 0; });
    // Each word is compared only with the last group's first word. That is enough only if the sort
    // has put all equal words side by side; a stray one would open a seventh group.
    QStringList groups;
    for (const QString& w : words)
        if (groups.isEmpty() || !SameText(groups.last(), w)) groups << w;
    // Ten words make six groups: three spellings of Ан-2, two of Ёж, two of Ту-154, and Еж, Жук
    // and Як-40 alone.
    QCOMPARE(groups.size(), 6);
    // std::sort does not keep the order of equal elements, so any spelling may stand first in its
    // group. Lower-casing makes the check independent of which one does.
    QCOMPARE(groups[0].toLower(), QStringLiteral("ан-2"));
    QCOMPARE(groups[1].toLower(), QStringLiteral("еж"));
    QCOMPARE(groups[2].toLower(), QStringLiteral("ёж"));
    QCOMPARE(groups[3].toLower(), QStringLiteral("жук"));
    QCOMPARE(groups[4].toLower(), QStringLiteral("ту-154"));
    QCOMPARE(groups[5].toLower(), QStringLiteral("як-40"));
}

// LikeMatch must cover the whole text, so a search for a part needs '%' on both sides.
void TestTextRules::like_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("cyrillic case") << "СССР-87654"
                                   << "%ссср%" << true;
    QTest::newRow("whole text") << "СССР-87654"
                                << "ссср-87654" << true;
    QTest::newRow("not whole text") << "СССР-87654"
                                    << "ссср" << false;
    QTest::newRow("prefix") << "СССР-87654, RA-87654"
                            << "ссср%" << true;
    QTest::newRow("suffix") << "СССР-87654, RA-87654"
                            << "%ra-87654" << true;
    QTest::newRow("middle") << "СССР-87654, RA-87654"
                            << "%654, r%" << true;
    // An empty search put between two '%' gives "%%", which matches everything, the empty text
    // included.
    QTest::newRow("empty search") << "anything"
                                  << "%%" << true;
    QTest::newRow("empty text, empty search") << ""
                                              << "%%" << true;
    QTest::newRow("empty text") << ""
                                << "%a%" << false;
    // The '_' takes the '-' between "СССР" and "8".
    QTest::newRow("underscore one char") << "СССР-87654"
                                         << "%ссср_8%" << true;
    QTest::newRow("underscore one cyrillic char") << "Ан-2"
                                                  << "_н-2" << true;
    QTest::newRow("underscore not zero chars") << "Ан-2"
                                               << "Ан-2_" << false;
    QTest::newRow("underscore not two chars") << "Ан-24"
                                              << "Ан-_" << false;
    QTest::newRow("apostrophe") << "O'Hare 1"
                                << "%o'h%" << true;
    QTest::newRow("apostrophe absent") << "OHare"
                                       << "%o'h%" << false;
    QTest::newRow("leading blank counts") << "СССР-1"
                                          << "% ссср%" << false;
    QTest::newRow("leading blank found") << "RA-1, СССР-1"
                                         << "% ссср%" << true;
    QTest::newRow("trailing blank counts") << "СССР-1"
                                           << "%ссср-1 %" << false;
    QTest::newRow("ё is not е") << "Ёлка"
                                << "елка" << false;
    QTest::newRow("ё any case") << "Ёлка"
                                << "ёЛКА" << true;
    // Taking the first "ab" works as well as the second, since '%' can stretch over "cab" to the
    // final "d". The "d" has to be the last character because no '%' follows it.
    QTest::newRow("segments in order") << "abcabd"
                                       << "%ab%d" << true;
    // The only "ab" ends the text, and the "d" before it cannot be used: segments are found from
    // left to right.
    QTest::newRow("segments out of order") << "bdab"
                                           << "%ab%d" << false;
    // The pattern needs an "a" and two separate "b"s. The single "b" of the text cannot serve both
    // the middle segment and the ending.
    QTest::newRow("overlapping ends") << "ab"
                                      << "a%b%b" << false;
    QTest::newRow("repeated percent") << "xyz"
                                      << "x%%%z" << true;
    QTest::newRow("only underscores") << "абв"
                                      << "___" << true;
    QTest::newRow("only underscores short") << "аб"
                                            << "___" << false;
}

void TestTextRules::like() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(LikeMatch(text, pattern), matches);
}

void TestTextRules::likeEscape_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("escaped percent") << "100%"
                                     << "100!%" << true;
    // If the escape were ignored, '%' would match the last "0" and this row would come out true.
    QTest::newRow("escaped percent is literal") << "1000"
                                                << "100!%" << false;
    QTest::newRow("escaped underscore") << "a_b"
                                        << "a!_b" << true;
    QTest::newRow("escaped underscore is literal") << "axb"
                                                   << "a!_b" << false;
    // The escape character doubled stands for itself, which is the only way to search for it while
    // it is in force.
    QTest::newRow("escaped escape") << "a!b"
                                    << "a!!b" << true;
}

void TestTextRules::likeEscape() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    // The third argument names the escape character; the tables above call LikeMatch without one.
    QCOMPARE(LikeMatch(text, pattern, U'!'), matches);
}

// Long patterns and texts neither recurse nor take more than about linear time here.
void TestTextRules::likeLongPatternAndText() {
    const QString text(100000, u'а');
    QVERIFY(LikeMatch(text, QString(100000, u'%')));
    // Each '_' takes exactly one character, so 100000 of them fit the text and 100001 do not.
    QVERIFY(LikeMatch(text, QString(100000, u'_')));
    QVERIFY(!LikeMatch(text, QString(100001, u'_')));
    QVERIFY(LikeMatch(text, u'%' + QString(99998, u'А') + u'%'));
    QString alternating;
    // Builds 50000 pairs of '%' and а. With so many '%', a matcher that tried every split would
    // not finish once the added "б" makes the match fail.
    for (int i = 0; i < 50000; ++i) alternating += QStringLiteral("%а");
    QVERIFY(LikeMatch(text, alternating));
    QVERIFY(!LikeMatch(text, alternating + u'б'));
    QVERIFY(!LikeMatch(text + u'б', QStringLiteral("%в%")));
    // A long run between two '%' that almost matches at every place of a long text.
    QVERIFY(!LikeMatch(text, u'%' + QString(50000, u'а') + QStringLiteral("б%")));
    // The only place for the segment is the 50000 letters just before the "б", so the search must
    // get there through half of the first run's near misses.
    QVERIFY(LikeMatch(text + QStringLiteral("б") + text, u'%' + QString(50000, u'А') + QStringLiteral("б%")));
    // Already matches at the start: 50000 letters, one more for '_', then one more а.
    QVERIFY(LikeMatch(text + QStringLiteral("б") + text, u'%' + QString(50000, u'а') + QStringLiteral("_а%")));
}

// Patterns of the form "%...%" without '_' (the search's) are matched in one pass that skips
// to the bytes a match can start with. Each case also runs through the general matcher: the
// same text between two extra characters against the pattern between two '_'.
void TestTextRules::likeAnywhere_data() {
    // The columns are bytes, not QString, because some rows hold invalid UTF-8 that a QString
    // would not carry unchanged.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("short mark") << QByteArray("СССР-61001, RA-61001") << QByteArray("%ra-6%") << true;
    QTest::newRow("short mark absent") << QByteArray("СССР-61001, UR-61001") << QByteArray("%ra-6%") << false;
    QTest::newRow("upper case first letter") << QByteArray("xxRA") << QByteArray("%ra%") << true;
    QTest::newRow("cut off at the end") << QByteArray("RA-") << QByteArray("%ra-6%") << false;
    // The Kelvin sign is three bytes (E2 84 AA), none of them a "k" or "K", yet it folds to k.
    // Skipping ahead only to those two letters would miss this match.
    QTest::newRow("kelvin sign is k") << QByteArray("\u212Aa") << QByteArray("%ka%") << true;
    QTest::newRow("long s is s") << QByteArray("\u017Ft") << QByteArray("%st%") << true;
    // '\r' is 0x0D and '-' is 0x2D. They differ only in bit 0x20, the bit that separates ASCII
    // cases, so folding by that bit alone would confuse them.
    QTest::newRow("carriage return is not '-'") << QByteArray("a\rb") << QByteArray("%-b%") << false;
    // D0 starts a two-byte character, but 'r' cannot continue it. D0 then counts as a character by
    // itself and must not swallow the letter.
    QTest::newRow("lead byte alone, then the letter") << QByteArray("\xd0r") << QByteArray("%r%") << true;
    QTest::newRow("continuation byte is no letter") << QByteArray("\x92") << QByteArray("%r%") << false;
    QTest::newRow("cyrillic first") << QByteArray("СССР-1") << QByteArray("%ср-%") << true;
    QTest::newRow("digit first") << QByteArray("RA-61") << QByteArray("%61%") << true;
    QTest::newRow("overlapping start") << QByteArray("aab") << QByteArray("%ab%") << true;
    // "aba" matches at offset 0 before the fourth character fails; the real match starts at offset
    // 3, inside text already read.
    QTest::newRow("border fall-back") << QByteArray("abaabab") << QByteArray("%abab%") << true;
    QTest::newRow("two segments in order") << QByteArray("RA-61") << QByteArray("%ra%61%") << true;
    QTest::newRow("two segments out of order") << QByteArray("61 RA") << QByteArray("%ra%61%") << false;
    // "rar" uses up the whole text, so nothing is left for "ra", although the text does contain
    // it.
    QTest::newRow("segments do not overlap") << QByteArray("rar") << QByteArray("%rar%ra%") << false;
    QTest::newRow("empty text") << QByteArray("") << QByteArray("%r%") << false;
    // "RA" starts at byte 26, as the four Cyrillic letters take two bytes each. "UR-0" on the way
    // is a near miss.
    QTest::newRow("far into a long text") << QByteArray("СССР-01064, UR-01064, RA-61064") << QByteArray("%ra-6%") << true;
    QTest::newRow("cyrillic Р is not r") << QByteArray("РА-61064, РА-61065, РА-61066") << QByteArray("%ra-6%") << false;
    // This text is 16 bytes long and the match is its last byte; the next two rows have 12 bytes.
    // Together they test the end of the text at lengths that are and are not multiples of eight.
    QTest::newRow("match at the last byte") << QByteArray("0123456789abcdeR") << QByteArray("%r%") << true;
    QTest::newRow("match in the last bytes") << QByteArray("0123456789aR") << QByteArray("%r%") << true;
    QTest::newRow("no match in the last bytes") << QByteArray("0123456789aQ") << QByteArray("%r%") << false;
    // "ra-" fails at offsets 0, 3 and 6, each time on the "r" that begins the next try, and the
    // match is at offset 9.
    QTest::newRow("restarts near the end") << QByteArray("ra-ra-ra-ra-6") << QByteArray("%ra-6%") << true;
    QTest::newRow("many starts, no match") << QByteArray("rrrrrrrrrrra-") << QByteArray("%ra-6%") << false;
}

void TestTextRules::likeAnywhere() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(bool, matches);
    QCOMPARE(LikeMatch(text.constData(), int(text.size()), pattern.constData(), int(pattern.size())), matches);
    // For the text "RA-" this gives "xRA-y" against "_%ra-6%_". The two '_' take x and y, so the
    // answer must be the one for the bare text.
    const QByteArray framedText = "x" + text + "y", framedPattern = "_" + pattern + "_";
    QCOMPARE(LikeMatch(framedText.constData(), int(framedText.size()), framedPattern.constData(), int(framedPattern.size())),
             matches);
}

namespace {

// Random texts from pieces that meet the fast paths' edge cases: letters in both cases, the
// two characters that fold into ASCII, Cyrillic, a cut character and stray bytes.
QByteArray RandomText(std::mt19937& rng, int maxPieces) {
    // Pieces can join into new characters: "\xD0" followed by "\x80" is the valid character
    // U+0400. None contains '%' or '_', so wildcards come only from the caller.
    static const char* const pieces[] = {"r", "R", "a", "A", "-",    "6",    "k",    "s", "\u212A", "\u017F", "Р",
                                         "а", "ё", "Ё", "е", "\xD0", "\x80", "\xFF", " ", "\r",     "ra-6",   "RA-6"};
    QByteArray out;
    // Gives 0 to maxPieces pieces, so empty texts occur too.
    const int n = int(rng() % uint32_t(maxPieces + 1));
    for (int i = 0; i < n; ++i) out += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    return out;
}

// The comparison by its definition: the texts' weights, one character at a time.
int ComparedByWeights(const QByteArray& a, const QByteArray& b) {
    auto weights = [](const QByteArray& t) {
        std::vector<uint32_t> w;
        const auto* u = reinterpret_cast<const unsigned char*>(t.constData());
        // The loop has no step of its own: DecodeCharacter moves i past the character it read. The
        // bytes are passed as unsigned char, so those from 0x80 up are not negative.
        for (int i = 0; i < t.size();) w.push_back(TextWeight(DecodeCharacter(u, int(t.size()), i)));
        return w;
    };
    const std::vector<uint32_t> wa = weights(a), wb = weights(b);
    // Vectors compare element by element, and one that is the beginning of the other is less,
    // which is the rule that "Ан" comes before "Ан-2".
    return wa < wb ? -1 : wa > wb ? 1 : 0;
}

}  // namespace

// Word-at-a-time comparison and the one-pass search give what the character-by-character
// definitions give, over many random texts (a fixed seed, so every run tries the same ones).
void TestTextRules::fastPathsAgreeWithCharacterByCharacter() {
    std::mt19937 rng(20261224);
    for (int n = 0; n < 20000; ++n) {
        const QByteArray a = RandomText(rng, 12), b = RandomText(rng, 12);
        const int got = CompareText(a.constData(), int(a.size()), b.constData(), int(b.size()));
        QCOMPARE((got > 0) - (got < 0), ComparedByWeights(a, b));
        // Half of the patterns get a second segment, so order and overlap between segments are
        // tried as well. A segment may be empty, giving "%%".
        const QByteArray pattern = "%" + RandomText(rng, 3) + "%" + (rng() % 2 ? RandomText(rng, 2) + "%" : QByteArray());
        // x and y are ASCII, so neither can complete a character cut off at the end of the text,
        // such as a final D0, and change what is being matched.
        const QByteArray framedText = "x" + a + "y", framedPattern = "_" + pattern + "_";
        QCOMPARE(
            LikeMatch(a.constData(), int(a.size()), pattern.constData(), int(pattern.size())),
            LikeMatch(framedText.constData(), int(framedText.size()), framedPattern.constData(), int(framedPattern.size())));
    }
}

// The search's skipping relies on it: only characters below kCasedEnd fold to another.
void TestTextRules::noCaseAboveTheFirstTwoPlanes() {
    // A weight of exactly twice the code point means the character stands for itself alone. Over a
    // million code points are tried, so only a failure is reported, with the code point in hex.
    for (char32_t cp = kCasedEnd; cp < 0x110000; ++cp)
        if (TextWeight(cp) != uint32_t(cp) * 2) QFAIL(qPrintable(QString::number(uint(cp), 16)));
}

void TestTextRules::invalidUtf8IsItsOwnCharacter() {
    // The literal is split because b is a hex digit: written together, "\xffb" would be read as
    // one escape.
    const char bad[] =
        "a\xff"
        "b";
    const char good[] =
        "a\xc3\xbf"
        "b";  // ÿ
    // The stray byte FF must not pass for ÿ, whose code point is also FF but whose encoding is C3
    // BF.
    QVERIFY(CompareText(bad, 3, good, 4) != 0);
    QCOMPARE(CompareText(bad, 3, bad, 3), 0);
    // A stray byte counts as one character, so '_' takes it; the next check shows that it is not
    // dropped either.
    QVERIFY(LikeMatch(bad, 3, "a_b", 3));
    QVERIFY(!LikeMatch(bad, 3, "ab", 2));
}

// Texts that share leading bytes, some ending inside a character, compare as their
// characters do.
void TestTextRules::sharedLeadingBytes_data() {
    // Equal leading bytes may be skipped only up to a character's start. These rows place the
    // first difference where stopping in the middle of a character, or trusting byte order, would
    // give another answer.
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("same bytes") << QByteArray("Ан-2") << QByteArray("Ан-2") << 0;
    QTest::newRow("longer") << QByteArray("Ан-2") << QByteArray("Ан-24") << -1;
    QTest::newRow("case after shared part") << QByteArray("Ан-2а") << QByteArray("Ан-2А") << 0;
    // Е is D0 95 and Ё is D0 81: they share their first byte, Ё still comes after Е.
    QTest::newRow("ё after е, same first byte") << QByteArray("Ё") << QByteArray("Е") << 1;
    // The shared part is three bytes: the whole of а and the D0 that begins both Ё and ж.
    QTest::newRow("ё before ж") << QByteArray("аЁ") << QByteArray("аж") << -1;
    // A lead byte alone is a character of its own that sorts after every real one.
    QTest::newRow("cut character") << QByteArray("x\xd0") << QByteArray("x\xd0\x95") << 1;
    QTest::newRow("cut character, then more") << QByteArray(
                                                     "x\xd0"
                                                     "A")
                                              << QByteArray("x\xd0\x95") << 1;
    // Past the first eight bytes, differing inside a character (н is D0 BD, э is D1 8D).
    QTest::newRow("long shared part, case") << QByteArray("Ту-154Б-2 Ан") << QByteArray("ТУ-154б-2 АН") << 0;
    QTest::newRow("long shared part, then inside a character")
        << QByteArray("Ту-154Б-2 Ан") << QByteArray("Ту-154Б-2 Аэ") << -1;
    // The differing letter begins at byte 13, so the rule that Ё follows Е must hold past the
    // first eight bytes too, against the byte order of 81 and 95.
    QTest::newRow("long shared part, then ё after е") << QByteArray("Ту-154Б-2 Ё") << QByteArray("Ту-154Б-2 Е") << 1;
    QTest::newRow("five bytes, last differs") << QByteArray("abcdx") << QByteArray("abcdy") << -1;
    // The eight bytes differ as a whole, yet the texts are equal: a difference in bytes still has
    // to be folded before it decides.
    QTest::newRow("eight bytes, last in case only") << QByteArray("abcdefgh") << QByteArray("abcdefgH") << 0;
    QTest::newRow("eight bytes, last differs") << QByteArray("abcdefgh") << QByteArray("abcdefgi") << -1;
    // The first byte decides even though the eight after it are equal.
    QTest::newRow("nine bytes, first differs") << QByteArray("xbcdefghi") << QByteArray("abcdefghi") << 1;
    // Two continuation bytes with no lead byte are characters of their own, and case folding goes
    // on after them.
    QTest::newRow("stray continuation bytes") << QByteArray(
                                                     "\x95\x95"
                                                     "a")
                                              << QByteArray(
                                                     "\x95\x95"
                                                     "A")
                                              << 0;
}

void TestTextRules::sharedLeadingBytes() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    const int got = CompareText(a.constData(), int(a.size()), b.constData(), int(b.size()));
    const int back = CompareText(b.constData(), int(b.size()), a.constData(), int(a.size()));
    QCOMPARE((got > 0) - (got < 0), sign);
    QCOMPARE((back > 0) - (back < 0), -sign);
}

// Runs the slots under a QCoreApplication, so no display is needed. The class has Q_OBJECT in a
// .cpp file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestTextRules)
#include "test_text_rules.moc"
