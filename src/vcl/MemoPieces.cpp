#include "vcl/MemoPieces.h"

#include "vcl/MemoText.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>

namespace tv {

namespace {

// The block format property that marks a continuation block.
constexpr int kContinuation = QTextFormat::UserProperty + 0x4d50;

// A piece ends after one of these when one lies near its limit; a non-breaking space never
// ends one.
bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == QChar(0x3000); }

// Whether a piece may start at `i`: not inside a surrogate pair, not before a combining mark.
bool MayStartAt(QStringView s, qsizetype i) { return !s[i].isLowSurrogate() && !s[i].isMark(); }

QTextBlockFormat Marked(QTextBlockFormat f, bool continuation) {
    if (continuation) f.setProperty(kContinuation, true);
    else f.clearProperty(kContinuation);
    return f;
}

// Cuts `block` at MemoPieceStarts, from the end so that the earlier positions stay valid.
void Cut(QTextCursor& c, const QTextBlock& block, qsizetype limit) {
    const QList<qsizetype> starts = MemoPieceStarts(block.text(), limit);
    const int at = block.position();
    const QTextBlockFormat piece = Marked(block.blockFormat(), true);
    for (auto it = starts.crbegin(); it != starts.crend(); ++it) {
        c.setPosition(at + int(*it));
        c.insertBlock(piece);
    }
}

}  // namespace

QList<qsizetype> MemoPieceStarts(QStringView paragraph, qsizetype limit) {
    QList<qsizetype> starts;
    // A blank in the last quarter of the piece ends it; without one it ends at the limit.
    const qsizetype reach = std::max<qsizetype>(1, limit / 4);
    for (qsizetype start = 0; paragraph.size() - start > limit;) {
        qsizetype cut = start + limit;
        qsizetype blank = cut;
        while (blank > cut - reach && !IsBlank(paragraph[blank - 1])) --blank;
        if (blank > cut - reach) cut = blank;
        else
            while (cut > start + 1 && !MayStartAt(paragraph, cut)) --cut;
        starts.append(cut);
        start = cut;
    }
    return starts;
}

bool IsMemoContinuation(const QTextBlock& block) { return block.blockFormat().boolProperty(kContinuation); }

void LoadMemoText(QPlainTextEdit* edit, const QString& text, qsizetype limit) {
    // The text with a line break at every display break, and the numbers of the blocks after them.
    QString cut;
    QList<int> continuations;
    int blockNumber = 0;
    qsizetype done = 0;  // how much of `text` is in `cut`
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) end = text.size();
        const QList<qsizetype> starts = MemoPieceStarts(QStringView(text).mid(start, end - start), limit);
        for (qsizetype s : starts) {
            if (cut.isNull()) cut.reserve(text.size() + text.size() / limit + 1);
            cut += QStringView(text).mid(done, start + s - done);
            cut += QLatin1Char('\n');
            done = start + s;
            continuations.append(blockNumber + int(continuations.size()) + 1);
        }
        ++blockNumber;
        start = end + 1;
    }
    if (continuations.isEmpty()) {
        edit->setPlainText(text);
        return;
    }
    cut += QStringView(text).mid(done);
    edit->setPlainText(cut);
    // Marking the pieces is part of loading: no undo step, no modification.
    QTextDocument* doc = edit->document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.beginEditBlock();
    for (int n : continuations) {
        const QTextBlock b = doc->findBlockByNumber(n);
        c.setPosition(b.position());
        c.setBlockFormat(Marked(b.blockFormat(), true));
    }
    c.endEditBlock();
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
}

QString MemoDocumentText(const QTextDocument* doc, int from, int to) {
    QString out;
    out.reserve(std::max(0, to - from));
    QTextBlock b = doc->findBlock(from);
    for (int at = b.position(); b.isValid() && at <= to; at += b.length(), b = b.next()) {
        // The separator before `b` lies at `at` - 1.
        if (at > from && !IsMemoContinuation(b)) out += QLatin1Char('\n');
        const int start = std::max(from, at);
        const int end = std::min(to, at + b.length() - 1);
        if (end > start) out += QStringView(b.text()).mid(start - at, end - start);
    }
    out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return out;
}

QString MemoDocumentText(const QTextDocument* doc) { return MemoDocumentText(doc, 0, doc->characterCount() - 1); }

bool HasMemoDisplayBreak(const QTextDocument* doc, int from, int to) {
    const QTextBlock first = doc->findBlock(from);
    QTextBlock b = first.next();
    for (int at = first.position() + first.length(); b.isValid() && at <= to; at += b.length(), b = b.next())
        if (IsMemoContinuation(b)) return true;
    return false;
}

bool IsMemoDocumentText(const QTextDocument* doc, const QString& text) {
    // Each block's separator but the last is a line or a display break: the text has at least
    // the blocks' characters and at most one more for each separator.
    const qsizetype most = doc->characterCount() - 1;
    const qsizetype least = doc->characterCount() - doc->blockCount();
    return text.size() >= least && text.size() <= most && text == MemoDocumentText(doc);
}

MemoMarks SaveMemoMarks(const QTextCursor& cursor) {
    MemoMarks marks;
    const QTextBlock block = cursor.document()->findBlock(cursor.selectionStart());
    int i = 0;
    for (const QTextBlock& b : {block, block.previous()}) {
        if (!b.isValid()) break;
        marks.starts[i] = b.position();
        marks.marked[i++] = IsMemoContinuation(b);
    }
    return marks;
}

void RestoreMemoMarks(QTextDocument* doc, const MemoMarks& marks) {
    for (int i = 0; i < 2 && marks.starts[i] >= 0; ++i) {
        const QTextBlock b = doc->findBlock(marks.starts[i]);
        if (b.position() != marks.starts[i] || IsMemoContinuation(b) == marks.marked[i]) continue;
        QTextCursor c(b);
        c.joinPreviousEditBlock();
        c.setBlockFormat(Marked(b.blockFormat(), marks.marked[i]));
        c.endEditBlock();
    }
}

void InsertMemoLineBreak(QTextCursor& cursor) { cursor.insertBlock(Marked(cursor.blockFormat(), false)); }

void InsertMemoText(QTextCursor& cursor, const QString& text, qsizetype limit) {
    const QString shown = MemoShownText(text);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int from = cursor.position();
    for (qsizetype start = 0;;) {
        const qsizetype end = shown.indexOf(QLatin1Char('\n'), start);
        cursor.insertText(shown.mid(start, end < 0 ? -1 : end - start));
        if (end < 0) break;
        InsertMemoLineBreak(cursor);
        start = end + 1;
    }
    // The blocks the text went into, from the last so that the first's position stays valid.
    QTextDocument* doc = cursor.document();
    const QTextBlock first = doc->findBlock(from);
    QTextCursor c(cursor);
    for (QTextBlock b = cursor.block();; b = b.previous()) {
        if (IsLongMemoBlock(b, limit)) Cut(c, b, limit);
        if (b == first || !b.isValid()) break;
    }
    cursor.endEditBlock();
}

bool IsLongMemoBlock(const QTextBlock& block, qsizetype limit) { return block.length() > 2 * limit + 1; }

void CutMemoBlock(const QTextBlock& block, qsizetype limit) {
    QTextCursor c(block);
    c.beginEditBlock();
    Cut(c, block, limit);
    c.endEditBlock();
}

}  // namespace tv
