// TDBMemo: the multi-line view of one text field of a data source's current row.
//
// The memo shows the field of the current row whole, line breaks kept, a null as empty;
// while the data set is closed it is empty and takes no input. Its text can only change
// while the data set is editing or inserting: the first editing key (a printable character,
// Backspace, Enter, Ctrl+Enter, Delete, Ctrl+V, Ctrl+X, Shift+Insert) or edit command (cut,
// paste, undo) first starts editing through the data source, and only then takes effect; a
// field that cannot be changed keeps the memo read-only. While the field can be changed the
// memo says it is editable (to assistive technology too), and only the keys and commands
// above start editing: every other input is handled as while browsing, so it changes nothing.
// The memo's text goes into the field
// when the memo loses the focus (the focus stays when that fails) and before a post. Esc
// shows the field's current value again. Tab moves the focus on. A paragraph too long for Qt
// to lay out at every key is held in pieces of their own blocks (vcl/MemoPieces.h); the memo's
// text, copies and the field never see the display breaks between them.
#pragma once

#include "data/DB.h"
#include "vcl/Controls.h"

#include <QPlainTextEdit>
#include <memory>

namespace tv {

class TDBMemo : public TWinControl {
public:
    // A text longer than this many characters is not shown: the memo shows the message
    // "(Text exceeds memo capacity)" instead and stays read-only. Up to it the memo shows a
    // text within half a second of the row change whatever its line structure (memo_bench:
    // lines of 80 characters, Qt making a block of each, take longest).
    static constexpr qsizetype kDefaultCapacity = qsizetype(10) * 1024 * 1024;

    explicit TDBMemo(TComponent* owner);
    ~TDBMemo() override;
    QPlainTextEdit* Memo() const { return static_cast<QPlainTextEdit*>(Widget()); }

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* ds);
    const QString& DataField() const;
    void SetDataField(const QString& name);
    // The linked field, once the data set is open and has it.
    TField* Field() const;
    // The memo's text, line breaks as "\n", display breaks left out.
    QString Text() const;
    qsizetype Capacity() const { return capacity_; }
    void SetCapacity(qsizetype chars) { capacity_ = chars; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);
    // The data set is editing or inserting the row through this memo's link.
    bool Editing() const;
    // Whether the memo's text can be changed: the field is there and can be changed, and the
    // memo is not read-only (the first edit then starts editing).
    bool MayEdit() const;

    // DataSource (resolved by name), DataField, ScrollBars, WordWrap, ReadOnly, MaxLength,
    // WantReturns, WantTabs, AutoDisplay and the control's own.
    void SetProperty(const QString& name, const TPropValue& value) override;
    // Finds the DataSource; raises EReadError "Component %s not found" when the form has none.
    void ResolveReferences(const TResolver& resolver) override;

    // --- For the memo's widget ---
    // Before an editing key or command: starts editing if need be; true when the text may
    // change now. Raises what starting to edit raises.
    bool BeginEdit();
    // Esc: the field's current value is shown again, the memo's own text dropped.
    void Reset();
    // The focus left the memo: its text goes into the field. Raises the field's conversion
    // error after taking the focus back.
    void FocusLeft();
    // The user changed the text.
    void TextEdited();
    // Whether the field's kind takes this typed character.
    bool IsValidChar(QChar c) const;

private:
    class Link;
    void DataChange(bool force);
    void SyncReadOnly();
    void UpdateData();
    void CheckField();
    void SetScrollBars(const QString& mode);

    std::unique_ptr<Link> link_;
    QString dataSourceName_;
    qsizetype capacity_ = kDefaultCapacity;
    bool readOnly_ = false;
    bool loading_ = false;
    bool tooLong_ = false;
    // The field's text as the memo last loaded it.
    QString stored_;
};

}  // namespace tv
