// Which key presses type a character, for the controls that edit text.
#pragma once

#include <QKeyEvent>

namespace tv {

// The modifiers that make a key press a command (Ctrl+V, Alt+F, Meta+...) rather than typing.
inline constexpr Qt::KeyboardModifiers kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// True when the press types a printable character: its text starts with one and none of
// `commands` is held. The grids take every command modifier; the memo only Ctrl, as its
// text box types what a key gives with Alt or Meta.
inline bool IsTypedPrintable(const QKeyEvent* e, Qt::KeyboardModifiers commands = kCommandModifiers) {
    const QString t = e->text();
    return !(e->modifiers() & commands) && !t.isEmpty() && t.at(0).isPrint();
}

}  // namespace tv
