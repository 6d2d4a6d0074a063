// Exception and its family: every failure in the program is one of these.
//
// An exception carries the message the user sees and the name of its class, which only the
// fatal error report shows. It also records the code address at which it was raised, so that
// the fatal report can name the module and the offset inside it.
#pragma once

#include <QString>
#include <exception>

namespace tv {

class Exception : public std::exception {
public:
    // Records the caller's return address as the place the exception was raised.
    __attribute__((noinline)) explicit Exception(QString message);
    ~Exception() override = default;

    const QString& Message() const { return message_; }
    void SetMessage(QString m) {
        message_ = std::move(m);
        utf8_ = message_.toUtf8();
    }
    virtual const char* ClassName() const { return "Exception"; }
    const void* RaiseAddress() const { return address_; }
    const char* what() const noexcept override { return utf8_.constData(); }

protected:
    // For derived classes: they pass the address of their own caller.
    Exception(QString message, const void* address);

private:
    QString message_;
    QByteArray utf8_;
    const void* address_;
};

// Declares a class of the family with its own class name, raising address taken from the
// constructor's caller.
#define TV_DECLARE_EXCEPTION(Name, Base)                                                                                    \
    class Name : public Base {                                                                                              \
    public:                                                                                                                 \
        __attribute__((noinline)) explicit Name(QString message) : Base(std::move(message), __builtin_return_address(0)) {} \
        const char* ClassName() const override { return #Name; }                                                            \
                                                                                                                            \
    protected:                                                                                                              \
        Name(QString message, const void* address) : Base(std::move(message), address) {}                                   \
    };

// The silent exception: the error report shows nothing for it.
TV_DECLARE_EXCEPTION(EAbort, Exception)
// Raised by data sets and fields ("%s: %s" with the component's name in front).
TV_DECLARE_EXCEPTION(EDatabaseError, Exception)
// Raised when a value cannot be converted to the type asked for.
TV_DECLARE_EXCEPTION(EVariantTypeCastError, Exception)
// Raised when text cannot be converted into a field's kind.
TV_DECLARE_EXCEPTION(EConvertError, Exception)
// Raised by a form when its description is missing or malformed.
TV_DECLARE_EXCEPTION(EResNotFound, Exception)
TV_DECLARE_EXCEPTION(EReadError, Exception)
// Raised when a class name is not in the class registry.
TV_DECLARE_EXCEPTION(EClassNotFound, Exception)

}  // namespace tv
