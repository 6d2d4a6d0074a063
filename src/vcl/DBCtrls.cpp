#include "vcl/DBCtrls.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "vcl/EventErrors.h"
#include "vcl/MemoPieces.h"
#include "vcl/MemoText.h"
#include "vcl/SameName.h"
#include "vcl/TypedKey.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <optional>

namespace tv {

namespace {

// Keys that change the text: each first has to start editing.
bool IsEditingKey(const QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;
    default: break;
    }
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
        e->matches(QKeySequence::Redo))
        return true;
    return IsTypedPrintable(e, Qt::ControlModifier);
}

bool IsUndoOrRedo(const QKeyEvent* e) { return e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo); }

bool SelectionSpansBlocks(const QTextCursor& c) {
    return c.hasSelection() && c.document()->findBlock(c.selectionStart()) != c.document()->findBlock(c.selectionEnd());
}

// Left or Right, with or without Shift: a step of one character.
bool IsCharacterStep(const QKeyEvent* e) {
    return (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) &&
           (e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

// Whether the key can remove a line or display break: any edit of a selection over one,
// Backspace at a block's start, Delete at its end, and the word deletions.
bool MayJoinBlocks(const QKeyEvent* e, const QTextCursor& c) {
    if (c.hasSelection()) return SelectionSpansBlocks(c);
    const bool word = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_Backspace) return word || c.atBlockStart();
    if (e->key() == Qt::Key_Delete) return word || c.atBlockEnd();
    return false;
}

// The memo's widget: routes editing keys, commands and focus changes through the control.
class TMemoWidget : public QPlainTextEdit {
public:
    explicit TMemoWidget(TDBMemo* memo) : memo_(memo) {
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (memo_) Guarded([this] { memo_->TextEdited(); });
        });
        // Typed or pasted text can make a paragraph hold a long run without blanks.
        connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
            if (added > 0 && wordWrapMode() != QTextOption::WrapAnywhere &&
                HasLongUnbrokenRun(document()->findBlock(position).text()))
                setWordWrapMode(QTextOption::WrapAnywhere);
        });
    }
    void Detach() { memo_ = nullptr; }

protected:
    // A press may start selecting or dragging text: a drag out of a memo not being edited
    // copies, never moves.
    void mousePressEvent(QMouseEvent* e) override {
        Browsing([&] { QPlainTextEdit::mousePressEvent(e); });
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        Browsing([&] { QPlainTextEdit::mouseMoveEvent(e); });
    }
    // Every event of the memo and of its viewport passes here: what the memo's code raises
    // goes to the error report, never through Qt's dispatch.
    bool event(QEvent* e) override {
        bool handled = true;
        Guarded([&] { handled = QPlainTextEdit::event(e); });
        return handled;
    }
    bool viewportEvent(QEvent* e) override {
        bool handled = true;
        Guarded([&] { handled = QPlainTextEdit::viewportEvent(e); });
        return handled;
    }
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override {
        QPlainTextEdit::focusOutEvent(e);
        // Only a move to another control counts; the window losing activation (an error
        // report opening) or a popup menu does not.
        if (memo_ && e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) memo_->FocusLeft();
    }
    void contextMenuEvent(QContextMenuEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override {
        if (!memo_ || !memo_->BeginEdit() || !source->hasText()) return;
        QTextCursor c = textCursor();
        Edit(false, SelectionSpansBlocks(c), [&] { InsertMemoText(c, source->text()); });
        MoveCaret(c);
    }
    void dropEvent(QDropEvent* e) override {
        Edit(false, true, [&] { QPlainTextEdit::dropEvent(e); });
    }
    // What is copied or dragged is the text the user sees: display breaks left out.
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor c = textCursor();
        if (!HasMemoDisplayBreak(document(), c.selectionStart(), c.selectionEnd()))
            return QPlainTextEdit::createMimeDataFromSelection();
        auto* mime = new QMimeData;
        // As Qt's own copy of plain text: a non-breaking space goes out as a space.
        mime->setText(MemoDocumentText(document(), c.selectionStart(), c.selectionEnd()).replace(QChar::Nbsp, u' '));
        return mime;
    }
    void inputMethodEvent(QInputMethodEvent* e) override {
        if (!e->commitString().isEmpty() && !(memo_ && memo_->BeginEdit())) {
            e->ignore();
            return;
        }
        Edit(!e->commitString().isEmpty(), SelectionSpansBlocks(textCursor()), [&] { QPlainTextEdit::inputMethodEvent(e); });
    }

private:
    // Runs Qt's own handling of an input that starts no editing with the text not editable
    // while the row is not being edited, so that none of Qt's key bindings (Ctrl+K, say) and
    // no drag changes a text that the field does not know of.
    template <class F>
    void Browsing(F&& handle) {
        const Qt::TextInteractionFlags flags = textInteractionFlags();
        const bool browsing = memo_ && !memo_->Editing() && (flags & Qt::TextEditable);
        if (browsing) setTextInteractionFlags(flags & ~Qt::TextEditable);
        handle();
        if (browsing) setTextInteractionFlags(flags);
    }
    // Runs a user's edit, keeping each paragraph's display breaks where Qt's merging of blocks
    // would move them; one that may merge blocks (`mayJoin`) is one undo step with that. Typing
    // into a block that editing has made too long first cuts it, in the same undo step.
    template <class F>
    void Edit(bool typing, bool mayJoin, F&& edit) {
        const QTextBlock block = textCursor().block();
        const bool cut = typing && IsLongMemoBlock(block);
        QTextCursor step(document());
        if (cut || mayJoin) step.beginEditBlock();
        if (cut) CutMemoBlock(block);
        const MemoMarks marks = SaveMemoMarks(textCursor());
        ++editDepth_;
        edit();
        --editDepth_;
        RestoreMemoMarks(document(), marks);
        if (cut || mayJoin) step.endEditBlock();
        if (editDepth_ == 0 && movedCaret_) {
            const QTextCursor c = *movedCaret_;
            movedCaret_.reset();
            MoveCaret(c);
        }
    }
    // Puts the caret (and selection) at `c` and scrolls to it; inside an edit, once it ends:
    // while a step of several changes is open, the document is not laid out again, and placing
    // the caret measures its line in the layout, which may still be the old text's.
    void MoveCaret(const QTextCursor& c) {
        if (editDepth_ > 0) {
            movedCaret_ = c;
            return;
        }
        setTextCursor(c);
        ensureCursorVisible();
    }
    bool EditAtPieceBoundary(const QKeyEvent* e);
    void StepOverDisplayBreak(int before, bool select);
    TDBMemo* memo_;
    int editDepth_ = 0;                      // edits running (a paste runs inside a key's)
    std::optional<QTextCursor> movedCaret_;  // where the caret goes once they end
};

// A display break is no character: a step of the caret onto the place just past one goes on
// over the next character, so that each arrow press passes one character the user sees.
void TMemoWidget::StepOverDisplayBreak(int before, bool select) {
    QTextCursor c = textCursor();
    const int after = c.position();
    const int later = std::max(before, after);
    if (std::abs(after - before) != 1 || document()->findBlock(later).position() != later ||
        !IsMemoContinuation(document()->findBlock(later)))
        return;
    c.movePosition(after > before ? QTextCursor::NextCharacter : QTextCursor::PreviousCharacter,
                   select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(c);
}

// Enter makes a paragraph of its own. Backspace at the start of a piece and Delete at the end
// of the piece before one remove the character beyond the display break, which the user does
// not see; on an empty piece they remove the break, as on an empty line. True when the key was
// handled here.
bool TMemoWidget::EditAtPieceBoundary(const QKeyEvent* e) {
    QTextCursor c = textCursor();
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        InsertMemoLineBreak(c);
    } else if (c.hasSelection() || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    } else if (e->key() == Qt::Key_Backspace && c.atBlockStart() && IsMemoContinuation(c.block()) &&
               c.block().length() > 1 && c.block().previous().length() > 1) {
        c.setPosition(c.position() - 1);
        c.deletePreviousChar();
    } else if (e->key() == Qt::Key_Delete && c.atBlockEnd() && c.block().length() > 1 && c.block().next().isValid() &&
               IsMemoContinuation(c.block().next()) && c.block().next().length() > 1) {
        QTextCursor next(c.block().next());
        next.deleteChar();
    } else {
        return false;
    }
    setTextCursor(c);
    ensureCursorVisible();
    return true;
}

void TMemoWidget::keyPressEvent(QKeyEvent* e) {
    if (!memo_) return QPlainTextEdit::keyPressEvent(e);
    if (e->key() == Qt::Key_Escape) {
        memo_->Reset();
        e->accept();
        return;
    }
    if (IsCharacterStep(e)) {
        const int before = textCursor().position();
        Browsing([&] { QPlainTextEdit::keyPressEvent(e); });
        StepOverDisplayBreak(before, e->modifiers() & Qt::ShiftModifier);
        return;
    }
    if (!IsEditingKey(e)) return Browsing([&] { QPlainTextEdit::keyPressEvent(e); });
    if (IsTypedPrintable(e, Qt::ControlModifier) && !memo_->IsValidChar(e->text().at(0))) {
        QApplication::beep();
        e->accept();
        return;
    }
    if (!memo_->BeginEdit()) {
        e->accept();
        return;
    }
    // Undo and redo bring back blocks and their marks as they were.
    if (IsUndoOrRedo(e)) return QPlainTextEdit::keyPressEvent(e);
    // A paste is an edit of its own (insertFromMimeData): inside one around Qt's handling of
    // the key, Qt would place the caret by the layout of the text before the paste.
    if (e->matches(QKeySequence::Paste)) {
        paste();
        e->accept();
        return;
    }
    Edit(IsTypedPrintable(e, Qt::ControlModifier), MayJoinBlocks(e, textCursor()), [&] {
        if (EditAtPieceBoundary(e)) e->accept();
        else QPlainTextEdit::keyPressEvent(e);
    });
}

void TMemoWidget::contextMenuEvent(QContextMenuEvent* e) {
    // The menu offers the edit commands whenever the field can be changed; each starts
    // editing before it acts.
    const Qt::TextInteractionFlags flags = textInteractionFlags();
    const bool mayEdit = memo_ && !memo_->ReadOnly() && memo_->Field() && memo_->Field()->CanModify();
    if (mayEdit) setTextInteractionFlags(Qt::TextEditorInteraction);
    std::unique_ptr<QMenu> menu(createStandardContextMenu(e->pos()));
    setTextInteractionFlags(flags);
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"edit-undo", [this] { undo(); }},
        {"edit-redo", [this] { redo(); }},
        {"edit-cut", [this] { Edit(false, true, [this] { cut(); }); }},
        {"edit-paste", [this] { paste(); }},
        {"edit-delete", [this] { Edit(false, true, [this] { textCursor().removeSelectedText(); }); }},
    };
    for (QAction* a : menu->actions()) {
        for (const auto& [name, run] : commands) {
            if (a->objectName() != QLatin1String(name)) continue;
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            QObject::connect(a, &QAction::triggered, this, [this, run = run] {
                Guarded([&] {
                    if (memo_ && memo_->BeginEdit()) run();
                });
            });
        }
    }
    menu->exec(e->globalPos());
}

}  // namespace

// The memo's link: the field link, which also checks that the opened data set has the field.
class TDBMemo::Link : public TFieldDataLink {
public:
    explicit Link(TDBMemo* memo) : memo_(memo) {}

protected:
    void ActiveChanged() override {
        TFieldDataLink::ActiveChanged();
        memo_->CheckField();
    }
    void LayoutChanged() override {
        TFieldDataLink::LayoutChanged();
        memo_->CheckField();
    }

private:
    TDBMemo* memo_;
};

TDBMemo::TDBMemo(TComponent* owner) : TWinControl(owner, new TMemoWidget(this)), link_(std::make_unique<Link>(this)) {
    QPlainTextEdit* m = Memo();
    m->setFocusPolicy(Qt::StrongFocus);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setTabChangesFocus(true);
    m->setBackgroundVisible(false);
    link_->OnDataChange = [this] { DataChange(false); };
    link_->OnActiveChange = [this] { DataChange(false); };
    link_->OnEditingChange = [this] { SyncReadOnly(); };
    link_->OnUpdateData = [this] { UpdateData(); };
    SetBounds(0, 0, 185, 89);
    SyncReadOnly();
}

TDBMemo::~TDBMemo() {
    static_cast<TMemoWidget*>(Memo())->Detach();
    link_.reset();
}

TDataSource* TDBMemo::DataSource() const { return link_->DataSource(); }

void TDBMemo::SetDataSource(TDataSource* ds) {
    link_->SetDataSource(ds);
    DataChange(false);
    SyncReadOnly();
}

const QString& TDBMemo::DataField() const { return link_->FieldName(); }

void TDBMemo::SetDataField(const QString& name) {
    link_->SetFieldName(name);
    DataChange(false);
}

TField* TDBMemo::Field() const { return link_->Field(); }

QString TDBMemo::Text() const { return MemoDocumentText(Memo()->document()); }

void TDBMemo::SetReadOnly(bool on) {
    readOnly_ = on;
    SyncReadOnly();
}

bool TDBMemo::IsValidChar(QChar c) const {
    TField* f = Field();
    return !f || f->IsValidChar(c);
}

void TDBMemo::SetScrollBars(const QString& mode) {
    const bool vert = Is(mode, "ssVertical") || Is(mode, "ssBoth");
    const bool horz = Is(mode, "ssHorizontal") || Is(mode, "ssBoth");
    if (!vert && !horz && !Is(mode, "ssNone"))
        throw EReadError(Format(QStringLiteral("Invalid property value: %s"), {mode}));
    Memo()->setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    Memo()->setHorizontalScrollBarPolicy(horz ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TDBMemo::SetProperty(const QString& name, const TPropValue& value) {
    if (Is(name, "DataSource")) dataSourceName_ = value.ToString();
    else if (Is(name, "DataField")) SetDataField(value.ToString());
    else if (Is(name, "ScrollBars")) SetScrollBars(value.ToString());
    else if (Is(name, "WordWrap"))
        Memo()->setLineWrapMode(value.ToBool() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    else if (Is(name, "ReadOnly")) SetReadOnly(value.ToBool());
    else if (Is(name, "WantTabs")) Memo()->setTabChangesFocus(!value.ToBool());
    else if (Is(name, "MaxLength")) value.ToInt();  // the field's own length limits the text
    else if (Is(name, "WantReturns") || Is(name, "AutoDisplay")) value.ToBool();
    else TWinControl::SetProperty(name, value);
}

void TDBMemo::ResolveReferences(const TResolver& resolver) {
    if (dataSourceName_.isEmpty()) return;
    auto* ds = dynamic_cast<TDataSource*>(resolver.FindComponent(dataSourceName_));
    if (!ds) throw EReadError(Format(QStringLiteral("Component %s not found"), {dataSourceName_}));
    SetDataSource(ds);
}

void TDBMemo::CheckField() {
    if (link_->Active() && !link_->FieldName().isEmpty() && !link_->Field())
        throw EDatabaseError(Format(QStringLiteral("%s: %s"),
                                    {Name(), Format(QStringLiteral("Field '%s' not found"), {link_->FieldName()})}));
}

void TDBMemo::DataChange(bool force) {
    TField* f = link_->Active() ? link_->Field() : nullptr;
    // The field's own text is kept, so that only what the user changes goes back into it.
    stored_ = (f && !f->IsNull()) ? f->AsString() : QString();
    QString text = MemoShownText(stored_);
    tooLong_ = text.size() > capacity_;
    if (tooLong_) text = Format(QStringLiteral("(%s)"), {QStringLiteral("Text exceeds memo capacity")});
    // The same text again (editing began, the memo's own text was put into the field)
    // leaves the caret and the selection alone.
    if (force || !IsMemoDocumentText(Memo()->document(), text)) {
        loading_ = true;
        const QTextOption::WrapMode wrap =
            HasLongUnbrokenRun(text) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
        // A new wrap mode lays out again what the memo holds: it is emptied first, so that the
        // last row's text is never laid out in the mode chosen for this one.
        if (Memo()->wordWrapMode() != wrap) {
            Memo()->clear();
            Memo()->setWordWrapMode(wrap);
        }
        LoadMemoText(Memo(), text);
        loading_ = false;
    }
    SyncReadOnly();
}

bool TDBMemo::Editing() const { return link_->Editing(); }

bool TDBMemo::MayEdit() const {
    TField* f = link_->Active() ? link_->Field() : nullptr;
    return f && f->CanModify() && !readOnly_ && !tooLong_ && (link_->Editing() || link_->CanModify());
}

void TDBMemo::SyncReadOnly() {
    Memo()->setTextInteractionFlags(MayEdit() ? Qt::TextEditorInteraction
                                              : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

bool TDBMemo::BeginEdit() {
    if (readOnly_ || tooLong_ || !link_->Active() || !link_->Field()) return false;
    if (!link_->Editing()) {
        if (!link_->CanModify()) return false;
        link_->Edit();
    }
    SyncReadOnly();
    return link_->Editing();
}

// A change that came in by no path that starts editing (assistive technology's text commands
// write into the text directly) is taken back: the memo shows the field's value again.
void TDBMemo::TextEdited() {
    if (loading_) return;
    if (link_->Editing()) {
        link_->Modified();
        return;
    }
    QMetaObject::invokeMethod(
        Memo(), [this] { DataChange(true); }, Qt::QueuedConnection);
}

// The memo's text goes into the field only where it differs from what it showed: an
// unchanged text leaves the field alone, and the stored text keeps its untouched parts.
void TDBMemo::UpdateData() {
    TField* f = link_->Field();
    if (!f || tooLong_) return;
    const QString text = Text();
    const QString stored = MemoStoredText(stored_, text);
    if (stored != stored_) f->SetEditedText(stored);
}

void TDBMemo::Reset() {
    link_->Reset();
    DataChange(true);
}

void TDBMemo::FocusLeft() {
    if (!link_->IsModified()) return;
    try {
        link_->UpdateRecord();
    } catch (...) {
        KeepFocusAfterRefusal(Memo());
    }
}

}  // namespace tv
