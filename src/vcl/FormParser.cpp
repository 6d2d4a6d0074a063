/*
 * Turns form text into a tree of TFormObject in a single pass by recursive descent. ParseForm runs
 * a Parser over the text; ParseRoot reads one object, whose body loop reads properties through
 * ParseValue and nested objects through ParseObject again. All the methods share one cursor and a
 * line counter, and each leaves the cursor just after what it read. The first error raises
 * EReadError with the current line, so a caller gets a whole tree or none.
 */
#include "vcl/FormParser.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/SameName.h"

namespace tv {

namespace {

bool IsIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// The dot is included so that a dotted property name such as Font.Name is read as one identifier.
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'); }

class Parser {
public:
    explicit Parser(const QString& text) : s_(text) {}

    TFormObject ParseRoot() {
        SkipBlanks();
        TFormObject root = ParseObject();
        SkipBlanks();
        if (!AtEnd()) Fail(QStringLiteral("Text after the end of the form"));
        return root;
    }

private:
    // The line is where the cursor stands, not where the construct began: Expect and Ident skip
    // blanks first, so a missing '=' at a line's end is reported at the next text.
    [[noreturn]] void Fail(const QString& what) const {
        throw EReadError(Format(QStringLiteral("Line %d: %s"), {line_, what}));
    }
    bool AtEnd() const { return pos_ >= s_.size(); }
    // Past the end this gives a null QChar, which equals none of the delimiters, so callers can
    // compare without testing AtEnd first.
    QChar Peek(int ahead = 0) const { return pos_ + ahead < s_.size() ? s_.at(pos_ + ahead) : QChar(); }
    // Reads without a bounds check, so a caller must know that a character is left. Line counting
    // happens only here; moving pos_ in any other way past a line break would make later line
    // numbers wrong.
    QChar Next() {
        QChar c = s_.at(pos_++);
        if (c == QLatin1Char('\n')) ++line_;
        return c;
    }
    void SkipBlanks() {
        while (!AtEnd() && Peek().isSpace()) Next();
    }
    void Expect(QChar c) {
        SkipBlanks();
        if (Peek() != c) Fail(Format(QStringLiteral("'%s' expected"), {QString(c)}));
        Next();
    }
    QString Ident() {
        SkipBlanks();
        if (!IsIdentStart(Peek())) Fail(QStringLiteral("Identifier expected"));
        const qsizetype start = pos_;
        while (!AtEnd() && IsIdentChar(Peek())) Next();
        return s_.mid(start, pos_ - start);
    }
    // The next identifier without consuming it (empty when none).
    QString PeekIdent() const {
        // Works on a local position, so neither the cursor nor the line count moves.
        qsizetype p = pos_;
        while (p < s_.size() && s_.at(p).isSpace()) ++p;
        if (p >= s_.size() || !IsIdentStart(s_.at(p))) return {};
        qsizetype e = p;
        while (e < s_.size() && IsIdentChar(s_.at(e))) ++e;
        return s_.mid(p, e - p);
    }

    TFormObject ParseObject();
    void ParseBody(TFormObject& obj);
    TPropValue ParseValue();
    TPropValue ParseNumber();
    TPropValue ParseString();
    void ParseStringPiece(QString& out);
    TPropValue ParseSet();
    TPropValue ParseList();
    TPropValue ParseCollection();
    TPropValue ParseBinary();
    TPropItem ParseItemProperties();

    // Held by reference: the text must outlive the parser.
    const QString& s_;
    qsizetype pos_ = 0;
    int line_ = 1;
};

TFormObject Parser::ParseObject() {
    TFormObject obj;
    // Correct only because both callers skip blanks first; otherwise this could be the line of the
    // preceding text.
    obj.line = line_;
    const QString kw = Ident();
    if (!Is(kw, "object") && !Is(kw, "inherited") && !Is(kw, "inline")) Fail(QStringLiteral("'object' expected"));
    QString first = Ident();
    SkipBlanks();
    // With a colon the first identifier is the name; without one it is the class, and the name
    // stays empty.
    if (Peek() == QLatin1Char(':')) {
        Next();
        obj.name = first;
        obj.className = Ident();
    } else {
        obj.className = first;
    }
    SkipBlanks();
    if (Peek() == QLatin1Char('[')) {  // the index of an inherited object: not needed here
        Next();
        ParseNumber();
        Expect(QLatin1Char(']'));
    }
    ParseBody(obj);
    return obj;
}

void Parser::ParseBody(TFormObject& obj) {
    for (;;) {
        SkipBlanks();
        if (AtEnd()) Fail(QStringLiteral("'end' expected"));
        const QString word = PeekIdent();
        if (Is(word, "end")) {
            Ident();
            return;
        }
        // The keyword is only peeked at, since ParseObject reads it itself. Testing keywords
        // before properties means that no property can bear one of these names.
        if (Is(word, "object") || Is(word, "inherited") || Is(word, "inline")) {
            obj.children.push_back(ParseObject());
            continue;
        }
        TFormProperty p;
        p.line = line_;
        p.name = Ident();
        Expect(QLatin1Char('='));
        p.value = ParseValue();
        obj.properties.push_back(std::move(p));
    }
}

// The first character alone decides the kind of value. Words such as True come back as plain
// identifiers, left for the receiver to interpret.
TPropValue Parser::ParseValue() {
    SkipBlanks();
    const QChar c = Peek();
    if (c == QLatin1Char('\'') || c == QLatin1Char('#')) return ParseString();
    if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('$')) return ParseNumber();
    if (c == QLatin1Char('[')) return ParseSet();
    if (c == QLatin1Char('(')) return ParseList();
    if (c == QLatin1Char('<')) return ParseCollection();
    if (c == QLatin1Char('{')) return ParseBinary();
    if (IsIdentStart(c)) {
        TPropValue v;
        v.kind = TPropValue::Kind::Ident;
        v.text = Ident();
        return v;
    }
    Fail(QStringLiteral("Invalid property value"));
}

TPropValue Parser::ParseNumber() {
    SkipBlanks();
    TPropValue v;
    const qsizetype start = pos_;
    // For $FF the slice skips the '$' and gives 255. A bare '$' leaves an empty slice, which fails
    // the conversion.
    if (Peek() == QLatin1Char('$')) {
        Next();
        while (!AtEnd() && isxdigit(Peek().toLatin1())) Next();
        bool ok = false;
        v.integer = s_.mid(start + 1, pos_ - start - 1).toLongLong(&ok, 16);
        if (!ok) Fail(QStringLiteral("Invalid hexadecimal number"));
        return v;
    }
    if (Peek() == QLatin1Char('-') || Peek() == QLatin1Char('+')) Next();
    bool isFloat = false;
    while (!AtEnd()) {
        const QChar c = Peek();
        // A sign inside the number is accepted only straight after an exponent letter: 1.5E-3 is
        // read whole, while in 1-2 the number stops after the 1.
        if (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E')) isFloat = true;
        else if ((c == QLatin1Char('-') || c == QLatin1Char('+')) && isFloat &&
                 (s_.at(pos_ - 1).toLower() == QLatin1Char('e'))) {
        } else if (!c.isDigit()) break;
        Next();
    }
    const QString text = s_.mid(start, pos_ - start);
    bool ok = false;
    if (isFloat) {
        v.kind = TPropValue::Kind::Float;
        v.number = text.toDouble(&ok);
        // Single, currency and date values carry a type letter.
        if (Peek() == QLatin1Char('s') || Peek() == QLatin1Char('c') || Peek() == QLatin1Char('d')) Next();
    } else {
        v.integer = text.toLongLong(&ok);
    }
    if (!ok) Fail(Format(QStringLiteral("Invalid number '%s'"), {text}));
    return v;
}

void Parser::ParseStringPiece(QString& out) {
    if (Peek() == QLatin1Char('\'')) {
        Next();
        for (;;) {
            if (AtEnd() || Peek() == QLatin1Char('\n')) Fail(QStringLiteral("Unterminated string"));
            const QChar c = Next();
            if (c != QLatin1Char('\'')) {
                // A doubled quote stands for one quote, so 'It''s' yields It's; a single quote
                // ends the piece.
                out += c;
            } else if (Peek() == QLatin1Char('\'')) {
                Next();
                out += c;
            } else {
                return;
            }
        }
    }
    // Callers come here only on a quote or '#', so this must be '#'. Both #65 and #$41 give A, and
    // a '#' without digits fails the conversion.
    Next();  // '#'
    const bool hex = Peek() == QLatin1Char('$');
    if (hex) Next();
    const qsizetype start = pos_;
    while (!AtEnd() && (hex ? isxdigit(Peek().toLatin1()) : Peek().isDigit())) Next();
    bool ok = false;
    const uint code = s_.mid(start, pos_ - start).toUInt(&ok, hex ? 16 : 10);
    if (!ok || code > 0x10FFFF) Fail(QStringLiteral("Invalid character code"));
    const char32_t ucs = code;
    out += QString::fromUcs4(&ucs, 1);
}

TPropValue Parser::ParseString() {
    TPropValue v;
    v.kind = TPropValue::Kind::String;
    for (;;) {
        while (Peek() == QLatin1Char('\'') || Peek() == QLatin1Char('#')) ParseStringPiece(v.text);
        // A `+` at the end of a line continues the string on the next one.
        qsizetype p = pos_;
        while (p < s_.size() && s_.at(p).isSpace()) ++p;
        // The look past the blanks uses a local position, so they are consumed only when a '+'
        // really follows. Adjacent pieces need no '+': 'a'#13'b' is one string of three
        // characters.
        if (p >= s_.size() || s_.at(p) != QLatin1Char('+')) return v;
        Expect(QLatin1Char('+'));
        SkipBlanks();
        if (Peek() != QLatin1Char('\'') && Peek() != QLatin1Char('#')) Fail(QStringLiteral("String expected"));
    }
}

TPropValue Parser::ParseSet() {
    Expect(QLatin1Char('['));
    TPropValue v;
    v.kind = TPropValue::Kind::Set;
    SkipBlanks();
    // The empty set is handled before the loop, where Ident would reject the ']'. For the same
    // reason a comma must be followed by another name.
    if (Peek() == QLatin1Char(']')) {
        Next();
        return v;
    }
    for (;;) {
        v.set << Ident();
        SkipBlanks();
        if (Peek() == QLatin1Char(']')) {
            Next();
            return v;
        }
        Expect(QLatin1Char(','));
    }
}

TPropValue Parser::ParseList() {
    Expect(QLatin1Char('('));
    TPropValue v;
    v.kind = TPropValue::Kind::Collection;
    for (;;) {
        SkipBlanks();
        if (AtEnd()) Fail(QStringLiteral("')' expected"));
        if (Peek() == QLatin1Char(')')) {
            Next();
            return v;
        }
        // Values are separated by blanks alone, so (435 300) gives two items. TForm::SetProperty
        // reads DesignSize in this shape, taking the first pair of each item.
        TPropItem item;
        item.emplace_back(QString(), ParseValue());
        v.items.push_back(std::move(item));
    }
}

TPropItem Parser::ParseItemProperties() {
    TPropItem item;
    for (;;) {
        SkipBlanks();
        if (AtEnd()) Fail(QStringLiteral("'end' expected"));
        const QString name = Ident();
        // Consumes the item's own 'end', so ParseCollection next sees either '>' or another
        // 'item'. Nested objects are not recognised here: each other word must be followed by '='.
        if (Is(name, "end")) return item;
        Expect(QLatin1Char('='));
        item.emplace_back(name, ParseValue());
    }
}

TPropValue Parser::ParseCollection() {
    Expect(QLatin1Char('<'));
    TPropValue v;
    v.kind = TPropValue::Kind::Collection;
    for (;;) {
        SkipBlanks();
        if (Peek() == QLatin1Char('>')) {
            Next();
            return v;
        }
        if (!Is(Ident(), "item")) Fail(QStringLiteral("'item' expected"));
        SkipBlanks();
        if (Peek() == QLatin1Char('[')) {
            Next();
            // An item's index is checked as a number and then dropped; items keep the order of the
            // text.
            ParseNumber();
            Expect(QLatin1Char(']'));
        }
        v.items.push_back(ParseItemProperties());
    }
}

TPropValue Parser::ParseBinary() {
    Expect(QLatin1Char('{'));
    QByteArray hex;
    for (;;) {
        if (AtEnd()) Fail(QStringLiteral("'}' expected"));
        const QChar c = Next();
        if (c == QLatin1Char('}')) break;
        if (c.isSpace()) continue;
        if (!isxdigit(c.toLatin1())) Fail(QStringLiteral("Invalid binary value"));
        hex += c.toLatin1();
    }
    // Each byte takes two digits, so 0A FF gives two bytes and an odd count is an error. Digits
    // and count are checked here because fromHex reports no errors.
    if (hex.size() % 2) Fail(QStringLiteral("Invalid binary value"));
    TPropValue v;
    v.kind = TPropValue::Kind::Binary;
    v.binary = QByteArray::fromHex(hex);
    return v;
}

}  // namespace

TFormObject ParseForm(const QString& text) { return Parser(text).ParseRoot(); }

}  // namespace tv
