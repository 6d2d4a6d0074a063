// Message formatting in the class library's style: "%s", "%d", "%g", "%x", "%.8x" and "%p"
// are filled from the arguments in order; "%%" is a percent sign.
#pragma once

#include <QString>
#include <QVariant>
#include <initializer_list>

namespace tv {

// Fills fmt with args. %s takes any value's text; %d a whole number; %g a number in the
// shortest general form ("%g" of C, up to 15 significant digits); %x/%.Nx hexadecimal,
// upper-case, zero-padded to N digits; %p a pointer-sized number as 8 upper-case hex digits.
// A missing argument leaves the directive as written.
QString Format(const QString& fmt, std::initializer_list<QVariant> args);

// Engine messages reach the user without trailing blanks, control characters and full stops.
QString TrimEngineMessage(const QString& message);

}  // namespace tv
