/*
 * Keeps the message twice, the UTF-8 copy giving what() a pointer that outlives the call.
 */
#include "core/Exception.h"

namespace tv {

Exception::Exception(QString message) : Exception(std::move(message), __builtin_return_address(0)) {}

Exception::Exception(QString message, const void* address)
    : message_(std::move(message)), utf8_(message_.toUtf8()), address_(address) {}

}  // namespace tv
