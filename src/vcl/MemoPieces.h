// The memo's document: a long paragraph held as several blocks.
//
// Qt lays out a block of a plain text document whole, so a paragraph of a million characters
// costs hundreds of milliseconds to show and again at every key typed into it. The memo's
// document therefore holds a paragraph longer than a limit as pieces of at most that many
// characters, cut after a blank where there is one near the limit (anywhere in a run without
// blanks, never inside a surrogate pair or before a combining mark). Each piece but the first
// is a block marked as continuing the previous one: between the two there is a display break,
// which the text of the document leaves out. A piece starts a new line on screen.
//
// The mark is a property of the block format, so that Qt's undo and redo restore it with the
// block and a block that merges with the next mostly keeps its own (MemoMarks covers the rest).
// A block made by a line break the user types or pastes has to be made without the mark (Qt's
// own insertion copies the current block's format): InsertMemoLineBreak and InsertMemoText do
// that.
#pragma once

#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>

class QPlainTextEdit;
class QTextDocument;

namespace tv {

// A paragraph of more than this many characters is cut into pieces when it is loaded; one
// that grows past twice as many by editing is cut again.
inline constexpr qsizetype kMemoPieceLimit = 20000;

// Where `paragraph` is cut: the start of every piece after the first, ascending; none when it
// has at most `limit` characters.
QList<qsizetype> MemoPieceStarts(QStringView paragraph, qsizetype limit = kMemoPieceLimit);

// Whether `block` continues the previous block's paragraph.
bool IsMemoContinuation(const QTextBlock& block);

// Replaces the editor's text by `text` (line breaks as "\n"), its long paragraphs in pieces,
// as QPlainTextEdit::setPlainText does (caret at the start, undo history cleared, document
// unmodified).
void LoadMemoText(QPlainTextEdit* edit, const QString& text, qsizetype limit = kMemoPieceLimit);

// The document's text from position `from` to `to`, line breaks as "\n", display breaks left
// out; other characters (non-breaking spaces, line separators) as stored.
QString MemoDocumentText(const QTextDocument* doc, int from, int to);
// The whole text, as MemoDocumentText.
QString MemoDocumentText(const QTextDocument* doc);
// Whether `text` is the document's whole text, as MemoDocumentText; a text of a length the
// document's cannot have is told apart without building it.
bool IsMemoDocumentText(const QTextDocument* doc, const QString& text);
// Whether a display break lies between positions `from` and `to`.
bool HasMemoDisplayBreak(const QTextDocument* doc, int from, int to);

// Qt merges two blocks into the first one, except when the first is left empty: then the
// second survives with its own format. An edit that starts at a block's start can thus move a
// mark onto the wrong paragraph. The marks of the block where the cursor's selection (or caret)
// starts and of the block before it, saved before a user's edit and put back afterwards on the
// blocks that then start at the same places, keep every paragraph as it was.
struct MemoMarks {
    int starts[2] = {-1, -1};
    bool marked[2] = {false, false};
};
MemoMarks SaveMemoMarks(const QTextCursor& cursor);
// Puts the saved marks back, as part of the document's edit block (open one around the edit
// and this call when the edit can merge blocks, so that undo takes both back at once).
void RestoreMemoMarks(QTextDocument* doc, const MemoMarks& marks);

// A line break at the cursor (its selection replaced): the new block is a paragraph of its own.
void InsertMemoLineBreak(QTextCursor& cursor);
// `text` at the cursor (its selection replaced) as one undo step: its line breaks ("\n", CR,
// CR LF, U+2028, U+2029) as real ones; the blocks it leaves longer than twice `limit` cut.
void InsertMemoText(QTextCursor& cursor, const QString& text, qsizetype limit = kMemoPieceLimit);
// Whether editing has made `block` long enough to be cut again: more than twice `limit`.
bool IsLongMemoBlock(const QTextBlock& block, qsizetype limit = kMemoPieceLimit);
// Cuts `block` into pieces (an undo step of its own unless the caller has opened one).
void CutMemoBlock(const QTextBlock& block, qsizetype limit = kMemoPieceLimit);

}  // namespace tv
